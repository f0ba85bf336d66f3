#pragma once

// Fixed-width loads and stores in a chosen byte order, for codecs that lay out
// their bytes themselves. Loads take a pointer to at least sizeof(T) bytes;
// bounds are the caller's job.

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <vector>

namespace trellic_foundation::endian {

template <std::integral T>
constexpr T byteswap_if(T value, bool little) {
  using U = std::make_unsigned_t<T>;
  U bits = static_cast<U>(value);
  const bool host_little = std::endian::native == std::endian::little;
  // One instruction: g++ 12 does not recognise an octet-by-octet loop as a swap.
  if (little != host_little) bits = std::byteswap(bits);
  return static_cast<T>(bits);
}

template <std::integral T>
T load(const std::uint8_t* bytes, bool little) {
  T raw;
  std::memcpy(&raw, bytes, sizeof(T));
  return byteswap_if(raw, little);
}

template <std::integral T>
T load_le(const std::uint8_t* bytes) {
  return load<T>(bytes, true);
}

template <std::integral T>
T load_be(const std::uint8_t* bytes) {
  return load<T>(bytes, false);
}

template <std::integral T>
void store(std::uint8_t* out, T value, bool little) {
  const T swapped = byteswap_if(value, little);
  std::memcpy(out, &swapped, sizeof(T));
}

template <std::integral T>
void append(std::vector<std::uint8_t>& out, T value, bool little) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  store(out.data() + at, value, little);
}

template <std::integral T>
void append_le(std::vector<std::uint8_t>& out, T value) {
  append(out, value, true);
}

template <std::integral T>
void append_be(std::vector<std::uint8_t>& out, T value) {
  append(out, value, false);
}

}  // namespace trellic_foundation::endian
