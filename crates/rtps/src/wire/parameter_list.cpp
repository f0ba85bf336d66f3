/*
 * Encodes and decodes parameter lists. Each entry is a 16-bit id and a 16-bit length in the list's
 * byte order, followed by the value, and a sentinel entry closes the list. to_bytes pads each
 * value with zeros to a multiple of four and writes the padded length, which is the alignment
 * from_bytes requires on input. Decoding keeps entries in wire order, duplicates included, so find
 * returns the first entry with a given id.
 */
#include "trellic/rtps/wire/parameter_list.hpp"

#include <algorithm>
#include <array>

#include "trellic/foundation/endian.hpp"
#include "wire/padding.hpp"

namespace trellic_rtps::parameter_list {

namespace endian = trellic_foundation::endian;

namespace {

constexpr std::array<std::uint16_t, 53> kUnderstoodPids = {
    0x0001, 0x0002, 0x0005, 0x0006, 0x0007, 0x000F, 0x0015, 0x0016, 0x001A, 0x001B, 0x001D,
    0x001F, 0x0023, 0x0029, 0x002B, 0x002C, 0x002D, 0x002E, 0x0031, 0x0032, 0x0033, 0x0035,
    0x0048, 0x0050, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x0060, 0x0061, 0x0062, 0x0063,
    0x0064, 0x0070, 0x0071, 0x0073, 0x0074, 0x0075, 0x0080, 0x0081, 0x0082, 0x0083, 0x1001,
    0x1002, 0x1004, 0x1005, 0x1006, 0x1010, 0x1011, 0x1012, 0x1013, 0x3F03};

}  // namespace

// A first pass rejects any oversized value before anything is written, and sums the exact output
// size: four octets per header plus the padded value, plus four for the sentinel. Example: one
// 5-octet value gives 4 + 8 + 4 = 16.
std::expected<std::vector<std::uint8_t>, WireError> ParameterList::to_bytes(bool little_endian) const {
  std::vector<std::uint8_t> out;
  std::size_t total = 4;
  for (const auto& p : parameters_) {
    if (p.value.size() > kMaxParameterValue) {
      return std::unexpected(WireError::malformed("parameter value exceeds 65532 octets"));
    }
    total += 4 + padding::round_up_4(p.value.size());
  }
  out.reserve(total);
  for (const auto& p : parameters_) {
    const std::size_t padded = padding::round_up_4(p.value.size());
    endian::append<std::uint16_t>(out, p.pid, little_endian);
    endian::append<std::uint16_t>(out, static_cast<std::uint16_t>(padded), little_endian);
    out.insert(out.end(), p.value.begin(), p.value.end());
    out.insert(out.end(), padded - p.value.size(), 0);
  }
  endian::append<std::uint16_t>(out, PID_SENTINEL, little_endian);
  endian::append<std::uint16_t>(out, 0, little_endian);
  return out;
}

std::expected<std::pair<ParameterList, std::size_t>, WireError> ParameterList::from_bytes(
    std::span<const std::uint8_t> bytes, bool little_endian) {
  // Each iteration needs four header octets at p. This check and the one at the end of the loop
  // keep that true, so the loads never read past the span.
  if (bytes.size() < 4) return std::unexpected(WireError::truncated(4, 0));
  ParameterList list;
  std::size_t p = 0;
  while (true) {
    const auto pid = endian::load<std::uint16_t>(bytes.data() + p, little_endian);
    const auto length = endian::load<std::uint16_t>(bytes.data() + p + 2, little_endian);
    // The sentinel's length field is not checked. The returned count covers the octets up to and
    // including the sentinel, so callers can find what follows it.
    if (pid == PID_SENTINEL) return std::pair{std::move(list), p + 4};
    if (length % 4 != 0) return std::unexpected(WireError::malformed("ParameterList length not 4-byte aligned"));
    if (p + 4 + length > bytes.size()) return std::unexpected(WireError::truncated(length, p + 4));
    // Entries with kPidIgnored are dropped and do not count towards MAX_PARAMETERS.
    if (pid != kPidIgnored) {
      if (list.parameters_.size() >= MAX_PARAMETERS) {
        return std::unexpected(WireError::malformed("ParameterList exceeds MAX_PARAMETERS cap"));
      }
      const auto value = bytes.subspan(p + 4, length);
      list.parameters_.push_back({pid, std::vector<std::uint8_t>(value.begin(), value.end())});
    }
    p += 4 + length;
    if (bytes.size() - p < 4) return std::unexpected(WireError::truncated(4, p));
  }
}

std::expected<void, WireError> ParameterList::validate_must_understand_in_data_pipeline(
    std::span<const Parameter> parameters) {
  for (const auto& p : parameters) {
    // Only ids whose top two bits are 01 are checked, and their low 14 bits must appear in
    // kUnderstoodPids. Example: 0x4005 passes because 0x0005 is listed, while 0x4004 fails.
    if ((p.pid & 0xC000) != 0x4000) continue;
    const std::uint16_t proper = p.pid & 0x3FFF;
    if (std::find(kUnderstoodPids.begin(), kUnderstoodPids.end(), proper) == kUnderstoodPids.end()) {
      return std::unexpected(WireError::malformed("ParameterList contains unknown must-understand PID"));
    }
  }
  return {};
}

// The pointer points into parameters_ and stays valid only until the list is changed.
const Parameter* ParameterList::find(std::uint16_t pid) const {
  for (const auto& p : parameters_) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}

}  // namespace trellic_rtps::parameter_list
