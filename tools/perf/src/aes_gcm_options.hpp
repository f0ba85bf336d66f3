#pragma once

// The options of the aes-gcm command.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trellic_perf::aes_gcm_options {

enum class Suite { kAes128Gcm, kAes256Gcm };

struct AesGcmOptions {
  std::uint64_t total_bytes = 104'857'600;  // 100 MiB
  std::size_t block_bytes = 1024;
  Suite suite = Suite::kAes128Gcm;
};

inline constexpr std::size_t kMinBlock = 16;
inline constexpr std::size_t kMaxBlock = 1'048'576;

// "AES-128-GCM" or "AES-256-GCM".
std::string_view suite_name(Suite suite);

// ASCII digits, optionally after one "+", that fit in 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

// Options in any order, the last of a repeated option counting; the first
// invalid one gives its complete error message.
std::expected<AesGcmOptions, std::string> parse(std::span<const std::string_view> args);

}  // namespace trellic_perf::aes_gcm_options
