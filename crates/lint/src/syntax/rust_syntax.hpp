#pragma once

// What the lints ask of Rust syntax, read off the grammar's tree: attributes
// and doc comments attached to their item, free functions told from
// methods, method calls and path calls, macro names, trait-object types and
// literal values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/rust_tree.hpp"

namespace trellic_lint::syntax {

enum class AttributeForm { Path, List, NameValue };

// One attribute as the language sees it. A doc comment (line or block,
// outer or inner) is the name-value attribute doc = "its text".
struct Attribute {
  Node node;  // the attribute, or the doc comment it stands for
  // The path is one identifier: no leading ::, one segment, no generics.
  bool single_identifier = false;
  std::string_view path;  // the path as written
  AttributeForm form = AttributeForm::Path;
  std::string_view tokens;                  // list form: the tokens inside the delimiters
  std::optional<std::string> string_value;  // name-value form with a string literal: its value

  bool is_named(std::string_view name) const { return single_identifier && path == name; }
  // A doc attribute: doc = "string literal", the form of doc comments.
  bool is_doc() const { return is_named("doc") && form == AttributeForm::NameValue && string_value.has_value(); }
};

// The outer attributes of an item: the attributes and doc comments written
// before it, plain comments passed over.
std::vector<Attribute> outer_attributes(Node item);

// All attributes of an item: those written before it (attributes and doc
// comments, plain comments passed over), then the inner attributes and
// inner doc comments at the start of its body (a function's block, an
// inline module's contents).
std::vector<Attribute> item_attributes(Node item);

// The inner attributes and inner doc comments of a file.
std::vector<Attribute> file_attributes(Node source_file);

// A function item outside impl and trait bodies: in a file, a module or a
// block.
bool is_free_function(Node function_item);

// The `unsafe` keyword of an unsafe block, an unsafe impl or an unsafe
// function; a null node when the construct is not unsafe.
Node unsafe_keyword(Node node);

// The method name of a method-call expression (receiver.name(...), also
// with a turbofish); a null node for any other call.
Node method_call_name(Node call_expression);

// The identifiers of the path that a call expression calls (a::b::<T>::c(...)),
// in order, generic arguments left out; a qualified-self type in angle
// brackets is no segment. Nothing when the callee is not a path.
std::optional<std::vector<Node>> path_call_segments(Node call_expression);

// Where an expression starts: its first token, or the "#" of the first
// outer attribute written on it (#[a] f(), also as a statement).
Position expression_start(Node expression);

// The macro name of an invocation whose path is one identifier (no leading
// ::); a null node otherwise.
Node single_identifier_macro(Node macro_invocation);

// Whether a type node is a trait object: dyn Trait, or bounds joined by +
// that are not impl Trait. The node's start is the object's start.
bool is_trait_object(Node type);

// The value of a string literal ("..." or r#"..."#) with escapes resolved;
// nothing for other literals (byte strings among them).
std::optional<std::string> string_literal_value(Node literal);

}  // namespace trellic_lint::syntax
