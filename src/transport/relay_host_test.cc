/*
 * Table-driven tests of ParseRelayHost and FormatRelayHost. Expected values are compared with
 * RelayHost's defaulted operator==.
 */
#include "transport/relay_host.h"

#include <gtest/gtest.h>

namespace vqr::transport {
namespace {

// Each case pairs an input with the expected RelayHost, or with nullopt when the input must be
// refused.
TEST(RelayHostTest, ReadsHostAndOptionalPorts) {
  struct Case {
    const char* text;
    std::optional<RelayHost> expected;
  };
  const std::string long_name(65, 'a');
  // Fields are listed in declaration order (name, direct port, HTTP port, tls); tls is false where
  // it is not given.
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
      // TLS relays: HTTPS on 443 unless given; the prefix in any case; nothing but a host after.
      {"tls:relay.example", RelayHost{"relay.example", 5000, 443, true}},
      {"TLS:relay.example:15000", RelayHost{"relay.example", 15000, 443, true}},
      {"tls:127.0.0.1:15000:18443", RelayHost{"127.0.0.1", 15000, 18443, true}},
      {"tls:127.0.0.1::8443", RelayHost{"127.0.0.1", 5000, 8443, true}},
      {"tls:", std::nullopt},
      {"tls::5000", std::nullopt},
      {"tls:tls:host", std::nullopt},
      {"tls:host:1:2:3", std::nullopt},
      {"tlsx:host", std::nullopt},
      {" tls:host", std::nullopt},
  };
  // The streamed text names the failing input, since one test runs every case.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRelayHost(c.text), c.expected) << "\"" << c.text << "\"";
  }
  // This checks the upper boundary of the name length.
  EXPECT_TRUE(ParseRelayHost(std::string(64, 'a')));
}

// Formatting must produce text that the parser turns back into the same host.
TEST(RelayHostTest, FormatReadsBack) {
  const RelayHost host{"relay.example", 15000, 18080};
  // Both ports are written even when they are defaults.
  EXPECT_EQ(FormatRelayHost(host), "relay.example:15000:18080");
  EXPECT_EQ(ParseRelayHost(FormatRelayHost(host)), host);
  const RelayHost tls{"relay.example", 5000, 443, true};
  // A TLS relay keeps its prefix and an explicit 443, and it parses back with tls set.
  EXPECT_EQ(FormatRelayHost(tls), "tls:relay.example:5000:443");
  EXPECT_EQ(ParseRelayHost(FormatRelayHost(tls)), tls);
}

}  // namespace
}  // namespace vqr::transport
