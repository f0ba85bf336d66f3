// What a released change becomes in a local reader's channel.

#include "receive/sample_delivery.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace trellic_dcps::runtime;
using trellic_rtps::SharedBytes;
using trellic_rtps::history_cache::ChangeKind;
using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using Bytes = std::vector<std::uint8_t>;

const Guid kWriter{{{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}, {{0, 0, 1}, EntityKind::UserWriterWithKey}};

// Builds a sample from kWriter with no key hash, so disposal tests fall back to the payload unless
// they set one.
DeliveredSample sample(Bytes payload, ChangeKind kind = ChangeKind::Alive) {
  return DeliveredSample{SharedBytes(std::move(payload)), kWriter, 1, kind, std::nullopt};
}

// The first two header bytes hold the identifier big-endian and the option bytes are 0xFF, so only
// the identifier decides acceptance.
TEST(SampleDelivery, AcceptsEveryXcdr1AndXcdr2EncodingInEitherByteOrder) {
  // CDR, PL_CDR, CDR2, D_CDR2 (appendable) and PL_CDR2 (mutable), big and
  // little endian; 4 and 5 (XML) and everything above 11 are refused.
  for (unsigned identifier = 0; identifier < 0x110; ++identifier) {
    const Bytes header{static_cast<std::uint8_t>(identifier >> 8), static_cast<std::uint8_t>(identifier), 0xFF, 0xFF};
    // Identifiers from 0x100 up have a nonzero high byte and are refused, so both bytes are
    // checked, not just the low one.
    const bool accepted = identifier <= 3 || (identifier >= 6 && identifier <= 11);
    EXPECT_EQ(is_accepted_encapsulation(header), accepted) << identifier;
  }
  // Three bytes are shorter than the four-byte header, so even the accepted identifier 1 is
  // refused.
  EXPECT_FALSE(is_accepted_encapsulation(Bytes{0, 1, 0}));
}

TEST(SampleDelivery, AppendableAndMutableEncodingsBecomeDataSamplesThatKeepTheirEncoding) {
  for (const std::uint8_t identifier : {0x08, 0x09, 0x0A, 0x0B}) {
    // The four header bytes are stripped from the payload, and the two identifier bytes are kept
    // as the sample's encapsulation.
    const auto user_sample = delivered_to_user_sample(sample({0, identifier, 0, 0, 1, 2, 3, 4}), {});
    ASSERT_TRUE(user_sample.has_value()) << int{identifier};
    const auto& data = std::get<UserSample::Data>(user_sample->value);
    EXPECT_EQ(data.payload, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(data.encapsulation, (std::array<std::uint8_t, 2>{0, identifier}));
  }
}

TEST(SampleDelivery, DataSamplesLoseTheHeaderAndCarryTheWriterAndItsStrength) {
  // The strength is looked up by the sample's writer GUID; a writer missing from the map gets 0,
  // as header_only shows.
  const std::map<Guid, std::int32_t> strengths{{kWriter, 5}};
  const auto with_bytes = delivered_to_user_sample(sample({0, 7, 0, 0, 'h', 'i'}), strengths);
  ASSERT_TRUE(with_bytes.has_value());
  const auto& data = std::get<UserSample::Data>(with_bytes->value);
  EXPECT_EQ(data.payload, (Bytes{'h', 'i'}));
  EXPECT_EQ(data.writer_guid, kWriter);
  EXPECT_EQ(data.ownership_strength, 5);

  const auto header_only = delivered_to_user_sample(sample({0, 1, 0, 0}), {});
  ASSERT_TRUE(header_only.has_value());
  EXPECT_TRUE(std::get<UserSample::Data>(header_only->value).payload.empty());
  EXPECT_EQ(std::get<UserSample::Data>(header_only->value).ownership_strength, 0);

  // Identifier 4 is refused, and a three-byte sample cannot hold a header, so neither yields a
  // sample.
  EXPECT_FALSE(delivered_to_user_sample(sample({0, 4, 0, 0, 1}), strengths).has_value());
  EXPECT_FALSE(delivered_to_user_sample(sample({0, 7, 0}), strengths).has_value());
}

// The low two bits of the last option byte give the number of padding bytes cut from the end: in
// the first case 3 of the 8 data bytes are dropped, leaving 5.
TEST(SampleDelivery, DataSamplesLoseThePaddingThatTheOptionsAnnounce) {
  const struct {
    Bytes serialized;
    Bytes payload;
  } cases[] = {
      {{0, 1, 0, 3, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}, {'a', 'b', 'c', 'd', 'e'}},
      {{0, 7, 0, 1, 'a', 'b', 'c', 0}, {'a', 'b', 'c'}},
      {{0, 3, 0xFF, 0xFC, 'a', 'b'}, {'a', 'b'}},  // only the two low bits count
      {{0, 1, 0, 3, 'a'}, {'a'}},                  // more padding than data: none taken
  };
  for (const auto& c : cases) {
    const auto delivered = delivered_to_user_sample(sample(c.serialized), {});
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(std::get<UserSample::Data>(delivered->value).payload, c.payload);
  }
}

// With no key hash, the payload is copied into a 16-byte key and padded with zeros, so 10 bytes of
// 0xAB are followed by six zeros.
TEST(SampleDelivery, DisposalsBecomeLifecycleSamplesKeyedByHashOrPayload) {
  const auto by_payload = delivered_to_user_sample(sample(Bytes(10, 0xAB), ChangeKind::NotAliveDisposed), {});
  ASSERT_TRUE(by_payload.has_value());
  const auto& lifecycle = std::get<UserSample::Lifecycle>(by_payload->value);
  EXPECT_EQ(lifecycle.change_kind, ChangeKind::NotAliveDisposed);
  std::array<std::uint8_t, 16> expected{};
  std::fill_n(expected.begin(), 10, 0xAB);
  EXPECT_EQ(lifecycle.instance_key, expected);

  DeliveredSample hashed = sample(Bytes(20, 0xAB), ChangeKind::NotAliveUnregistered);
  // A key hash, when present, becomes the instance key instead of the 20-byte payload.
  hashed.key_hash = std::array<std::uint8_t, 16>{1, 2, 3};
  const auto by_hash = delivered_to_user_sample(hashed, {});
  ASSERT_TRUE(by_hash.has_value());
  EXPECT_EQ(std::get<UserSample::Lifecycle>(by_hash->value).instance_key, *hashed.key_hash);
}

}  // namespace
