#pragma once

// Bodies of the RTPS submessages: one record per submessage, a body writer
// that yields the body octets and the flags octet, and a body reader that is
// given the body alone (the 4-octet submessage header is handled by whoever
// assembles or walks the datagram). The system writes little endian and reads
// either byte order, as the E flag says.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/shared_bytes.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::submessages {

using wire_types::EntityId;
using wire_types::FragmentNumber;
using wire_types::GuidPrefix;
using wire_types::Locator;
using wire_types::SequenceNumber;

// Submessage ids.
inline constexpr std::uint8_t kIdAckNack = 0x06;
inline constexpr std::uint8_t kIdHeartbeat = 0x07;
inline constexpr std::uint8_t kIdGap = 0x08;
inline constexpr std::uint8_t kIdInfoTs = 0x09;
inline constexpr std::uint8_t kIdInfoSource = 0x0C;
inline constexpr std::uint8_t kIdInfoDst = 0x0E;
inline constexpr std::uint8_t kIdInfoReply = 0x0F;
inline constexpr std::uint8_t kIdNackFrag = 0x12;
inline constexpr std::uint8_t kIdHeartbeatFrag = 0x13;
inline constexpr std::uint8_t kIdData = 0x15;
inline constexpr std::uint8_t kIdDataFrag = 0x16;
inline constexpr std::uint8_t kIdHeaderExtension = 0x80;

// Flag bit 0 of every submessage: set = little-endian body and length.
inline constexpr std::uint8_t kFlagLittleEndian = 0x01;

// Largest number of bits in a sequence-number or fragment-number set.
inline constexpr std::uint32_t RTPS_BITMAP_MAX_BITS = 256;

// What a body writer produces.
struct WrittenBody {
  std::vector<std::uint8_t> body;
  std::uint8_t flags = 0;
};

// Bit i (i < num_bits) stands for bitmap_base + i and is bit 31 - i % 32 of
// word i / 32. Whoever builds a set holds exactly ceil(num_bits / 32) words.
struct SequenceNumberSet {
  SequenceNumber bitmap_base = 0;
  std::uint32_t num_bits = 0;
  std::vector<std::uint32_t> bitmap;

  void write_to(std::vector<std::uint8_t>& out, bool little_endian) const;
  // The set and the offset just after it.
  static std::expected<std::pair<SequenceNumberSet, std::size_t>, WireError> read_from(
      std::span<const std::uint8_t> body, std::size_t offset, bool little_endian);
  // Ascending numbers whose bits are set; missing words count as zero.
  std::vector<SequenceNumber> set_sequence_numbers() const;

  friend bool operator==(const SequenceNumberSet&, const SequenceNumberSet&) = default;
};

struct FragmentNumberSet {
  FragmentNumber bitmap_base = 0;
  std::uint32_t num_bits = 0;
  std::vector<std::uint32_t> bitmap;

  void write_to(std::vector<std::uint8_t>& out, bool little_endian) const;
  static std::expected<std::pair<FragmentNumberSet, std::size_t>, WireError> read_from(
      std::span<const std::uint8_t> body, std::size_t offset, bool little_endian);

  friend bool operator==(const FragmentNumberSet&, const FragmentNumberSet&) = default;
};

// DATA, id 0x15.
struct DataSubmessage {
  std::uint16_t extra_flags = 0;
  EntityId reader_id;
  EntityId writer_id;
  SequenceNumber writer_sn = 0;
  std::optional<parameter_list::ParameterList> inline_qos;
  SharedBytes payload;
  bool key_flag = false;
  bool non_standard_payload_flag = false;

  // Fails only when the inline QoS cannot be serialised.
  std::expected<WrittenBody, WireError> write_body(bool little_endian) const;
  // The body's fixed start (extra flags, offset to the inline QoS, reader
  // and writer ids, sequence number) and the flags write_body sets: what a
  // sender writes before the payload when it appends that from elsewhere.
  static constexpr std::size_t kFixedBodySize = 20;
  std::array<std::uint8_t, kFixedBodySize> fixed_body(bool little_endian) const;
  std::uint8_t flags(bool little_endian) const;
  static std::expected<DataSubmessage, WireError> read_body_with_flags(std::span<const std::uint8_t> body,
                                                                       bool little_endian, std::uint8_t flags);

  friend bool operator==(const DataSubmessage&, const DataSubmessage&) = default;
};

// DATA_FRAG, id 0x16. Flag bits 2 to 4 are carried through unchanged; bit 2
// is the key flag.
struct DataFragSubmessage {
  std::uint16_t extra_flags = 0;
  EntityId reader_id;
  EntityId writer_id;
  SequenceNumber writer_sn = 0;
  FragmentNumber fragment_starting_num = 0;
  std::uint16_t fragments_in_submessage = 0;
  std::uint16_t fragment_size = 0;
  std::uint32_t sample_size = 0;
  SharedBytes fragment;
  bool flag_bit_2 = false;
  bool flag_bit_3 = false;
  bool flag_bit_4 = false;
  // Read from a sender that puts it in (flag bit 1); never written: a
  // DATA_FRAG is written with bit 1 clear and the fragment right after
  // sampleSize.
  std::optional<parameter_list::ParameterList> inline_qos;

  WrittenBody write_body(bool little_endian) const;
  // The parts of write_body: the submessage flags, and the body up to the
  // fragment (32 octets), so that a writer can append the fragment from where
  // it already is.
  std::uint8_t flags(bool little_endian) const;
  void write_header(std::vector<std::uint8_t>& out, bool little_endian) const;
  // The inline QoS (with inline_qos_flag) or else the fragment starts where
  // octetsToInlineQos points (offset 32 as written here), the fragment right
  // after the QoS's sentinel. A DATA reads its inline QoS and payload alike.
  static std::expected<DataFragSubmessage, WireError> read_body(std::span<const std::uint8_t> body,
                                                                bool little_endian, bool inline_qos_flag,
                                                                bool flag_bit_2, bool flag_bit_3, bool flag_bit_4);

