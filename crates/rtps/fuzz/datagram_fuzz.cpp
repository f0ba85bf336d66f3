// Datagram decoding on arbitrary bytes. Every submessage kind the system also
// writes must survive a write-then-read round trip unchanged (a DATA_FRAG
// less the inline QoS it is never written with), and the DATA
// submessages must survive a whole-datagram re-encode.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "trellic/rtps/wire/datagram.hpp"

namespace {

using namespace trellic_rtps::submessages;

bool bit(std::uint8_t flags, int n) { return (flags >> n) & 1; }

void require(bool condition) {
  if (!condition) __builtin_trap();
}

struct RoundTrip {
  std::vector<DataSubmessage>& data;

  void operator()(const DataSubmessage& d) { data.push_back(d); }
  // A DATA_FRAG is written without inline QoS: it reads back as the one read
  // without it.
  void operator()(const DataFragSubmessage& f) {
    DataFragSubmessage written = f;
    written.inline_qos.reset();
    for (bool little : {true, false}) {
      const auto w = f.write_body(little);
      require(DataFragSubmessage::read_body(w.body, little, bit(w.flags, 1), bit(w.flags, 2), bit(w.flags, 3),
                                            bit(w.flags, 4)) == written);
    }
  }
  void operator()(const HeartbeatSubmessage& h) {
    for (bool little : {true, false}) {
      const auto w = h.write_body(little);
      require(HeartbeatSubmessage::read_body(w.body, little, bit(w.flags, 1), bit(w.flags, 2), bit(w.flags, 3)) ==
              h);
    }
  }
  void operator()(const AckNackSubmessage& a) {
    (void)a.reader_sn_state.set_sequence_numbers();
    for (bool little : {true, false}) {
      const auto w = a.write_body(little);
      require(AckNackSubmessage::read_body(w.body, little, bit(w.flags, 1)) == a);
    }
  }
  void operator()(const NackFragSubmessage& n) {
    for (bool little : {true, false}) {
      const auto w = n.write_body(little);
      require(NackFragSubmessage::read_body(w.body, little) == n);
    }
  }
  void operator()(const GapSubmessage& g) {
    (void)g.gap_list.set_sequence_numbers();
    for (bool little : {true, false}) {
      const auto w = g.write_body(little);
      require(GapSubmessage::read_body(w.body, little, bit(w.flags, 2), bit(w.flags, 3)) == g);
    }
  }
  void operator()(const auto&) {}  // read-only kinds
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trellic_rtps::datagram;
  auto decoded = decode_datagram(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  std::vector<DataSubmessage> datas;
  for (const auto& submessage : decoded->submessages) std::visit(RoundTrip{datas}, submessage);
  const trellic_rtps::wire_types::RtpsHeader header{decoded->guid_prefix, decoded->version, decoded->vendor_id};
  // A body decoded with length 0 may be longer than a length field can carry.
  auto encoded = encode_data_datagram(header, datas);
  if (!encoded) return 0;
  auto again = decode_datagram(*encoded);
  require(again.has_value() && again->submessages.size() == datas.size());
  for (std::size_t i = 0; i < datas.size(); ++i) require(std::get<DataSubmessage>(again->submessages[i]) == datas[i]);
  return 0;
}
