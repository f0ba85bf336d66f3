#pragma once

// The safety class a crate declares with a marker line near the top of its
// src/lib.rs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace trellic_lint {

enum class Classification : std::uint8_t { Safe = 0, Standard = 1, Comfort = 2, Tooling = 3 };

namespace classification {

// The class named after the first "Safety classification: **" within the
// first 60 lines of `lib_rs`; nothing when there is no such marker or its
// token is not one of the four classes.
std::optional<Classification> parse_from_lib_rs(std::string_view lib_rs);

}  // namespace classification
}  // namespace trellic_lint
