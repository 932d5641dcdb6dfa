// A session password as the relay keeps it: a random salt and SHA-256 of salt and password, so the
// password itself is not held in memory after the request that carried it.
#pragma once

#include <string>
#include <string_view>

namespace vqr::relay {

class RandomSource;

class PasswordHash {
 public:
  // No password set: Empty() is true and Matches() is false for every text.
  PasswordHash() = default;
  // An empty `password` also gives an empty hash.
  PasswordHash(std::string_view password, const RandomSource& random);

  bool Empty() const { return digest_.empty(); }
  // Compares in constant time.
  bool Matches(std::string_view password) const;

 private:
  std::string salt_;
  std::string digest_;
};

}  // namespace vqr::relay
