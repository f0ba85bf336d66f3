/*
 * Wraps OpenSSL's EVP interface for AES-GCM. create picks the algorithm by key length, fetches it
 * once and keys two contexts, one for sealing and one for opening, which the object owns for its
 * lifetime. Each seal or open re-initialises only its own context with the nonce and keeps the
 * key. It then feeds the aad, then the data, and finalises, so the two directions never share
 * state. Sizes are checked against int before they are cast, because the EVP update calls take int
 * lengths.
 */
#include "aes_gcm_cipher.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>

namespace trellic_perf::aes_gcm_cipher {

namespace {

struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// A size above INT_MAX would be cut short by the int cast, so callers refuse it before any EVP
// call.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

}  // namespace

void AesGcm::ContextDeleter::operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }

std::expected<AesGcm, KeyRejected> AesGcm::create(std::span<const std::uint8_t> key) {
  // A 24-byte key yields nullptr, for example, so AES-192-GCM is never chosen.
  const char* algorithm = key.size() == 16 ? "AES-128-GCM" : key.size() == 32 ? "AES-256-GCM" : nullptr;
  if (algorithm == nullptr) return std::unexpected(KeyRejected{});
  // Fetched once: the implicit lookup of the convenience getters is redone
  // on every initialisation.
  std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(EVP_CIPHER_fetch(nullptr, algorithm, nullptr));
  Context seal(EVP_CIPHER_CTX_new());
  Context open(EVP_CIPHER_CTX_new());
  // The key is set here without an IV; the nonce is supplied on each call.
  if (!cipher || !seal || !open ||
      EVP_EncryptInit_ex2(seal.get(), cipher.get(), key.data(), nullptr, nullptr) != 1 ||
      EVP_DecryptInit_ex2(open.get(), cipher.get(), key.data(), nullptr, nullptr) != 1) {
    return std::unexpected(KeyRejected{});
  }
  return AesGcm(std::move(seal), std::move(open));
}

std::optional<Tag> AesGcm::seal(const Nonce& nonce, std::span<const std::uint8_t> aad,
                                std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
  if (out.size() < plaintext.size() || !fits_int(aad.size()) || !fits_int(plaintext.size())) return std::nullopt;
  int written = 0;
  int final_written = 0;
  Tag tag;
  // Null cipher and key keep those from create, so only the nonce changes. The update with a null
  // output takes the aad alone. GCM's ciphertext has the plaintext's length, so the final step
  // writes at out + written.
  if (EVP_EncryptInit_ex2(seal_.get(), nullptr, nullptr, nonce.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(seal_.get(), nullptr, &written, aad.data(), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(seal_.get(), out.data(), &written, plaintext.data(), static_cast<int>(plaintext.size())) !=
          1 ||
      EVP_EncryptFinal_ex(seal_.get(), out.data() + written, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(seal_.get(), EVP_CTRL_AEAD_GET_TAG, kTagBytes, tag.data()) != 1) {
    return std::nullopt;
  }
  return tag;
}

bool AesGcm::open(const Nonce& nonce, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed,
                  std::span<std::uint8_t> out) {
  if (sealed.size() < kTagBytes || !fits_int(aad.size()) || !fits_int(sealed.size())) return false;
  // For example, 40 sealed bytes give a 24-byte ciphertext, with the tag in bytes 24 to 39.
  const auto ciphertext = sealed.first(sealed.size() - kTagBytes);
  if (out.size() < ciphertext.size()) return false;
  // The control call takes a writable pointer; sealed stays untouched.
  Tag tag;
  std::copy(sealed.end() - kTagBytes, sealed.end(), tag.begin());
  int written = 0;
  int final_written = 0;
  // The tag is set before any data. It is checked only in EVP_DecryptFinal_ex, so out may already
  // hold decrypted bytes when the result is false.
  return EVP_DecryptInit_ex2(open_.get(), nullptr, nullptr, nonce.data(), nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(open_.get(), EVP_CTRL_AEAD_SET_TAG, kTagBytes, tag.data()) == 1 &&
         EVP_DecryptUpdate(open_.get(), nullptr, &written, aad.data(), static_cast<int>(aad.size())) == 1 &&
         EVP_DecryptUpdate(open_.get(), out.data(), &written, ciphertext.data(),
                           static_cast<int>(ciphertext.size())) == 1 &&
         EVP_DecryptFinal_ex(open_.get(), out.data() + written, &final_written) == 1;
}

}  // namespace trellic_perf::aes_gcm_cipher
