#pragma once

// A heap-held value with value semantics: copying copies the value deeply and
// equality compares the values. Lets a recursive type own its children.

#include <memory>
#include <type_traits>
#include <utility>

namespace trellic_types {

template <typename T>
class Indirect {
 public:
  Indirect() : value_(std::make_unique<T>()) {}
  // Implicit, so that anything a T can be made from can stand for an Indirect<T>.
  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Indirect> && std::is_constructible_v<T, U &&>)
  Indirect(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT
  Indirect(const Indirect& other) : value_(std::make_unique<T>(*other.value_)) {}
  // Moves copy the pointer; the moved-from holder must not be used again.
  Indirect(Indirect&&) noexcept = default;
  Indirect& operator=(const Indirect& other) {
    if (this != &other) value_ = std::make_unique<T>(*other.value_);
    return *this;
  }
  Indirect& operator=(Indirect&&) noexcept = default;
  ~Indirect() = default;

  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }

  friend bool operator==(const Indirect& a, const Indirect& b) { return *a.value_ == *b.value_; }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace trellic_types
