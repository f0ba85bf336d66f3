#pragma once

#include <string>

namespace trellic_chaos {

// An error number as the tool prints it: "Address already in use (os error 98)".
std::string os_error_text(int code);

}  // namespace trellic_chaos
