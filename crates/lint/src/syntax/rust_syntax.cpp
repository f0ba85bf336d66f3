/*
 * Answers the lints' questions about Rust syntax from the grammar's tree. Attributes come from
 * attribute items and doc comments alike. Outer ones are found by walking back over an item's
 * previous siblings, and inner ones by walking forward over a container's first children. Doc
 * comments become doc = "text" name-value attributes. String values are decoded by unescape and
 * decode_hex, and call and type questions are answered from node kinds and fields.
 */
#include "syntax/rust_syntax.hpp"

#include <algorithm>
#include <cstdint>

#include "trellic/foundation/utf8.hpp"

namespace trellic_lint::syntax {
namespace {

bool is_comment(Node node) { return node.is("line_comment") || node.is("block_comment"); }

// The text of a doc comment with the given marker kind, as its attribute
// value: without the comment's delimiters and the line end.
std::optional<std::string> doc_comment_text(Node comment, std::string_view marker_kind) {
  // A comment without the requested marker yields nothing, whether it is a plain comment or a doc
  // comment of the other kind. One that has the marker but no doc field is an empty doc comment.
  if (comment.child_of_kind(marker_kind).is_null()) return std::nullopt;
  const Node doc = comment.field("doc");
  if (doc.is_null()) return std::string();
  std::string_view text = doc.text();
  if (comment.is("line_comment")) {
    // A line comment's doc text carries its line end; a trailing \n is removed first, then a \r
    // before it, so \r\n goes too.
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  return std::string(text);
}

Attribute doc_attribute(Node comment, std::string text) {
  Attribute attribute;
  attribute.node = comment;
  attribute.single_identifier = true;
  attribute.path = "doc";
  attribute.form = AttributeForm::NameValue;
  attribute.string_value = std::move(text);
  return attribute;
}

// attribute_item or inner_attribute_item -> Attribute.
std::optional<Attribute> read_attribute(Node item) {
  const Node attribute = item.child_of_kind("attribute");
  if (attribute.is_null()) return std::nullopt;
  // The attribute's first named child is its path, for example the identifier `cfg` in #[cfg(x)];
  // any other path kind leaves single_identifier false.
  const Node path = attribute.first_named_child();
  if (path.is_null()) return std::nullopt;
  Attribute result;
  result.node = attribute;
  result.path = path.text();
  result.single_identifier = path.is("identifier");
  if (const Node value = attribute.field("value"); !value.is_null()) {
    result.form = AttributeForm::NameValue;
    // A value that is not a string literal, such as `= 5`, leaves string_value empty, so is_doc is
    // false.
    result.string_value = string_literal_value(value);
  } else if (const Node arguments = attribute.field("arguments"); !arguments.is_null()) {
    result.form = AttributeForm::List;
    std::string_view tokens = arguments.text();
    // Cuts the first and last bytes, the delimiters: `(a, b)` gives `a, b`.
    if (tokens.size() >= 2) tokens = tokens.substr(1, tokens.size() - 2);
    result.tokens = tokens;
  }
  return result;
}

// The inner attributes and inner doc comments among the first children of a
// file, block or declaration list, up to the first other node.
std::vector<Attribute> leading_inner_attributes(Node container) {
  std::vector<Attribute> attributes;
  if (container.is_null()) return attributes;
  for (std::uint32_t i = 0; i < container.child_count(); ++i) {
    const Node child = container.child(i);
    if (!child.is_named()) continue;  // the opening brace
    if (child.is("inner_attribute_item")) {
      if (auto attribute = read_attribute(child)) attributes.push_back(std::move(*attribute));
    } else if (is_comment(child)) {
      if (auto text = doc_comment_text(child, "inner_doc_comment_marker")) {
        attributes.push_back(doc_attribute(child, std::move(*text)));
      }
    } else {
      // Plain comments are passed over, but the first node that is neither an inner attribute nor
      // a comment ends the leading run, so attributes after it are not collected.
      break;
    }
  }
  return attributes;
}

std::uint32_t decode_hex(std::string_view digits, bool& ok) {
  std::uint32_t value = 0;
  // ok is only ever set to false, so the caller must set it to true beforehand. No digits, or more
  // than six, fail. For example, `1F600` gives 0x1F600.
  if (digits.empty() || digits.size() > 6) ok = false;
  for (const char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
    else ok = false;
  }
  return value;
}

// The body of a "..." literal with its escapes resolved; nothing when an
// escape is malformed.
std::optional<std::string> unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      out += body[i];
      continue;
    }
    // A backslash as the last byte is malformed.
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '0': out += '\0'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x': {
        // i + 2 < size ensures two characters follow the 'x'. Values above 0x7F are refused, so
        // `\x41` gives 'A' and `\x80` fails.
        bool ok = i + 2 < body.size();
        const std::uint32_t value = ok ? decode_hex(body.substr(i + 1, 2), ok) : 0;
        if (!ok || value > 0x7F) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
        break;
      }
      case 'u': {
        const std::size_t close = body.find('}', i);
        if (i + 1 >= body.size() || body[i + 1] != '{' || close == std::string_view::npos) return std::nullopt;
        std::string digits;
        for (const char c : body.substr(i + 2, close - i - 2)) {
          if (c != '_') digits += c;
        }
        bool ok = true;
        const std::uint32_t code = decode_hex(digits, ok);
        // Surrogates and values past 0x10FFFF are not scalar values, so the whole literal is
        // malformed.
        if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        trellic_foundation::utf8::append_scalar(out, static_cast<char32_t>(code));
        // i stops on the '}', and the loop's ++i steps past it.
        i = close;
        break;
      }
      case '\r':
      case '\n': {
        // A line continuation: the line end and the white space after it vanish.
        while (i + 1 < body.size() && (body[i + 1] == ' ' || body[i + 1] == '\t' || body[i + 1] == '\n' ||
                                       body[i + 1] == '\r')) {
          ++i;
        }
        break;
      }
      default:
        // Any other escape letter, such as `\q`, makes the whole literal yield nothing.
        return std::nullopt;
    }
  }
  return out;
}

