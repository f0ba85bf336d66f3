#pragma once

// A short list of 32-bit words that many threads read and that is replaced
// now and then: readers take no lock and, when a replacement overlaps their
// read, read again (a sequence count, odd while a replacement is under way).
// Replacements take turns at the same count.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace trellic_rtps::shared_words {

template <std::size_t N>
class SharedWords {
 public:
  static constexpr std::size_t kCapacity = N;

  SharedWords() = default;
  SharedWords(const SharedWords&) = delete;
  SharedWords& operator=(const SharedWords&) = delete;

  // Replaces the list with the first N of words.
  void assign(std::span<const std::uint32_t> words) {
    std::uint32_t version = version_.load(std::memory_order_relaxed);
    do {
      while ((version & 1u) != 0) version = version_.load(std::memory_order_relaxed);
    } while (!version_.compare_exchange_weak(version, version + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed));
    std::atomic_thread_fence(std::memory_order_release);
    const std::size_t count = words.size() < N ? words.size() : N;
    for (std::size_t i = 0; i < count; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    count_.store(static_cast<std::uint32_t>(count), std::memory_order_relaxed);
    version_.store(version + 2, std::memory_order_release);
  }

  bool contains(std::uint32_t word) const {
    bool found = false;
    read([&](std::span<const std::atomic<std::uint32_t>> words) {
      found = false;
      for (const auto& held : words) {
        if (held.load(std::memory_order_relaxed) == word) {
          found = true;
          break;
        }
      }
    });
    return found;
  }

  // A consistent copy of the list into out; returns how many words it holds.
  std::size_t copy(std::array<std::uint32_t, N>& out) const {
    std::size_t count = 0;
    read([&](std::span<const std::atomic<std::uint32_t>> words) {
      count = words.size();
      for (std::size_t i = 0; i < count; ++i) out[i] = words[i].load(std::memory_order_relaxed);
    });
    return count;
  }

  bool empty() const { return count_.load(std::memory_order_relaxed) == 0; }

 private:
  // Runs visit over the words until it has seen them without a replacement
  // in between.
  template <typename Visit>
  void read(Visit&& visit) const {
    for (;;) {
      const std::uint32_t before = version_.load(std::memory_order_acquire);
      if ((before & 1u) != 0) continue;
      std::uint32_t count = count_.load(std::memory_order_relaxed);
      if (count > N) count = N;
      visit(std::span<const std::atomic<std::uint32_t>>(words_.data(), count));
      std::atomic_thread_fence(std::memory_order_acquire);
      if (version_.load(std::memory_order_relaxed) == before) return;
    }
  }

  std::atomic<std::uint32_t> version_{0};
  std::atomic<std::uint32_t> count_{0};
  std::array<std::atomic<std::uint32_t>, N> words_{};
};

}  // namespace trellic_rtps::shared_words
