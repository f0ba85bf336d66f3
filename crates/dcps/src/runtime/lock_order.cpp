/*
 * In debug builds, checks that a thread holds at most one runtime lock at a time. Each token
 * records the lock its thread already held, stops the process if there was one, and restores it
 * when the holding token ends. In release builds the tokens do nothing.
 */
#include "trellic/dcps/runtime/lock_order.hpp"

#include <string>

#include "trellic/foundation/fatal.hpp"

namespace trellic_dcps::runtime {

#ifndef NDEBUG

namespace {

// The runtime lock the calling thread holds, if any.
thread_local const char* held_lock = nullptr;

}  // namespace

LockOrderToken::LockOrderToken(const char* name) : name_(name), outer_(held_lock) {
  if (outer_ != nullptr) {
    trellic_foundation::fatal(std::string("runtime lock order violated: ") + name + " taken while " + outer_ +
                              " is held");
  }
  held_lock = name;
}

// The moved-from token stops holding, so only one destructor restores the outer lock.
LockOrderToken::LockOrderToken(LockOrderToken&& other) noexcept
    : name_(other.name_), outer_(other.outer_), holds_(std::exchange(other.holds_, false)) {}

LockOrderToken::~LockOrderToken() {
  if (holds_) held_lock = outer_;
}

#else

LockOrderToken::LockOrderToken(const char*) {}
LockOrderToken::LockOrderToken(LockOrderToken&&) noexcept {}
LockOrderToken::~LockOrderToken() = default;

#endif

}  // namespace trellic_dcps::runtime
