#pragma once

// The locks of the runtime's components, and the one rule they follow.
//
// Every component of a runtime sits behind a lock of its own: the
// participants cache, SEDP, writer liveliness, the SPDP beacon, the maps of
// local writers and readers and of their topics, each writer and reader slot,
// the thread list, the TypeLookup server and client, the slots of the
// optional components (security stack, builtin sinks, ignore filter) and the
// installed security stack itself. A slot of an optional component is
// released before the component it holds is locked. The rule: a thread holds at most one of them at a
// time. Whatever a component produces under its lock is collected, the lock is
// released, and only then is the next component's lock taken or the datagrams
// sent. The locks that may be taken while one of these is held are leaves
// that take nothing further: a reader's sample channel (samples that a GAP
// releases enter it under the slot lock), the waiters' notify mutex, and the
// beacon's socket send.
//
// OrderedMutex and OrderedRwLock are the poisoning locks of
// trellic_foundation::sync with that rule checked: in a build without NDEBUG,
// taking one while the thread holds another stops the program with both
// names. Release builds carry no check.

#include <expected>
#include <utility>

#include "crates/foundation/src/sync.hpp"

namespace trellic_dcps::runtime {

using trellic_foundation::sync::Poisoned;

// Counts the runtime locks the calling thread holds (debug builds only).
class LockOrderToken {
 public:
  explicit LockOrderToken(const char* name);
  LockOrderToken(LockOrderToken&& other) noexcept;
  LockOrderToken(const LockOrderToken&) = delete;
  LockOrderToken& operator=(const LockOrderToken&) = delete;
  LockOrderToken& operator=(LockOrderToken&&) = delete;
  ~LockOrderToken();

 private:
#ifndef NDEBUG
  const char* name_;
  const char* outer_;
  bool holds_ = true;
#endif
};

template <typename T>
class OrderedMutex {
 public:
  class Guard {
   public:
    T& operator*() const { return *inner_; }
    T* operator->() const { return &*inner_; }

   private:
    friend class OrderedMutex;
    Guard(LockOrderToken token, typename trellic_foundation::sync::Mutex<T>::Guard inner)
        : token_(std::move(token)), inner_(std::move(inner)) {}
    // Declared first, so it is released after the lock.
    LockOrderToken token_;
    typename trellic_foundation::sync::Mutex<T>::Guard inner_;
  };

  template <typename... Args>
  explicit OrderedMutex(const char* name, Args&&... args)
      : name_(name), mutex_(std::in_place, std::forward<Args>(args)...) {}

  std::expected<Guard, Poisoned> lock() {
    LockOrderToken token(name_);
    auto inner = mutex_.lock();
    if (!inner) return std::unexpected(inner.error());
    return Guard(std::move(token), std::move(*inner));
  }
  Guard lock_ignoring_poison() {
    LockOrderToken token(name_);
    return Guard(std::move(token), mutex_.lock_ignoring_poison());
  }
  bool is_poisoned() const { return mutex_.is_poisoned(); }
  void poison() { mutex_.poison(); }

 private:
  const char* name_;
  trellic_foundation::sync::Mutex<T> mutex_;
};

template <typename T>
class OrderedRwLock {
  using Inner = trellic_foundation::sync::RwLock<T>;

 public:
  template <typename InnerGuard>
  class Guard {
   public:
    auto& operator*() const { return *inner_; }
    auto* operator->() const { return &*inner_; }

   private:
    friend class OrderedRwLock;
    Guard(LockOrderToken token, InnerGuard inner) : token_(std::move(token)), inner_(std::move(inner)) {}
    LockOrderToken token_;
    InnerGuard inner_;
  };
  using ReadGuard = Guard<typename Inner::ReadGuard>;
  using WriteGuard = Guard<typename Inner::WriteGuard>;

  explicit OrderedRwLock(const char* name) : name_(name) {}

  std::expected<ReadGuard, Poisoned> read() const {
    LockOrderToken token(name_);
    auto inner = lock_.read();
    if (!inner) return std::unexpected(inner.error());
    return ReadGuard(std::move(token), std::move(*inner));
  }
  std::expected<WriteGuard, Poisoned> write() {
    LockOrderToken token(name_);
    auto inner = lock_.write();
    if (!inner) return std::unexpected(inner.error());
    return WriteGuard(std::move(token), std::move(*inner));
  }
  void poison() { lock_.poison(); }

 private:
  const char* name_;
  Inner lock_;
};

}  // namespace trellic_dcps::runtime
