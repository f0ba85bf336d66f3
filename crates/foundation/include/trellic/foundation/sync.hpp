#pragma once

// Locks that remember a failure of their holder.
//
// std::mutex does not poison. Components whose behaviour is defined for a
// lock whose holder failed use these wrappers: a guard that is destroyed while
// an exception unwinds through it marks the lock poisoned for good. Later
// lock() calls report the poisoning; lock_ignoring_poison() still hands the
// data out for paths that must make progress anyway (shutdown).

#include <exception>
#include <expected>
#include <mutex>
#include <shared_mutex>
#include <atomic>
#include <utility>

#include "trellic/foundation/spinning_mutex.hpp"

namespace trellic_foundation::sync {

struct Poisoned {};

namespace detail {

class PoisonFlag {
 public:
  bool is_set() const { return poisoned_.load(std::memory_order_acquire); }
  void set() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> poisoned_{false};
};

// Marks the flag when the guard dies during stack unwinding that began after
// the guard was made.
class UnwindWatch {
 public:
  explicit UnwindWatch(PoisonFlag* flag) : flag_(flag), exceptions_(std::uncaught_exceptions()) {}
  UnwindWatch(UnwindWatch&& other) noexcept
      : flag_(std::exchange(other.flag_, nullptr)), exceptions_(other.exceptions_) {}
  UnwindWatch(const UnwindWatch&) = delete;
  UnwindWatch& operator=(const UnwindWatch&) = delete;
  UnwindWatch& operator=(UnwindWatch&&) = delete;
  ~UnwindWatch() {
    if (flag_ != nullptr && std::uncaught_exceptions() > exceptions_) flag_->set();
  }

 private:
  PoisonFlag* flag_;
  int exceptions_;
};

}  // namespace detail

template <typename T>
class Mutex {
 public:
  class Guard {
   public:
    T& operator*() const { return *data_; }
    T* operator->() const { return data_; }

   private:
    friend class Mutex;
    Guard(std::unique_lock<SpinningMutex> lock, T* data, detail::PoisonFlag* flag)
        : lock_(std::move(lock)), watch_(flag), data_(data) {}
    // Members die in reverse order: the watch, declared after the lock, marks
    // the flag while the lock is still held, so no thread can take the lock
    // between the release and the mark and see half-updated data as healthy.
    std::unique_lock<SpinningMutex> lock_;
    detail::UnwindWatch watch_;
    T* data_;
  };

  Mutex() = default;
  template <typename... Args>
  explicit Mutex(std::in_place_t, Args&&... args) : data_(std::forward<Args>(args)...) {}
  explicit Mutex(T value) : data_(std::move(value)) {}

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // The guard, or Poisoned (the lock is not held then).
  std::expected<Guard, Poisoned> lock() {
    std::unique_lock<SpinningMutex> held(mutex_);
    if (flag_.is_set()) return std::unexpected(Poisoned{});
    return Guard(std::move(held), &data_, &flag_);
  }

  Guard lock_ignoring_poison() { return Guard(std::unique_lock<SpinningMutex>(mutex_), &data_, &flag_); }

  bool is_poisoned() const { return flag_.is_set(); }
  // For tests and for code that must reproduce a failed holder.
  void poison() { flag_.set(); }

 private:
  SpinningMutex mutex_;
  detail::PoisonFlag flag_;
  T data_{};
};

template <typename T>
class RwLock {
 public:
  class ReadGuard {
   public:
    const T& operator*() const { return *data_; }
    const T* operator->() const { return data_; }

   private:
    friend class RwLock;
    ReadGuard(std::shared_lock<std::shared_mutex> lock, const T* data)
        : lock_(std::move(lock)), data_(data) {}
    std::shared_lock<std::shared_mutex> lock_;
    const T* data_;
  };

  class WriteGuard {
   public:
    T& operator*() const { return *data_; }
    T* operator->() const { return data_; }

   private:
    friend class RwLock;
    WriteGuard(std::unique_lock<std::shared_mutex> lock, T* data, detail::PoisonFlag* flag)
        : lock_(std::move(lock)), watch_(flag), data_(data) {}
    // As in Mutex::Guard: the watch dies first, while the lock is held.
    std::unique_lock<std::shared_mutex> lock_;
    detail::UnwindWatch watch_;
    T* data_;
  };

  RwLock() = default;
  explicit RwLock(T value) : data_(std::move(value)) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  std::expected<ReadGuard, Poisoned> read() const {
    std::shared_lock<std::shared_mutex> held(mutex_);
    if (flag_.is_set()) return std::unexpected(Poisoned{});
    return ReadGuard(std::move(held), &data_);
  }

  std::expected<WriteGuard, Poisoned> write() {
    std::unique_lock<std::shared_mutex> held(mutex_);
    if (flag_.is_set()) return std::unexpected(Poisoned{});
    return WriteGuard(std::move(held), &data_, &flag_);
  }

  WriteGuard write_ignoring_poison() {
    return WriteGuard(std::unique_lock<std::shared_mutex>(mutex_), &data_, &flag_);
  }

  bool is_poisoned() const { return flag_.is_set(); }
  void poison() { flag_.set(); }

 private:
  mutable std::shared_mutex mutex_;
  detail::PoisonFlag flag_;
  T data_{};
};

}  // namespace trellic_foundation::sync
