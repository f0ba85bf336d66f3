/*
 * Turns the aes-gcm command's arguments into AesGcmOptions. It starts from the struct's defaults
 * and overwrites one field for each recognised option. parse walks the arguments in option-value
 * pairs and reads numbers through parse_decimal. It stops at the first bad option, returning a
 * message that starts with the command's prefix. suite_name gives the display text for the chosen
 * suite.
 */
#include "aes_gcm_options.hpp"

#include "trellic/foundation/checked.hpp"
#include "argument_text.hpp"

namespace trellic_perf::aes_gcm_options {

namespace ck = trellic_foundation::checked;

std::string_view suite_name(Suite suite) {
  // Any suite other than kAes256Gcm is reported under the 128-bit name.
  return suite == Suite::kAes256Gcm ? "AES-256-GCM" : "AES-128-GCM";
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  // Only one leading plus is dropped, so "++5" leaves "+5", which then fails the digit check
  // below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Each step is checked for overflow. For "18446744073709551616" the multiply reaches
    // 18446744073709551610, and adding 6 overflows, so the result is nullopt.
    // "18446744073709551615" still fits.
    auto shifted = ck::mul<std::uint64_t>(value, 10);
    if (!shifted) return std::nullopt;
    auto next = ck::add<std::uint64_t>(*shifted, static_cast<std::uint64_t>(c - '0'));
    if (!next) return std::nullopt;
    value = *next;
  }
  return value;
}

std::expected<AesGcmOptions, std::string> parse(std::span<const std::string_view> args) {
  constexpr std::string_view kPrefix = "trellic-perf aes-gcm: ";
  AesGcmOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Every option takes the next argument as its value, even an invalid one.
    const std::optional<std::string_view> value =
        i + 1 < args.size() ? std::optional<std::string_view>(args[i + 1]) : std::nullopt;
    if (arg == "--bytes") {
      auto bytes = value ? parse_decimal(*value) : std::nullopt;
      if (!bytes || *bytes == 0) return std::unexpected(std::string(kPrefix) + "--bytes requires a positive integer");
      options.total_bytes = *bytes;
    } else if (arg == "--block") {
      auto block = value ? parse_decimal(*value) : std::nullopt;
      // The range check comes before the cast to size_t, so the value cast is never larger than
      // 1048576.
      if (!block || *block < kMinBlock || *block > kMaxBlock) {
        return std::unexpected(std::string(kPrefix) + "--block must be 16..=1048576");
      }
      options.block_bytes = static_cast<std::size_t>(*block);
    } else if (arg == "--suite") {
      if (value == "128") {
        options.suite = Suite::kAes128Gcm;
      } else if (value == "256") {
        options.suite = Suite::kAes256Gcm;
      } else {
        return std::unexpected(std::string(kPrefix) + "--suite must be `128` or `256`");
      }
    } else {
      return std::unexpected(std::string(kPrefix) + "unknown arg `" + argument_text(arg) + "`");
    }
    // Skips the value just used. With "--bytes 64 extra", the loop next reads "extra" and reports
    // it as an unknown argument.
    ++i;
  }
  return options;
}

}  // namespace trellic_perf::aes_gcm_options