// Appends the identifiers of a path in expression position.
bool append_path_segments(Node path, std::vector<Node>& segments) {
  const std::string_view kind = path.kind();
  if (kind == "identifier" || kind == "self" || kind == "super" || kind == "crate" || kind == "metavariable" ||
      kind == "type_identifier") {
    segments.push_back(path);
    return true;
  }
  if (kind == "scoped_identifier" || kind == "scoped_type_identifier") {
    // The prefix is handled first so segments come out in source order: a::b::c gives a, b, c. A
    // missing prefix, as in ::c, adds nothing before c.
    if (const Node prefix = path.field("path"); !prefix.is_null() && !append_path_segments(prefix, segments)) {
      return false;
    }
    const Node name = path.field("name");
    if (name.is_null()) return false;
    segments.push_back(name);
    return true;
  }
  if (kind == "generic_type" || kind == "generic_type_with_turbofish") {
    const Node type = path.field("type");
    // Following only the type field drops the generic arguments, so Vec::<u8> yields Vec.
    return !type.is_null() && append_path_segments(type, segments);
  }
  if (kind == "bracketed_type") {
    // <T>::f has no segment before f; <T as Trait>::f has the trait's.
    const Node inner = path.first_named_child();
    if (inner.is("qualified_type")) {
      const Node alias = inner.field("alias");
      return !alias.is_null() && append_path_segments(alias, segments);
    }
    return true;
  }
  // Any other callee kind, such as a closure or a parenthesised expression, is not a path.
  return false;
}

}  // namespace

std::vector<Attribute> outer_attributes(Node item) {
  std::vector<Attribute> attributes;
  // Plain comments are passed over, so a plain comment between two attributes does not end the
  // walk.
  for (Node sibling = item.previous_sibling(); !sibling.is_null(); sibling = sibling.previous_sibling()) {
    if (sibling.is("attribute_item")) {
      if (auto attribute = read_attribute(sibling)) attributes.push_back(std::move(*attribute));
    } else if (is_comment(sibling)) {
      if (auto text = doc_comment_text(sibling, "outer_doc_comment_marker")) {
        attributes.push_back(doc_attribute(sibling, std::move(*text)));
      }
    } else {
      break;
    }
  }
  // The attributes were collected nearest first while walking back; reversing puts them in source
  // order.
  std::reverse(attributes.begin(), attributes.end());
  return attributes;
}

