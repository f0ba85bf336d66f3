#pragma once

#include <span>
#include <string_view>

namespace trellic_perf {

// Measures AES-GCM sealing and opening throughput; args are the command's
// options. Returns the exit status.
int cmd_aes_gcm(std::span<const std::string_view> args);

}  // namespace trellic_perf
