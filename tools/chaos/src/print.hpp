#pragma once

#include <cstdio>
#include <string_view>

namespace trellic_chaos {

// Writes text as it is, NUL bytes included (another program's output may
// hold them).
inline void print_text(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace trellic_chaos
