#pragma once

// What a sample's inline QoS says about its instance: whether the sample
// disposes or unregisters it (status info), and its key hash. The same for a
// DATA and for a sample sent in fragments, whose first DATA_FRAG carries it.

#include <optional>

#include "trellic/rtps/endpoints/history_cache.hpp"
#include "trellic/rtps/wire/parameter_list.hpp"

namespace trellic_rtps::sample_lifecycle {

using history_cache::ChangeKind;
using history_cache::KeyHash;

struct SampleLifecycle {
  ChangeKind kind = ChangeKind::Alive;
  std::optional<KeyHash> key_hash;

  friend bool operator==(const SampleLifecycle&, const SampleLifecycle&) = default;
};

// Status info counts only on a submessage that carries the key flag (the
// sample is a key, not data); a key hash of any other length than 16 octets
// is none.
SampleLifecycle lifecycle_of(const std::optional<parameter_list::ParameterList>& inline_qos, bool key_flag);

}  // namespace trellic_rtps::sample_lifecycle
