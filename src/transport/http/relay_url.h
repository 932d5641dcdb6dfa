// The object name of every HTTP request to the relay: "/req?", the Base64 of a relay request
// record, ":" and a decimal number from 100000 to 999999 drawn anew for every request, so that no
// cache or proxy answers from memory.
#pragma once

#include <mutex>
#include <random>
#include <string>
#include <string_view>

namespace vqr::transport::http {

inline constexpr int kMinRequestNumber = 100000;
inline constexpr int kMaxRequestNumber = 999999;

// "/req?" + Base64(record) + ":" + number.
std::string RelayRequestUrl(std::string_view record, int number);

// The random numbers of the request URLs. Thread-safe.
class RequestNumbers {
 public:
  RequestNumbers();
  // A number from 100000 to 999999; never the same as the one drawn just before.
  int Next();
  // RelayRequestUrl with the next number.
  std::string Url(std::string_view record) { return RelayRequestUrl(record, Next()); }

 private:
  std::mutex mu_;  // guards both
  std::mt19937 engine_;
  int last_ = 0;
};

}  // namespace vqr::transport::http
