#pragma once

// Reads a whole source file as UTF-8 text.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace trellic_lint {

// Source files larger than this are refused rather than held in memory.
inline constexpr std::size_t kSourceFileBudget = std::size_t{32} << 20;

// The file's text, or the reason it cannot be had: a system error, a size
// above the budget, or content that is not UTF-8.
std::expected<std::string, std::string> read_source_file(const std::filesystem::path& path);

}  // namespace trellic_lint
