// How the relay hands each client its session key at login: a tiny RSA scheme.
//
// The client makes a key pair whose numbers are all below 10^8 (two primes between 3170 and 9999),
// sends the public half in its login request, and the relay returns the session key with every byte
// wrapped separately as m^e mod n. Moduli this small are factored in microseconds, and each key
// byte is wrapped on its own, so anyone who sees the login exchange can recover the session key:
// this protects nothing against an eavesdropper. It is kept, exactly, because it is what the relay
// speaks; confidentiality against onlookers must come from the channel beneath it.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace vqr::wire {

class Cipher;

struct KeyPair {
  uint64_t public_exponent = 0;
  uint64_t private_exponent = 0;
  uint64_t modulus = 0;
};

struct PublicKey {
  uint64_t exponent = 0;
  uint64_t modulus = 0;
};

// The largest modulus whose residues fit eight decimal digits.
inline constexpr uint64_t kMaxWrapModulus = 100000000;

// Trial division by the odd numbers up to the square root; below 2 and even numbers are not prime
// (2 included, as the relay's counterpart has it: the ranges used never reach it).
bool IsKeyPrime(uint64_t value);

// Draws a key pair: p and q uniform in [3170, 9999] until both are prime; e drawn uniform in
// [10^7, 10^8 - 1] and raised by 1 until it is prime and does not divide (p-1)(q-1); d its inverse
// modulo (p-1)(q-1), drawn again from p and q while d <= 10^7; and the whole pair drawn again until
// wrapping the bytes 0..255 with (e, n) and unwrapping with (d, n) gives them back.
KeyPair MakeKeyPair(std::mt19937_64& random);

// 16 bytes: the public exponent, then the modulus, each an IEEE-754 double stored little-endian.
std::string PublicKeyBlock(const KeyPair& pair);

// Reads a public key block. Returns nullopt unless it is 16 bytes holding two whole numbers, an
// exponent from 1 to 2^53 and a modulus from 2 to kMaxWrapModulus.
std::optional<PublicKey> ParsePublicKeyBlock(std::string_view block);

// Each byte m becomes c = m^exponent mod modulus, written as eight decimal digits (leading zeros)
// packed two to a byte, high nibble first: 4 bytes per input byte. Returns an empty string when the
// modulus is below 2 or above kMaxWrapModulus.
std::string WrapBytes(std::string_view bytes, uint64_t exponent, uint64_t modulus);

// The inverse: each 4-byte group is read back as eight digits c, and m = c^exponent mod modulus is
// appended. Returns an empty string when the input is not whole 4-byte groups of decimal nibbles,
// when a group does not unwrap to a byte value, or when the modulus is out of range.
std::string UnwrapBytes(std::string_view wrapped, uint64_t exponent, uint64_t modulus);

// The login's key pair and its use. Bound to the login's thread: not synchronised.
class KeyTransport {
 public:
  // Seeds its generator from the system's random device.
  KeyTransport();
  explicit KeyTransport(uint64_t seed);

  // Makes a fresh key pair that passed the self-test, keeps it, and returns its public key block.
  std::string MakeKeyPair();

  // Unwraps `wrapped` with the private half of the current key pair (empty before the first
  // MakeKeyPair). When the result is exactly 16 bytes it becomes the session key of `cipher`;
  // otherwise the key stays as it was. Returns the unwrapped bytes either way.
  std::string UnwrapSessionKey(std::string_view wrapped, Cipher& cipher) const;

  const std::optional<KeyPair>& key_pair() const { return key_pair_; }

 private:
  std::mt19937_64 random_;
  std::optional<KeyPair> key_pair_;
};

}  // namespace vqr::wire
