/*
 * Checks ClientCommand: the fixed switches first, then filtered Parameters, while the session
 * password and proxy credentials appear only in the private arguments.
 */
#include "service/service_daemon.h"

#include <gtest/gtest.h>

namespace vqr::service {
namespace {

TEST(ClientCommandTest, SecretsGoPrivatelyAndOnlyKnownSwitchesAlong) {
  ServiceConfig config = ServiceConfig::Parse(
      "Relay=tls:relay.example\nClient=/opt/vqr_k\nParameters=/record:/srv/rec /sid:1 /log\n");
  config.Set("ExtraData", EncodeExtraData({"proxy:3128", "anna", "s3cret pw"}));
  std::vector<std::string> private_args;
  // "/sid:1" from Parameters is dropped and the "/record" value comes back quoted.
  const std::vector<std::string> argv = ClientCommand(config, 4711, "onetime", &private_args);
  EXPECT_EQ(argv, (std::vector<std::string>{"/opt/vqr_k", "/serviceclient", "/sid:4711",
                                            "/server:tls:relay.example", "/record:\"/srv/rec\"",
                                            "/log"}));
  EXPECT_EQ(private_args,
            (std::vector<std::string>{"/pwd:onetime", "/httpauth:\"anna:s3cret pw\""}));

  // Without credentials only the session password is private.
  private_args.clear();
  // With no ExtraData, only the session password switch is produced.
  ClientCommand(ServiceConfig::Parse("Relay=r\n"), 1, "pw", &private_args);
  EXPECT_EQ(private_args, (std::vector<std::string>{"/pwd:pw"}));
}

}  // namespace
}  // namespace vqr::service
