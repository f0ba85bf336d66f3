#pragma once

// Structured events that the runtime reports to a pluggable receiver.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trellic_foundation::observability {

class Event {
 public:
  // name: static dotted lower-case text, for example "user_writer.created".
  Event(const char* name, std::uint8_t code_a, std::uint8_t code_b)
      : name_(name), code_a_(code_a), code_b_(code_b) {}

  // Appends (key, copy of value); keys may repeat and order is kept.
  Event with_attr(const char* key, std::string_view value) &&;

  const char* name() const { return name_; }
  std::uint8_t code_a() const { return code_a_; }
  std::uint8_t code_b() const { return code_b_; }
  const std::vector<std::pair<const char*, std::string>>& attributes() const { return attributes_; }

 private:
  std::vector<std::pair<const char*, std::string>> attributes_;
  const char* name_;
  std::uint8_t code_a_;
  std::uint8_t code_b_;
};

// Receiver of events. May be called from several threads at once.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void record(const Event& event) = 0;
  // Pushes out whatever a buffering sink holds. Nothing in the system calls it.
  virtual void flush() = 0;
};

// Discards every event.
class NullSink final : public Sink {
 public:
  void record(const Event&) override {}
  void flush() override {}
};

std::shared_ptr<Sink> null_sink();

}  // namespace trellic_foundation::observability
