#pragma once

// Decoding a datagram that a writer built, for the writer tests: every such
// datagram must also keep its submessages aligned.

#include <gtest/gtest.h>

#include <optional>

#include "support/submessage_alignment.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/message_builder.hpp"

namespace trellic_rtps::aligned_decode {

inline datagram::ParsedDatagram checked_decode(const message_builder::OutboundDatagram& built) {
  EXPECT_EQ(submessage_alignment::misalignment(built.bytes), std::nullopt);
  return datagram::decode_datagram(built.bytes).value();
}

}  // namespace trellic_rtps::aligned_decode
