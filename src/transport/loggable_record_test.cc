/*
 * Checks that BlankSecrets strips passwords and public keys from join, create and set-password
 * records, keeps other fields and stays in bounds on cut-off records, and that LoggableRecord's
 * text holds no trace of a password.
 */
#include "transport/loggable_record.h"

#include <gtest/gtest.h>

#include "protocol/session_records.h"
#include "wire/cipher.h"

namespace vqr::transport {
namespace {

TEST(LoggableRecordTest, SecretsOfLoginAndPasswordRecordsAreBlanked) {
  protocol::LoginRequest join;
  join.type = protocol::kJoin;
  join.session_id = 12345;
  join.password = "hunter2-secret";
  join.user_name = "customer";
  join.public_key = std::string(16, '\x5A');
  const std::string record = join.Encode();

  const std::string blanked = BlankSecrets(record);
  ASSERT_EQ(blanked.size(), record.size());
  EXPECT_EQ(blanked.find("hunter2"), std::string::npos);
  EXPECT_EQ(blanked.find(std::string(16, '\x5A')), std::string::npos);
  EXPECT_NE(blanked.find("customer"), std::string::npos);
  // The first 12 bytes precede the password field at offset 12, so they must survive blanking.
  EXPECT_EQ(blanked.substr(0, 12), record.substr(0, 12));  // type and session ID stay readable

  protocol::LoginRequest create = join;
  create.type = protocol::kCreateSession;
  EXPECT_EQ(BlankSecrets(create.Encode()).find("hunter2"), std::string::npos);

  protocol::SetPasswordRequest change;
  change.password = "new-secret-pw";
  EXPECT_EQ(BlankSecrets(change.Encode()).find("new-secret"), std::string::npos);

  // Cut-off records never make the blanking read or write past their end.
  EXPECT_EQ(BlankSecrets(record.substr(0, 20)).size(), 20u);
  EXPECT_EQ(BlankSecrets(std::string("\x02", 1)), std::string("\x02", 1));
}

TEST(LoggableRecordTest, ShowsHexOfOtherRecordsAsTheyAre) {
  protocol::FetchValueRequest fetch;
  fetch.name = "AB";
  const std::string record = fetch.Encode();
  EXPECT_EQ(BlankSecrets(record), record);
  // Four bytes of hex, then "..." since the record is longer.
  EXPECT_EQ(LoggableRecord(record, 4), "0d000000...");
  EXPECT_EQ(LoggableRecord(std::string("\x00\xff", 2)), "00ff");
  // The log line of a join holds no trace of the password, in any form.
  protocol::LoginRequest join;
  join.password = "pw-in-hex";
  const std::string text = LoggableRecord(join.Encode(), 1000);
  // The password's own hex must be absent too, so it was blanked before rendering.
  EXPECT_EQ(text.find(LoggableRecord("pw-in-hex", 100)), std::string::npos);
}

}  // namespace
}  // namespace vqr::transport
