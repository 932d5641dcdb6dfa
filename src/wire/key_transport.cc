/*
 * Implements the login key exchange declared alongside it. It draws small RSA key pairs, encodes
 * the public half as two doubles, and wraps or unwraps bytes one at a time with modular
 * exponentiation. MakeKeyPair loops until a pair survives wrapping and unwrapping every byte value
 * with itself. KeyTransport keeps the last such pair and uses its private half to install a
 * 16-byte session key in a Cipher.
 */
#include "wire/key_transport.h"

#include <bit>
#include <cmath>

#include "app/le_bytes.h"
#include "wire/cipher.h"

namespace vqr::wire {
namespace {

constexpr uint64_t kMinPrime = 3170;
constexpr uint64_t kMaxPrime = 9999;
constexpr uint64_t kMinExponent = 10000000;
constexpr uint64_t kMaxExponentDraw = 99999999;
constexpr uint64_t kMaxBlockExponent = uint64_t{1} << 53;

// Residues stay below 2^27, but wider products keep this exact for any modulus a caller passes.
uint64_t MulMod(uint64_t a, uint64_t b, uint64_t modulus) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % modulus);
}

uint64_t PowMod(uint64_t base, uint64_t exponent, uint64_t modulus) {
  // 1 % modulus makes a modulus of 1 give 0 even for exponent 0, where a bare 1 would lie outside
  // the range of residues.
  uint64_t result = 1 % modulus;
  base %= modulus;
  // Square and multiply over the exponent's bits, lowest first. For exponent 3 (binary 11), result
  // takes base, then base times base^2, giving base^3 after two rounds.
  while (exponent > 0) {
    if (exponent & 1) result = MulMod(result, base, modulus);
    base = MulMod(base, base, modulus);
    exponent >>= 1;
  }
  return result;
}

// The inverse of e modulo phi by the extended Euclidean algorithm; phi is added when it comes out
// negative. Both are below 2^31, so the coefficients fit comfortably in 64 signed bits.
int64_t InverseMod(int64_t e, int64_t phi) {
  // Only the coefficient of e is tracked. With e = 3 and phi = 20 the remainders run 20, 3, 2, 1,
  // 0 and old_s ends at 7, and 3 * 7 = 21 is 1 mod 20. The result is an inverse only when gcd(e,
  // phi) is 1; MakeKeyPair ensures this by taking e prime and not a divisor of phi.
  int64_t old_r = e, r = phi;
  int64_t old_s = 1, s = 0;
  while (r != 0) {
    const int64_t quotient = old_r / r;
    int64_t next = old_r - quotient * r;
    old_r = r;
    r = next;
    next = old_s - quotient * s;
    old_s = s;
    s = next;
  }
  int64_t d = old_s % phi;
  if (d < 0) d += phi;
  return d;
}

// The upper bound keeps every residue below 10^8, so it fits the eight decimal digits of one
// wrapped group.
bool ModulusInRange(uint64_t modulus) { return modulus >= 2 && modulus <= kMaxWrapModulus; }

bool SelfTestPasses(const KeyPair& pair) {
  // Wrapping all 256 byte values with (e, n) and unwrapping them with (d, n) must give them back
  // unchanged. An empty result caused by an out-of-range modulus also fails the comparison.
  std::string all(256, '\0');
  for (int m = 0; m < 256; ++m) all[m] = static_cast<char>(m);
  return UnwrapBytes(WrapBytes(all, pair.public_exponent, pair.modulus), pair.private_exponent,
                     pair.modulus) == all;
}

// Whole numbers only, so that a double that is not exactly the number is refused.
std::optional<uint64_t> WholeNumber(double value, uint64_t min, uint64_t max) {
  // For example, 1.5e7 + 0.5 is finite and in range but not whole, so it is refused. NaN fails
  // isfinite.
  if (!std::isfinite(value) || value < static_cast<double>(min) ||
      value > static_cast<double>(max) || std::trunc(value) != value) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(value);
}

}  // namespace

bool IsKeyPrime(uint64_t value) {
  if (value < 2 || value % 2 == 0) return false;
  // Odd divisors up to the square root are enough. For example, 9409 fails at 97, since 97 * 97 =
  // 9409.
  for (uint64_t i = 3; i * i <= value; i += 2) {
    if (value % i == 0) return false;
  }
  return true;
}

