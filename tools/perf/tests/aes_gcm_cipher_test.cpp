#include "aes_gcm_cipher.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using trellic_perf::aes_gcm_cipher::AesGcm;
using trellic_perf::aes_gcm_cipher::Nonce;

namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

}  // namespace

TEST(AesGcmCipher, KnownAnswerWithZeroKeyNonceAndBlock) {
  const std::vector<std::uint8_t> key(16, 0);
  auto cipher = AesGcm::create(key);
  ASSERT_TRUE(cipher.has_value());
  std::vector<std::uint8_t> data(16, 0);
  const auto tag = cipher->seal_in_place(Nonce{}, {}, data);
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(data, from_hex("0388dace60b6a392f328c2b971b2fe78"));
  EXPECT_EQ(std::vector<std::uint8_t>(tag->begin(), tag->end()), from_hex("ab6e47d42cec13bdf53a67b21257bddf"));
}

TEST(AesGcmCipher, OpensWhatItSealedAndRejectsAnyChange) {
  const std::uint8_t aad[] = {'a', 'a', 'd'};
  const std::uint8_t other_aad[] = {'a', 'a', 'e'};
  for (std::size_t key_bytes : {16u, 32u}) {
    std::vector<std::uint8_t> key(key_bytes);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7);
    auto cipher = AesGcm::create(key);
    ASSERT_TRUE(cipher.has_value());
    const Nonce nonce{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    std::vector<std::uint8_t> plain(100);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> sealed = plain;
    const auto tag = cipher->seal_in_place(nonce, aad, sealed);
    ASSERT_TRUE(tag.has_value());
    EXPECT_NE(sealed, plain);
    sealed.insert(sealed.end(), tag->begin(), tag->end());

    auto opened = sealed;
    ASSERT_TRUE(cipher->open_in_place(nonce, aad, opened));
    EXPECT_EQ(std::vector<std::uint8_t>(opened.begin(), opened.begin() + 100), plain);
    // The context is reused for every call: a second open works as well.
    opened = sealed;
    EXPECT_TRUE(cipher->open_in_place(nonce, aad, opened));

    auto flipped_body = sealed;
    flipped_body[3] ^= 1;
    auto flipped_tag = sealed;
    flipped_tag.back() ^= 0x80;
    auto copy = sealed;
    const Nonce other_nonce{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8};
    EXPECT_FALSE(cipher->open_in_place(nonce, aad, flipped_body));
    EXPECT_FALSE(cipher->open_in_place(nonce, aad, flipped_tag));
    EXPECT_FALSE(cipher->open_in_place(nonce, other_aad, copy));
    copy = sealed;
    EXPECT_FALSE(cipher->open_in_place(other_nonce, aad, copy));
    std::vector<std::uint8_t> too_short(15);
    EXPECT_FALSE(cipher->open_in_place(nonce, aad, too_short));
  }
}

TEST(AesGcmCipher, RejectsKeysOfOtherLengths) {
  for (std::size_t key_bytes : {0u, 15u, 24u, 33u}) {
    EXPECT_FALSE(AesGcm::create(std::vector<std::uint8_t>(key_bytes)).has_value()) << key_bytes;
  }
}
