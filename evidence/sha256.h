// SHA-256 through the system's OpenSSL (libcrypto, EVP), and its digests as
// the 64 lowercase hex digits that sha256sum prints.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace trimora::evidence {

using Digest = std::array<std::uint8_t, 32>;

// One running hash: Update any number of times, then Final once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  Digest Final();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

// The hash of bytes in one call.
Digest Sha256Of(std::span<const std::uint8_t> bytes);

// 64 lowercase hex digits.
std::string HexText(const Digest& digest);

// True when text is 64 lowercase hex digits, as a record holds a hash.
bool IsHexDigest(const std::string& text);

}  // namespace trimora::evidence