KeyPair MakeKeyPair(std::mt19937_64& random) {
  std::uniform_int_distribution<uint64_t> prime_draw(kMinPrime, kMaxPrime);
  std::uniform_int_distribution<uint64_t> exponent_draw(kMinExponent, kMaxExponentDraw);
  // The outer loop redraws everything until the self-test passes. The middle loop redraws p, q and
  // e while d is not above 10^7.
  for (;;) {
    KeyPair pair;
    uint64_t d = 0;
    do {
      uint64_t p, q;
      do {
        p = prime_draw(random);
        q = prime_draw(random);
      } while (!IsKeyPrime(p) || !IsKeyPrime(q));
      // Both primes are below 10^4, so n stays below 10^8 and within kMaxWrapModulus.
      const uint64_t n = p * q;
      const uint64_t phi = (p - 1) * (q - 1);
      uint64_t e = exponent_draw(random);
      while (!IsKeyPrime(e) || phi % e == 0) ++e;
      d = static_cast<uint64_t>(
          InverseMod(static_cast<int64_t>(e % phi), static_cast<int64_t>(phi)));
      pair = KeyPair{e, d, n};
    } while (d <= kMinExponent);
    // p = q passes every rule above but breaks the scheme; the self-test is what rejects it.
    if (SelfTestPasses(pair)) return pair;
  }
}

std::string PublicKeyBlock(const KeyPair& pair) {
  std::string block(16, '\0');
  // Doubles hold every whole number below 2^53, so e and n convert exactly and ParsePublicKeyBlock
  // reads them back unchanged.
  StoreLe64(block.data(), std::bit_cast<uint64_t>(static_cast<double>(pair.public_exponent)));
  StoreLe64(block.data() + 8, std::bit_cast<uint64_t>(static_cast<double>(pair.modulus)));
  return block;
}

std::optional<PublicKey> ParsePublicKeyBlock(std::string_view block) {
  if (block.size() != 16) return std::nullopt;
  // 2^53 is where a double stops holding every whole number, so any exponent accepted here is the
  // exact integer that was sent.
  auto exponent = WholeNumber(std::bit_cast<double>(LoadLe64(block.data())), 1, kMaxBlockExponent);
  auto modulus = WholeNumber(std::bit_cast<double>(LoadLe64(block.data() + 8)), 2, kMaxWrapModulus);
  if (!exponent || !modulus) return std::nullopt;
  return PublicKey{*exponent, *modulus};
}

std::string WrapBytes(std::string_view bytes, uint64_t exponent, uint64_t modulus) {
  if (!ModulusInRange(modulus)) return {};
  std::string wrapped;
  // Four output bytes per input byte, so a 16-byte session key wraps to 64 bytes.
  wrapped.reserve(bytes.size() * 4);
  for (unsigned char m : bytes) {
    uint64_t c = PowMod(m, exponent, modulus);
    char digits[8];
    // Decimal digits are taken last first. For example, c = 16581375 gives 1,6,5,8,1,3,7,5, which
    // packs to the bytes 0x16, 0x58, 0x13, 0x75.
    for (int i = 7; i >= 0; --i) {
      digits[i] = static_cast<char>(c % 10);
      c /= 10;
    }
    for (int i = 0; i < 8; i += 2) wrapped += static_cast<char>((digits[i] << 4) | digits[i + 1]);
  }
  return wrapped;
}

std::string UnwrapBytes(std::string_view wrapped, uint64_t exponent, uint64_t modulus) {
  if (!ModulusInRange(modulus) || wrapped.size() % 4 != 0) return {};
  std::string bytes;
  bytes.reserve(wrapped.size() / 4);
  for (size_t group = 0; group < wrapped.size(); group += 4) {
    uint64_t c = 0;
    for (size_t i = group; i < group + 4; ++i) {
      const auto packed = static_cast<unsigned char>(wrapped[i]);
      const unsigned high = packed >> 4, low = packed & 0x0F;
      // A nibble above 9 is not a decimal digit, so the whole input is refused rather than partly
      // unwrapped.
      if (high > 9 || low > 9) return {};
      c = c * 100 + high * 10 + low;
    }
    const uint64_t m = PowMod(c, exponent, modulus);
    // A result above 255 cannot come from wrapping a byte with the matching public half, so the
    // whole result is refused.
    if (m > 255) return {};
    bytes += static_cast<char>(m);
  }
  return bytes;
}

KeyTransport::KeyTransport() {
  // One 32-bit draw is a thin seed for a 64-bit generator; mix in a second one.
  std::random_device device;
  random_.seed((static_cast<uint64_t>(device()) << 32) ^ device());
}

KeyTransport::KeyTransport(uint64_t seed) : random_(seed) {}

std::string KeyTransport::MakeKeyPair() {
  key_pair_ = wire::MakeKeyPair(random_);
  return PublicKeyBlock(*key_pair_);
}

std::string KeyTransport::UnwrapSessionKey(std::string_view wrapped, Cipher& cipher) const {
  // Before the first MakeKeyPair there is no private half, so nothing is unwrapped and the cipher
  // keeps its key.
  if (!key_pair_) return {};
  std::string key = UnwrapBytes(wrapped, key_pair_->private_exponent, key_pair_->modulus);
  // A 64-byte wrap gives 16 bytes. Inputs of 60 or 68 bytes give 15 or 17 bytes and leave the
  // cipher as it was.
  if (key.size() == 16) cipher.SetSessionKey(key);
  return key;
}

}  // namespace vqr::wire
