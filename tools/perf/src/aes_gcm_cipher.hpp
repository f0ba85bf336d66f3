#pragma once

// AES-GCM sealing and opening in place with a 12-byte nonce and a 16-byte
// tag, keyed once. Each direction keeps its own keyed context, so a call only
// sets the nonce.

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace trellic_perf::aes_gcm_cipher {

inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

using Nonce = std::array<std::uint8_t, kNonceBytes>;
using Tag = std::array<std::uint8_t, kTagBytes>;

struct KeyRejected {};

class AesGcm {
 public:
  // A 16-byte key selects AES-128-GCM, a 32-byte key AES-256-GCM; any other
  // length, or a key the implementation refuses, is rejected.
  static std::expected<AesGcm, KeyRejected> create(std::span<const std::uint8_t> key);

  // Encrypts data in place and returns the tag over it and aad; nothing when
  // the implementation fails.
  std::optional<Tag> seal_in_place(const Nonce& nonce, std::span<const std::uint8_t> aad,
                                   std::span<std::uint8_t> data);

  // sealed holds a ciphertext followed by its tag; decrypts the ciphertext in
  // place. False when the tag does not match or sealed is shorter than a tag:
  // the bytes are then not to be used.
  bool open_in_place(const Nonce& nonce, std::span<const std::uint8_t> aad, std::span<std::uint8_t> sealed);

 private:
  struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const;
  };
  using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

  AesGcm(Context seal, Context open) : seal_(std::move(seal)), open_(std::move(open)) {}

  Context seal_;
  Context open_;
};

}  // namespace trellic_perf::aes_gcm_cipher
