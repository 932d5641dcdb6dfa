// File transfer end to end: vqr-master browses and copies the files of a console vqr_k through a
// real vqr-relay, both ways, with the customer's consent asked on its terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "session_fixture.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kConsentPrompt[] = "[y]es / [n]o: ";

std::string Bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileTransferE2eTest : public SessionFixture {
 protected:
  // A session with one customer, whose folder the master lists (the customer's user answers the
  // consent question with `consent`). Returns whether the listing came.
  void Join() {
    const std::string relay = StartRelay();
    const std::string sid = StartMaster(relay);
    // The customer waits for a direction all along: the files travel meanwhile.
    customer_ = &StartCustomer({"/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
                               "170000", /*terminal=*/true);
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();
    remote_ = folder_ + "/customer/";
    local_ = folder_ + "/supporter/";
    std::filesystem::create_directories(remote_);
    std::filesystem::create_directories(local_);
  }

  // Lists the customer's folder; the first time its user is asked and answers `answer`.
  void ListRemote(const std::string& answer, const std::string& expect) {
    master_->WriteLine("files 2");
    master_->WriteLine("ls " + remote_);
    ASSERT_TRUE(customer_->WaitFor(kConsentPrompt)) << customer_->Output();
    customer_->WriteLine(answer);
    ASSERT_TRUE(master_->WaitFor(expect)) << master_->Output();
  }

  // Waits for the next "transfer-done" after `from` in the master's output.
  std::optional<size_t> Done(size_t from) { return master_->WaitFor("transfer-done", 60s, from); }

  ChildProcess* customer_ = nullptr;
  std::string remote_, local_;
};

TEST_F(FileTransferE2eTest, ATreeGoesBothWaysAndArrivesWithTheSameBytes) {
  Join();
  ListRemote("y", "listed " + remote_ + " 1");  // only ".."
  const std::map<std::string, std::string> tree = {
      {"tree/empty.txt", ""},
      {"tree/exact.bin", Bytes(200000, 1)},
      {"tree/a/b/random.bin", Bytes(5 * 1024 * 1024, 2)},
      {"tree/a/notes.txt", "some notes\n"},
  };
  for (const auto& [name, data] : tree) WriteFile(local_ + name, data);
  std::filesystem::create_directories(local_ + "tree/a/empty-folder");

  const size_t at = master_->Output().size();
  master_->WriteLine("put " + local_ + "tree " + remote_ + "in");
  ASSERT_TRUE(Done(at)) << master_->Output();
  for (const auto& [name, data] : tree) {
    EXPECT_TRUE(ReadFile(remote_ + "in/" + name) == data) << name;
  }

  const size_t back = master_->Output().size();
  master_->WriteLine("get " + remote_ + "in/tree " + local_ + "back");
  ASSERT_TRUE(Done(back)) << master_->Output();
  for (const auto& [name, data] : tree) {
    EXPECT_TRUE(ReadFile(local_ + "back/" + name) == data) << name;
  }
  EXPECT_EQ(master_->Output().find("transfer-error"), std::string::npos) << master_->Output();
  // Asked once for the whole session.
  const std::string asked = customer_->Output();
  EXPECT_EQ(asked.find(kConsentPrompt), asked.rfind(kConsentPrompt));
}

TEST_F(FileTransferE2eTest, ConsentAnsweredNoKeepsTheFilesClosed) {
  Join();
  WriteFile(remote_ + "secret.txt", "private");
  ListRemote("n", "list-error Access%20to%20remote%20system%20was%20denied%20by%20user.");
  // Nothing can be copied until a listing was allowed; the next listing asks again.
  size_t at = master_->Output().size();
  master_->WriteLine("get " + remote_ + "secret.txt " + local_);
  ASSERT_TRUE(master_->WaitFor("error ", 15s, at)) << master_->Output();
  at = customer_->Output().size();
  master_->WriteLine("ls " + remote_);
  ASSERT_TRUE(customer_->WaitFor(kConsentPrompt, 15s, at)) << customer_->Output();
  customer_->WriteLine("n");
  EXPECT_TRUE(master_->WaitFor("list-error", 15s, master_->WaitFor("list-error").value_or(0)))
      << master_->Output();
  EXPECT_EQ(ReadFile(local_ + "secret.txt"), "<missing>");
}

TEST_F(FileTransferE2eTest, ACancelInTheMiddleStopsBothSides) {
  Join();
  ListRemote("y", "listed " + remote_);
  const std::string big = Bytes(40 * 1024 * 1024, 3);
  WriteFile(remote_ + "big.bin", big);
  const size_t at = master_->Output().size();
  master_->WriteLine("get " + remote_ + "big.bin " + local_);
  ASSERT_TRUE(master_->WaitFor("progress ", 30s, at)) << master_->Output();
  master_->WriteLine("cancel-transfer");
  ASSERT_TRUE(Done(at)) << master_->Output();
  // The customer stopped sending: it answers the next request, and the file stays cut short.
  const size_t later = master_->Output().size();
  master_->WriteLine("ls " + remote_);
  ASSERT_TRUE(master_->WaitFor("listed " + remote_, 30s, later)) << master_->Output();
  const size_t kept = std::filesystem::file_size(local_ + "big.bin");
  EXPECT_LT(kept, big.size());
  EXPECT_TRUE(ReadFile(local_ + "big.bin").substr(0, 100000) == big.substr(0, 100000));
}

}  // namespace
}  // namespace vqr::e2e
