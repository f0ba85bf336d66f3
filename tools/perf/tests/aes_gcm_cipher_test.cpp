/*
 * Tests the AesGcm wrapper through create, seal and open. It covers a fixed known answer, round
 * trips for both key sizes, rejection of tampered inputs, and key lengths create must refuse. seal
 * writes only the ciphertext and returns the tag separately, so the tests append the tag
 * themselves before opening. Output buffers are checked for which bytes seal and open write and
 * which they leave alone.
 */
#include "aes_gcm_cipher.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using trellic_perf::aes_gcm_cipher::AesGcm;
using trellic_perf::aes_gcm_cipher::Nonce;

namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // Reads two characters at a time. A trailing odd character is ignored, and std::stoi throws on
  // characters that are not hexadecimal.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

}  // namespace

TEST(AesGcmCipher, KnownAnswerWithZeroKeyNonceAndBlockIntoAnotherBufferAndInPlace) {
  const std::vector<std::uint8_t> key(16, 0);
  auto cipher = AesGcm::create(key);
  ASSERT_TRUE(cipher.has_value());
  const std::vector<std::uint8_t> plain(16, 0);
  const auto expected_tag = from_hex("ab6e47d42cec13bdf53a67b21257bddf");

  // The buffer is four bytes longer than the plaintext and filled with 0xEE, so the checks below
  // show that seal writes only the first 16 bytes.
  std::vector<std::uint8_t> out(20, 0xEE);
  const auto tag = cipher->seal(Nonce{}, {}, plain, out);
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 16), from_hex("0388dace60b6a392f328c2b971b2fe78"));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 16, out.end()), std::vector<std::uint8_t>(4, 0xEE));
  EXPECT_EQ(std::vector<std::uint8_t>(tag->begin(), tag->end()), expected_tag);
  EXPECT_EQ(plain, std::vector<std::uint8_t>(16, 0));

  std::vector<std::uint8_t> data(16, 0);
  // Using the same buffer as input and output must give the same ciphertext and tag as the
  // separate-buffer call.
  const auto in_place_tag = cipher->seal(Nonce{}, {}, data, data);
  ASSERT_TRUE(in_place_tag.has_value());
  EXPECT_EQ(data, from_hex("0388dace60b6a392f328c2b971b2fe78"));
  EXPECT_EQ(std::vector<std::uint8_t>(in_place_tag->begin(), in_place_tag->end()), expected_tag);

  // An output one byte shorter than the plaintext makes seal fail.
  std::vector<std::uint8_t> too_short(15);
  EXPECT_FALSE(cipher->seal(Nonce{}, {}, plain, too_short).has_value());
}

TEST(AesGcmCipher, OpensWhatItSealedAndRejectsAnyChange) {
  const std::uint8_t aad[] = {'a', 'a', 'd'};
  const std::uint8_t other_aad[] = {'a', 'a', 'e'};
  for (std::size_t key_bytes : {16u, 32u}) {
    std::vector<std::uint8_t> key(key_bytes);
    // Builds a key pattern of i times 7, used for both the 16-byte and the 32-byte key.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7);
    auto cipher = AesGcm::create(key);
    ASSERT_TRUE(cipher.has_value());
    const Nonce nonce{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    std::vector<std::uint8_t> plain(100);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> sealed(plain.size());
    const auto tag = cipher->seal(nonce, aad, plain, sealed);
    ASSERT_TRUE(tag.has_value());
    EXPECT_NE(sealed, plain);
    // open takes the ciphertext followed by the tag, so the tag is appended here. sealed_copy
    // later shows that open leaves its input unchanged.
    sealed.insert(sealed.end(), tag->begin(), tag->end());
    const auto sealed_copy = sealed;

    std::vector<std::uint8_t> opened(plain.size());
    ASSERT_TRUE(cipher->open(nonce, aad, sealed, opened));
    EXPECT_EQ(opened, plain);
    EXPECT_EQ(sealed, sealed_copy);
    // The context is reused for every call: a second open works as well,
    // here in place.
    auto in_place = sealed;
    EXPECT_TRUE(cipher->open(nonce, aad, in_place, in_place));
    // In place, the plaintext lands in the first 100 bytes; the tag bytes after them are not
    // checked.
    EXPECT_EQ(std::vector<std::uint8_t>(in_place.begin(), in_place.begin() + 100), plain);
    std::vector<std::uint8_t> short_out(99);
    EXPECT_FALSE(cipher->open(nonce, aad, sealed, short_out));

    // Each variant changes one thing: a ciphertext bit, the tag's top bit, the associated data or
    // the nonce. Each must make open fail, and so must a 15-byte input.
    auto flipped_body = sealed;
    flipped_body[3] ^= 1;
    auto flipped_tag = sealed;
    flipped_tag.back() ^= 0x80;
    const Nonce other_nonce{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8};
    EXPECT_FALSE(cipher->open(nonce, aad, flipped_body, opened));
    EXPECT_FALSE(cipher->open(nonce, aad, flipped_tag, opened));
    EXPECT_FALSE(cipher->open(nonce, other_aad, sealed, opened));
    EXPECT_FALSE(cipher->open(other_nonce, aad, sealed, opened));
    const std::vector<std::uint8_t> too_short(15);
    EXPECT_FALSE(cipher->open(nonce, aad, too_short, opened));
  }
}

TEST(AesGcmCipher, RejectsKeysOfOtherLengths) {
  // Empty, one short of 16, between the two sizes, and one past 32: each must be refused.
  for (std::size_t key_bytes : {0u, 15u, 24u, 33u}) {
    EXPECT_FALSE(AesGcm::create(std::vector<std::uint8_t>(key_bytes)).has_value()) << key_bytes;
  }
}
