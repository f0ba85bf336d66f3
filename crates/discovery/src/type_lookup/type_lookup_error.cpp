/*
 * Gives each TypeLookupError a fixed text. A value outside the listed enumerators gets a generic
 * text.
 */
#include "trellic/discovery/type_lookup/type_lookup_error.hpp"

namespace trellic_discovery::type_lookup {

const char* error_text(TypeLookupError error) {
  switch (error) {
    case TypeLookupError::MalformedRequest: return "type_lookup request malformed";
    case TypeLookupError::MalformedReply: return "type_lookup reply malformed";
    case TypeLookupError::ReplyEncodeFailed: return "type_lookup reply encode failed";
    case TypeLookupError::DependenciesReplyEncodeFailed: return "type_lookup deps reply encode failed";
    case TypeLookupError::ReplyDatagramEncodeFailed: return "type_lookup reply datagram encode failed";
  }
  // Reached only by a value not among the listed enumerators, since the switch has no default.
  return "type_lookup error";
}

}  // namespace trellic_discovery::type_lookup
