/*
 * Builds relay request URLs and draws their numbers from one mutex-guarded generator, seeded once
 * from std::random_device.
 */
#include "transport/http/relay_url.h"

#include "wire/base64.h"

namespace vqr::transport::http {

std::string RelayRequestUrl(std::string_view record, int number) {
  return "/req?" + wire::Base64Encode(record) + ":" + std::to_string(number);
}

RequestNumbers::RequestNumbers() : engine_(std::random_device{}()) {}

int RequestNumbers::Next() {
  std::lock_guard lock(mu_);
  std::uniform_int_distribution<int> pick(kMinRequestNumber, kMaxRequestNumber);
  int n = pick(engine_);
  while (n == last_) n = pick(engine_);
  last_ = n;
  return n;
}

}  // namespace vqr::transport::http
