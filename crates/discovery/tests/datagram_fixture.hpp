/*
 * Builds test datagrams step by step. The constructor writes the RTPS header for the given sender,
 * and each submessage call appends one little-endian submessage and returns the fixture so calls
 * can be chained. bytes() yields the datagram as built so far.
 */
#pragma once

// Hand-built datagrams for the tests: any mix of submessages behind one
// RTPS header, written the way a peer would send them.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::testing {

namespace sm = trellic_rtps::submessages;

class DatagramFixture {
 public:
  explicit DatagramFixture(const trellic_rtps::wire_types::GuidPrefix& sender,
                           trellic_rtps::wire_types::VendorId vendor = {0x01, 0x0F}) {
    const auto header = trellic_rtps::wire_types::RtpsHeader{sender, {2, 5}, vendor}.to_bytes();
    bytes_.assign(header.begin(), header.end());
  }

  DatagramFixture& data(const sm::DataSubmessage& data) {
    auto written = data.write_body(true);
    // EXPECT_TRUE records a failure without stopping the test, so the DATA passed in must write
    // successfully for the dereference below to be valid.
    EXPECT_TRUE(written.has_value());
    return append(sm::kIdData, *written);
  }
  DatagramFixture& heartbeat(const sm::HeartbeatSubmessage& heartbeat) {
    return append(sm::kIdHeartbeat, heartbeat.write_body(true));
  }
  DatagramFixture& acknack(const sm::AckNackSubmessage& acknack) {
    return append(sm::kIdAckNack, acknack.write_body(true));
  }
  DatagramFixture& nackfrag(const sm::NackFragSubmessage& nackfrag) {
    return append(sm::kIdNackFrag, nackfrag.write_body(true));
  }
  DatagramFixture& gap(const sm::GapSubmessage& gap) { return append(sm::kIdGap, gap.write_body(true)); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  DatagramFixture& append(std::uint8_t id, const sm::WrittenBody& written) {
    // Each submessage header is the id, the flags from the body writer, and the body length as two
    // octets, low octet first, matching the little-endian flag. The length field holds only 16
    // bits, so bodies must stay under 65536 octets.
    bytes_.push_back(id);
    bytes_.push_back(written.flags);
    bytes_.push_back(static_cast<std::uint8_t>(written.body.size()));
    bytes_.push_back(static_cast<std::uint8_t>(written.body.size() >> 8));
    bytes_.insert(bytes_.end(), written.body.begin(), written.body.end());
    return *this;
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace trellic_discovery::testing
