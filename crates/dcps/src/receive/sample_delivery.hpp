#pragma once

// Turning what a reliable reader releases into the items of a local reader's
// sample channel.

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "trellic/dcps/slots/user_sample.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// At least the 4-octet encapsulation header, with an identifier of CDR,
// PL_CDR, CDR2, D_CDR2 (appendable) or PL_CDR2 (mutable), in either byte
// order: 0, 1, 2, 3, 6, 7, 8, 9, 10, 11. The option octets are not examined.
bool is_accepted_encapsulation(std::span<const std::uint8_t> serialized);

// A disposed or unregistered change gives a lifecycle sample keyed by its key
// hash, else by the first 16 octets of its payload (zero-filled). An alive
// change with an accepted encapsulation gives a data sample: the payload
// without its header and without the padding octets that the header's
// options announce, the writer and the strength recorded for it (0 when
// none). Any other change gives nothing. A data sample reuses the payload
// buffer of recycled (a sample its consumer handed back) when given.
std::optional<UserSample> delivered_to_user_sample(
    const trellic_rtps::reliable_reader::DeliveredSample& sample,
    const std::map<trellic_rtps::wire_types::Guid, std::int32_t>& writer_strengths,
    std::optional<UserSample> recycled = std::nullopt);

}  // namespace trellic_dcps::runtime
