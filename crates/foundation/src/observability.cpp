/*
 * Adds attributes to an event through chained calls on temporaries, and makes a shared NullSink.
 */
#include "trellic/foundation/observability.hpp"

namespace trellic_foundation::observability {

// Taken on an rvalue so calls chain; a repeated key or an empty value is appended as given.
Event Event::with_attr(const char* key, std::string_view value) && {
  attributes_.emplace_back(key, std::string(value));
  return std::move(*this);
}

std::shared_ptr<Sink> null_sink() { return std::make_shared<NullSink>(); }

}  // namespace trellic_foundation::observability