std::vector<Attribute> item_attributes(Node item) {
  std::vector<Attribute> attributes = outer_attributes(item);
  // Only functions and inline modules have a body whose leading inner attributes count; for `mod
  // m;` the body field is null and adds none.
  if (item.is("function_item") || item.is("mod_item")) {
    auto inner = leading_inner_attributes(item.field("body"));
    std::move(inner.begin(), inner.end(), std::back_inserter(attributes));
  }
  return attributes;
}

std::vector<Attribute> file_attributes(Node source_file) { return leading_inner_attributes(source_file); }

bool is_free_function(Node function_item) {
  if (!function_item.is("function_item")) return false;
  const Node parent = function_item.parent();
  // Inside a declaration list, only an impl or trait owner makes the function a method. Any other
  // parent, such as a block or the file, makes it free.
  if (!parent.is("declaration_list")) return true;
  const Node owner = parent.parent();
  return !owner.is("impl_item") && !owner.is("trait_item");
}

Node unsafe_keyword(Node node) {
  // An unsafe block or impl has the keyword as a direct child; a function has it inside
  // function_modifiers.
  if (node.is("unsafe_block") || node.is("impl_item")) return node.child_of_kind("unsafe");
  if (node.is("function_item")) {
    const Node modifiers = node.child_of_kind("function_modifiers");
    return modifiers.is_null() ? Node() : modifiers.child_of_kind("unsafe");
  }
  return {};
}

Node method_call_name(Node call_expression) {
  Node callee = call_expression.field("function");
  // A turbofish wraps the callee in generic_function, and unwrapping it makes x.f::<T>() answer
  // like x.f().
  if (callee.is("generic_function")) callee = callee.field("function");
  if (!callee.is("field_expression")) return {};
  const Node name = callee.field("field");
  // A numeric field, as in t.0(...), is not a field_identifier and gives a null node.
  return name.is("field_identifier") ? name : Node();
}

std::optional<std::vector<Node>> path_call_segments(Node call_expression) {
  Node callee = call_expression.field("function");
  if (callee.is("generic_function")) callee = callee.field("function");
  // A method call's callee is a field_expression, not a path.
  if (callee.is_null() || callee.is("field_expression")) return std::nullopt;
  std::vector<Node> segments;
  if (!append_path_segments(callee, segments)) return std::nullopt;
  return segments;
}

Position expression_start(Node expression) {
  Node carrier = expression;
  // A statement's attributes are written before the statement and belong to
  // its expression.
  if (const Node statement = expression.parent(); statement.is("expression_statement") &&
                                                  statement.child(0) == expression) {
    carrier = statement;
  }
  Node first = expression;
  // For `#[a] #[b] f();` the walk back from the statement passes both attribute items and returns
  // the start of `#[a]`.
  for (Node sibling = carrier.previous_sibling(); sibling.is("attribute_item"); sibling = sibling.previous_sibling()) {
    first = sibling;
  }
  return first.start();
}

Node single_identifier_macro(Node macro_invocation) {
  const Node name = macro_invocation.field("macro");
  // A scoped macro path such as std::println is not an identifier node and yields null.
  return name.is("identifier") ? name : Node();
}

bool is_trait_object(Node type) {
  if (!type.is("dynamic_type") && !type.is("bounded_type")) return false;
  // Within a chain of bounds only the outermost is the trait object.
  if (type.parent().is("bounded_type")) return false;
  if (type.is("dynamic_type")) return true;
  Node first = type.first_named_child();
  while (first.is("bounded_type")) first = first.first_named_child();
  return !first.is("abstract_type");
}

std::optional<std::string> string_literal_value(Node literal) {
  const std::string_view text = literal.text();
  if (literal.is("string_literal")) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    // The body between the quotes goes through unescape, so one malformed escape makes the whole
    // value empty.
    return unescape(text.substr(1, text.size() - 2));
  }
  if (literal.is("raw_string_literal")) {
    if (!text.starts_with('r')) return std::nullopt;
    const std::size_t open = text.find('"');
    const std::size_t close = text.rfind('"');
    // A raw string takes everything between its first and last quote with no escape processing:
    // r#"a"b"# gives a"b.
    if (open == std::string_view::npos || close <= open) return std::nullopt;
    return std::string(text.substr(open + 1, close - open - 1));
  }
  return std::nullopt;
}

}  // namespace trellic_lint::syntax
