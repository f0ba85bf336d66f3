#pragma once

// AES-GCM sealing and opening with a 12-byte nonce and a 16-byte tag, keyed
// once, from one buffer into another or in place (the same buffer for both). Each direction keeps its own keyed context, so a call only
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

  // Encrypts plaintext into the first plaintext.size() bytes of out (which
  // may be plaintext itself) and returns the tag over it and aad; nothing
  // when out is shorter or the implementation fails.
  std::optional<Tag> seal(const Nonce& nonce, std::span<const std::uint8_t> aad,
                          std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out);

  // sealed holds a ciphertext followed by its tag; decrypts the ciphertext
  // into the first bytes of out (which may be sealed itself). False when the
  // tag does not match, sealed is shorter than a tag or out is shorter than
  // the ciphertext: out is then not to be used.
  bool open(const Nonce& nonce, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed,
            std::span<std::uint8_t> out);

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
