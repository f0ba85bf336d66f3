#pragma once

#include <expected>
#include <span>
#include <string>

#include "tc.hpp"

namespace trellic_chaos {

struct TcApplyOptions {
  std::string interface;
  tc::TcConfig config;
};

// The tc-apply flags, read in flag-value pairs; the error is the usage message.
std::expected<TcApplyOptions, std::string> parse_tc_apply(std::span<const std::string> args);

}  // namespace trellic_chaos
