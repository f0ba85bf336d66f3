#pragma once

// The error of the TypeLookup service. The receive path drops the message
// that caused it and goes on with the others.

namespace trellic_discovery::type_lookup {

enum class TypeLookupError {
  MalformedRequest,               // a request payload that is neither request kind
  MalformedReply,                 // a reply payload that is no getTypes reply
  ReplyEncodeFailed,              // a getTypes reply that cannot be encoded
  DependenciesReplyEncodeFailed,  // a getTypeDependencies reply that cannot be encoded
  ReplyDatagramEncodeFailed,      // the reply does not fit one DATA submessage
};

// A fixed text per error.
const char* error_text(TypeLookupError error);

}  // namespace trellic_discovery::type_lookup
