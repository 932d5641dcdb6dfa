/*
 * Checks ParseRelayOptions and RelayUsage through their results only. It covers the defaults with
 * no arguments, both argument forms with suffixed bytes and fractional seconds, a set of arguments
 * each refused by a different path, and that every option on the test's list appears in the help
 * text and is known to the parser.
 */
#include "relay/relay_options.h"

#include <gtest/gtest.h>

namespace vqr::relay {
namespace {

TEST(RelayOptions, DefaultsAndValues) {
  auto parsed = ParseRelayOptions({});
  ASSERT_TRUE(parsed.error.empty());
  EXPECT_EQ(parsed.options.direct_port, 5000);
  EXPECT_EQ(parsed.options.http_port, 80);
  EXPECT_EQ(parsed.options.version, "2.23");

  // The mix covers both argument forms and the converters: "4M" must become 4 << 20 bytes, and
  // "1.5" seconds must become 1500 ms.
  parsed = ParseRelayOptions({"--direct-port", "15000", "--http-port=18080", "--bind", "127.0.0.1",
                              "--backlog", "4M", "--participant-timeout", "1.5", "--data", "/tmp/x",
                              "--version", "2.24", "--server-list", "l.txt"});
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  const RelayOptions& o = parsed.options;
  EXPECT_EQ(o.direct_port, 15000);
  EXPECT_EQ(o.http_port, 18080);
  EXPECT_EQ(o.bind, "127.0.0.1");
  EXPECT_EQ(o.backlog_bytes, 4u << 20);
  EXPECT_EQ(o.participant_timeout.count(), 1500);
  EXPECT_EQ(o.data, "/tmp/x");
  EXPECT_EQ(o.version, "2.24");
  EXPECT_EQ(o.server_list, "l.txt");
  EXPECT_TRUE(ParseRelayOptions({"--help"}).help);
}

TEST(RelayOptions, RefusesWhatItCannotUse) {
  // Each case fails by a different path: above the range (65536, 90001); a sign ParseCount refuses
  // (-1); below the lower bound (threads 0, and poll-wait 0 under 0.001 s); an unknown suffix
  // (12Q); a 40-character version against the 31 allowed; an unknown name; and a name with no
  // value after it.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--direct-port", "65536"},
                                             {"--http-port", "-1"},
                                             {"--threads", "0"},
                                             {"--backlog", "12Q"},
                                             {"--poll-wait", "0"},
                                             {"--version", std::string(40, '9')},
                                             {"--max-sessions", "90001"},
                                             {"--bogus"},
                                             {"--data"}}) {
    EXPECT_FALSE(ParseRelayOptions(args).error.empty()) << args[0];
  }
}

TEST(RelayOptions, HelpNamesEveryOption) {
  const std::string usage = RelayUsage();
  for (const char* name : {"--bind",
                           "--direct-port",
                           "--http-port",
                           "--threads",
                           "--max-connections",
                           "--max-connections-per-address",
                           "--idle-timeout",
                           "--version",
                           "--max-sessions",
                           "--participant-timeout",
                           "--poll-wait",
                           "--tunnel-wait",
                           "--stream-keepalive",
                           "--backlog",
                           "--backlog-total",
                           "--max-batch",
                           "--backoff-threshold",
                           "--backoff-initial",
                           "--data",
                           "--server-list",
                           "--fileboard-max-file",
                           "--fileboard-max-session",
                           "--max-upload-piece",
                           "--max-values",
                           "--backlog-session",
                           "--backlog-address",
                           "--backlog-stall",
                           "--socket-buffer",
                           "--transfer-timeout",
                           "--max-sessions-per-address",
                           "--fileboard-max-total",
                           "--values-per-session",
                           "--value-expiry-days",
                           "--metrics",
                           "--help"}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
    if (std::string_view(name) == "--help") continue;
    // Only the "unknown option" error is ruled out. "1" is below the lower bound of several
    // options, such as --backlog, and their "bad value" errors still show the name is known.
    EXPECT_TRUE(ParseRelayOptions({name, "1"}).error.find("unknown") == std::string::npos) << name;
  }
}

}  // namespace
}  // namespace vqr::relay
