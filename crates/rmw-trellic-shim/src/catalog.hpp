#pragma once

// The shim's JSON catalog: identity, domain, namespace and the configured
// topic overrides with their DDS names, written compactly on one line.

#include <string>
#include <string_view>

#include "shim_config.hpp"

namespace trellic_ros2_shim {

// Appends text as the inside of a JSON string: quote, backslash, tab, line
// feed and carriage return get their short escapes, other characters below
// U+0020 \u00XX; everything else, non-ASCII included, stays as it is.
void push_json_str(std::string& out, std::string_view text);

// The catalog object, without a line feed.
std::string render_catalog(const ShimConfig& config);

}  // namespace trellic_ros2_shim
