/*
 * Checks the request URL's shape and its Base64 round trip for several record sizes, and the range
 * and non-repetition of the drawn numbers.
 */
#include "transport/http/relay_url.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "wire/base64.h"

namespace vqr::transport::http {
namespace {

TEST(RelayUrlTest, Grammar) {
  struct Case {
    size_t record_size;
    const char* pattern;  // the whole URL
  };
  // Base64 pads to a multiple of four: 16 bytes give 22 characters plus "==", 20 give 27 plus "=",
  // 72 give exactly 96; the number never starts with 0 since it is at least 100000.
  const Case cases[] = {
      {16, R"(/req\?[A-Za-z0-9+/]{22}==:[1-9][0-9]{5})"},  // a read request
      {20, R"(/req\?[A-Za-z0-9+/]{27}=:[1-9][0-9]{5})"},   // a data write head
      {72, R"(/req\?[A-Za-z0-9+/]{96}:[1-9][0-9]{5})"},
      {4, R"(/req\?[A-Za-z0-9+/]{6}==:[1-9][0-9]{5})"},  // the connection probe
  };
  RequestNumbers numbers;
  for (const Case& c : cases) {
    std::string record(c.record_size, '\0');
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 37 + 200);
    const std::string url = numbers.Url(record);
    EXPECT_TRUE(std::regex_match(url, std::regex(c.pattern))) << c.record_size << ": " << url;
    // The relay reads the record back from between "?" and ":".
    const size_t colon = url.rfind(':');
    // Offset 5 skips "/req?"; rfind finds the number's colon because the Base64 alphabet holds no
    // ':'.
    EXPECT_EQ(wire::Base64Decode(url.substr(5, colon - 5)).bytes, record);
  }
  EXPECT_EQ(RelayRequestUrl(std::string("\x08\x00", 2), 123456), "/req?CAA=:123456");
}

TEST(RelayUrlTest, EveryRequestDrawsANewNumberInRange) {
  RequestNumbers numbers;
  std::set<int> seen;
  int previous = 0;
  for (int i = 0; i < 2000; ++i) {
    const int n = numbers.Next();
    ASSERT_GE(n, kMinRequestNumber);
    ASSERT_LE(n, kMaxRequestNumber);
    ASSERT_NE(n, previous);
    previous = n;
    seen.insert(n);
  }
  // 2000 draws from 900000 values should collide only about twice, so more than 1900 distinct
  // values shows fresh draws.
  EXPECT_GT(seen.size(), 1900u);
}

}  // namespace
}  // namespace vqr::transport::http
