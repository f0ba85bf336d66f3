#pragma once

// A short list of 32-bit words that many threads read and that is replaced
// now and then. Readers take no lock and never wait for a replacement: the
// list is kept twice, and a replacement writes the copy that readers are
// not directed to, then directs them to it. A reader that a replacement
// overtook (it began on the copy that the next replacement then rewrote, a
// sequence count per copy tells) reads again on the copy now current; it
// reads again only as often as replacements finish meanwhile, so a writer
// stopped halfway (preempted by a reader at a higher priority on its core)
// holds no reader up. Replacements take turns under a mutex of their own.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace trellic_rtps::shared_words {

template <std::size_t N>
class SharedWords {
  struct Copy {
    std::atomic<std::uint32_t> sequence{0};  // odd while a replacement rewrites it
    std::atomic<std::uint32_t> count{0};
    std::array<std::atomic<std::uint32_t>, N> words{};
  };

 public:
  static constexpr std::size_t kCapacity = N;

  SharedWords() = default;
  SharedWords(const SharedWords&) = delete;
  SharedWords& operator=(const SharedWords&) = delete;

  // One replacement under way: it writes the copy readers are not reading
  // and directs them to it when it ends. Readers meanwhile read the list it
  // replaces. Replacements of one list take turns.
  class Replacement {
   public:
    explicit Replacement(SharedWords& list)
        : list_(list), hold_(list.replacing_), copy_(list.copies_[1 - list.current_.load(std::memory_order_relaxed)]) {
      // Odd while the copy is rewritten: a reader still on it from before
      // the last replacement reads again.
      copy_.sequence.fetch_add(1, std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_release);
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
      copy_.sequence.fetch_add(1, std::memory_order_release);
      list_.current_.store(list_.current_.load(std::memory_order_relaxed) ^ 1u, std::memory_order_release);
    }

    // The new list: the first N of words.
    void write(std::span<const std::uint32_t> words) {
      const std::size_t count = words.size() < N ? words.size() : N;
      for (std::size_t i = 0; i < count; ++i) copy_.words[i].store(words[i], std::memory_order_relaxed);
      copy_.count.store(static_cast<std::uint32_t>(count), std::memory_order_relaxed);
    }

   private:
    SharedWords& list_;
    std::lock_guard<std::mutex> hold_;
    Copy& copy_;
  };

  // Replaces the list with the first N of words; a list equal to the
  // current one is left as it is.
  void assign(std::span<const std::uint32_t> words) {
    {
      std::lock_guard<std::mutex> hold(replacing_);
      // Only replacements write, and they take turns: the current copy
      // holds still while this one is held.
      const Copy& now = copies_[current_.load(std::memory_order_relaxed)];
      const std::size_t count = words.size() < N ? words.size() : N;
      bool same = now.count.load(std::memory_order_relaxed) == count;
      for (std::size_t i = 0; same && i < count; ++i) same = now.words[i].load(std::memory_order_relaxed) == words[i];
      if (same) return;
    }
    Replacement replacement(*this);
    replacement.write(words);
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

  bool empty() const {
    return copies_[current_.load(std::memory_order_acquire)].count.load(std::memory_order_relaxed) == 0;
  }

 private:
  // Runs visit over the current copy until it has seen it without a
  // replacement rewriting it in between. The copy readers are directed to
  // is whole; finding it rewritten means a replacement finished since.
  template <typename Visit>
  void read(Visit&& visit) const {
    for (;;) {
      const Copy& copy = copies_[current_.load(std::memory_order_acquire)];
      const std::uint32_t before = copy.sequence.load(std::memory_order_acquire);
      if ((before & 1u) != 0) continue;
      std::uint32_t count = copy.count.load(std::memory_order_relaxed);
      if (count > N) count = N;
      visit(std::span<const std::atomic<std::uint32_t>>(copy.words.data(), count));
      std::atomic_thread_fence(std::memory_order_acquire);
      if (copy.sequence.load(std::memory_order_relaxed) == before) return;
    }
  }

  std::array<Copy, 2> copies_{};
  std::atomic<std::uint32_t> current_{0};  // the copy readers are directed to
  std::mutex replacing_;
};

}  // namespace trellic_rtps::shared_words
