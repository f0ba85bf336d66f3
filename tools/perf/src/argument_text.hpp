#pragma once

#include <string>
#include <string_view>

namespace trellic_perf {

// An argument as it may be echoed in a message: unchanged when it is valid
// UTF-8, otherwise with every byte outside ASCII written as \xNN so that the
// message stays valid text.
std::string argument_text(std::string_view argument);

}  // namespace trellic_perf
