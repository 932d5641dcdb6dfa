#include "transport/relay_host.h"

#include <gtest/gtest.h>

namespace vqr::transport {
namespace {

TEST(RelayHostTest, ReadsHostAndOptionalPorts) {
  struct Case {
    const char* text;
    std::optional<RelayHost> expected;
  };
  const std::string long_name(65, 'a');
  const Case cases[] = {
      {"relay.example", RelayHost{"relay.example", 5000, 80}},
      {"127.0.0.1:15000:18080", RelayHost{"127.0.0.1", 15000, 18080}},
      {"127.0.0.1:15000", RelayHost{"127.0.0.1", 15000, 80}},
      {"127.0.0.1::18080", RelayHost{"127.0.0.1", 5000, 18080}},
      {"host:1:65535", RelayHost{"host", 1, 65535}},
      {"", std::nullopt},
      {":15000:18080", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:12a", std::nullopt},
      {"host:-1", std::nullopt},
      {"host:+80", std::nullopt},
      {"host:1:2:3", std::nullopt},
      {"two words", std::nullopt},
      {long_name.c_str(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRelayHost(c.text), c.expected) << "\"" << c.text << "\"";
  }
  EXPECT_TRUE(ParseRelayHost(std::string(64, 'a')));
}

TEST(RelayHostTest, FormatReadsBack) {
  const RelayHost host{"relay.example", 15000, 18080};
  EXPECT_EQ(FormatRelayHost(host), "relay.example:15000:18080");
  EXPECT_EQ(ParseRelayHost(FormatRelayHost(host)), host);
}

}  // namespace
}  // namespace vqr::transport