  friend bool operator==(const DataFragSubmessage&, const DataFragSubmessage&) = default;
};

struct HeartbeatGroupInfo {
  SequenceNumber current_gsn = 0;
  SequenceNumber first_gsn = 0;
  SequenceNumber last_gsn = 0;
  std::vector<GuidPrefix> writer_set;

  friend bool operator==(const HeartbeatGroupInfo&, const HeartbeatGroupInfo&) = default;
};

// HEARTBEAT, id 0x07.
struct HeartbeatSubmessage {
  EntityId reader_id;
  EntityId writer_id;
  SequenceNumber first_sn = 0;
  SequenceNumber last_sn = 0;
  std::uint32_t count = 0;
  bool final_flag = false;
  bool liveliness_flag = false;
  std::optional<HeartbeatGroupInfo> group_info;

  // The body up to the count: all of it without group info.
  static constexpr std::size_t kFixedBodySize = 28;
  std::array<std::uint8_t, kFixedBodySize> fixed_body(bool little_endian) const;
  std::uint8_t flags(bool little_endian) const;
  WrittenBody write_body(bool little_endian) const;
  static std::expected<HeartbeatSubmessage, WireError> read_body(std::span<const std::uint8_t> body,
                                                                 bool little_endian, bool final_flag,
                                                                 bool liveliness_flag, bool group_info_flag);

  friend bool operator==(const HeartbeatSubmessage&, const HeartbeatSubmessage&) = default;
};

// HEARTBEAT_FRAG, id 0x13; read only.
struct HeartbeatFragSubmessage {
  EntityId reader_id;
  EntityId writer_id;
  SequenceNumber writer_sn = 0;
  FragmentNumber last_fragment_num = 0;
  std::uint32_t count = 0;

  static std::expected<HeartbeatFragSubmessage, WireError> read_body(std::span<const std::uint8_t> body,
                                                                     bool little_endian);

  friend bool operator==(const HeartbeatFragSubmessage&, const HeartbeatFragSubmessage&) = default;
};

// ACKNACK, id 0x06.
struct AckNackSubmessage {
  EntityId reader_id;
  EntityId writer_id;
  SequenceNumberSet reader_sn_state;
  std::uint32_t count = 0;
  bool final_flag = false;

  WrittenBody write_body(bool little_endian) const;
  static std::expected<AckNackSubmessage, WireError> read_body(std::span<const std::uint8_t> body,
                                                               bool little_endian, bool final_flag);

  friend bool operator==(const AckNackSubmessage&, const AckNackSubmessage&) = default;
};

// NACK_FRAG, id 0x12.
struct NackFragSubmessage {
  EntityId reader_id;
  EntityId writer_id;
  SequenceNumber writer_sn = 0;
  FragmentNumberSet fragment_number_state;
  std::uint32_t count = 0;

  WrittenBody write_body(bool little_endian) const;
  static std::expected<NackFragSubmessage, WireError> read_body(std::span<const std::uint8_t> body,
                                                                bool little_endian);

  friend bool operator==(const NackFragSubmessage&, const NackFragSubmessage&) = default;
};

struct GapGroupInfo {
  SequenceNumber gap_start_gsn = 0;
  SequenceNumber gap_end_gsn = 0;

  friend bool operator==(const GapGroupInfo&, const GapGroupInfo&) = default;
};

// GAP, id 0x08. Flag bit 2: group info present; bit 3: filtered count present.
struct GapSubmessage {
  EntityId reader_id;
  EntityId writer_id;
  SequenceNumber gap_start = 0;
  SequenceNumberSet gap_list;
  std::optional<GapGroupInfo> group_info;
  std::optional<std::uint32_t> filtered_count;

  WrittenBody write_body(bool little_endian) const;
  static std::expected<GapSubmessage, WireError> read_body(std::span<const std::uint8_t> body, bool little_endian,
                                                           bool group_info_flag, bool filtered_count_flag);

  friend bool operator==(const GapSubmessage&, const GapSubmessage&) = default;
};

// INFO_REPLY, id 0x0F; read only.
struct InfoReplySubmessage {
  std::vector<Locator> unicast_locators;
  std::optional<std::vector<Locator>> multicast_locators;

  static std::expected<InfoReplySubmessage, WireError> read_body(std::span<const std::uint8_t> body,
                                                                 bool little_endian, bool multicast_flag);
  // Reads a count and that many 24-octet locators at cursor; advances it past the list.
  static std::expected<std::vector<Locator>, WireError> read_locator_list(std::span<const std::uint8_t> body,
                                                                          std::size_t& cursor,
                                                                          bool little_endian);

  friend bool operator==(const InfoReplySubmessage&, const InfoReplySubmessage&) = default;
};

// INFO_SOURCE, id 0x0C; read only, by the datagram walker.
struct InfoSourceSubmessage {
  std::uint32_t unused = 0;
  wire_types::ProtocolVersion version;
  wire_types::VendorId vendor_id{};
  GuidPrefix guid_prefix;

  friend bool operator==(const InfoSourceSubmessage&, const InfoSourceSubmessage&) = default;
};

// INFO_TS, id 0x09; read only, by the datagram walker. An invalidated
// timestamp reads as time 0.
struct InfoTsSubmessage {
  wire_types::Time time;
  bool invalidate = false;

  friend bool operator==(const InfoTsSubmessage&, const InfoTsSubmessage&) = default;
};

}  // namespace trellic_rtps::submessages
