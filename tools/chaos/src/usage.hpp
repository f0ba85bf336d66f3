#pragma once

#include <string_view>

namespace trellic_chaos {

extern const std::string_view kUsage;

// "error: MESSAGE" on standard error and the usage on standard output;
// returns the usage-error status 2.
int usage_error(std::string_view message);

}  // namespace trellic_chaos
