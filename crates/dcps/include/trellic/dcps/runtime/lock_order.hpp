#pragma once

// The locks of the runtime's components, with their one rule checked: a
// thread holds at most one of them at a time. The rule, and the leaf locks
// that may be taken under one of them, are written where the locks are
// declared (src/runtime/runtime_core.hpp).
//
// OrderedMutex and OrderedRwLock are the poisoning locks of
// trellic_foundation::sync with that rule checked: in a build without NDEBUG,
// taking one while the thread holds another stops the program with both
// names. Release builds carry no check.

#include <expected>
#include <utility>

#include "trellic/foundation/sync.hpp"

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
