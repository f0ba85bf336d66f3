/*
 * Tests the adapter between the Rust parser and the lints. facts_of walks a parsed tree and writes
 * one line for each thing a lint asks about: functions with their kind, unsafe keyword and
 * attributes, method and path calls, plain-named macros, trait objects, string values and unsafe
 * keywords. Positions here are the adapter's own, 0-based, with columns counted in characters.
 * Further tests cover file-level attributes, valid Rust the grammar rejects, parse-error messages
 * and the nesting limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/rust_syntax.hpp"
#include "syntax/rust_tree.hpp"

namespace {

using trellic_lint::syntax::Node;

// The adapter's start position, with 0-based line... printed as line:column; in "fn f" the name f
// is at column 3.
std::string at(Node node) {
  const auto position = node.start();
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

// Rebuilds a call path from its segments with "::" in between, with no leading separator.
std::string joined(const std::vector<Node>& segments) {
  std::string text;
  for (const auto& segment : segments) text += (text.empty() ? "" : "::") + std::string(segment.text());
  return text;
}

// One line per fact the lints rely on, in walk order.
std::vector<std::string> facts_of(std::string_view source) {
  // A failed parse is recorded here and yields no facts, so the case's comparison fails as well.
  const auto tree = trellic_lint::syntax::parse_rust(source);
  EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error().message);
  std::vector<std::string> facts;
  if (!tree) return facts;
  // The visitor returns true for every node, so the whole tree is visited; the second callback is
  // given a no-op.
  trellic_lint::syntax::walk(
      tree->root(),
      [&](Node node) {
        if (node.is("function_item")) {
          // is_free_function separates functions in modules and blocks (free) from those directly
          // in impl or trait bodies (method).
          std::string fact = "fn " + std::string(node.field("name").text()) + " " + at(node.field("name")) +
                             (trellic_lint::syntax::is_free_function(node) ? " free" : " method");
          // Only unsafe functions have the keyword, so the suffix appears just for them.
          if (const auto keyword = trellic_lint::syntax::unsafe_keyword(node)) fact += " unsafe@" + at(keyword);
          // Doc attributes are written as their text value; all other attributes as path(tokens).
          for (const auto& attribute : trellic_lint::syntax::item_attributes(node)) {
            if (attribute.is_doc()) {
              fact += " doc=[" + *attribute.string_value + "]";
            } else {
              fact += " attr=" + std::string(attribute.path) + "(" + std::string(attribute.tokens) + ")";
            }
          }
          facts.push_back(fact);
        } else if (node.is("call_expression")) {
          // Method calls are tried first, then path calls. A call whose callee is neither, such as
          // (g)(), falls through to other-call.
          if (const auto method = trellic_lint::syntax::method_call_name(node)) {
            facts.push_back("method " + std::string(method.text()) + " " + at(method));
          } else if (const auto segments = trellic_lint::syntax::path_call_segments(node)) {
            facts.push_back("path-call " + joined(*segments) + " " + at(node));
          } else {
            facts.push_back("other-call " + at(node));
          }
        } else if (node.is("macro_invocation")) {
          // Only a macro named by a single identifier gets a name; std::panic! is written as
          // path-macro at the invocation's start.
          const auto name = trellic_lint::syntax::single_identifier_macro(node);
          facts.push_back(name ? "macro " + std::string(name.text()) + " " + at(name) : "path-macro " + at(node));
        } else if (trellic_lint::syntax::is_trait_object(node)) {
          facts.push_back("trait-object " + at(node));
        } else if (node.is("string_literal") || node.is("raw_string_literal")) {
          // Byte strings give no value, so b"x" is written as not-a-string.
          const auto value = trellic_lint::syntax::string_literal_value(node);
          facts.push_back(value ? "string [" + *value + "]" : "not-a-string " + at(node));
        } else if (node.is("unsafe_block") || node.is("impl_item")) {
          // impl_item matches every impl, but only unsafe ones produce a fact.
          if (const auto keyword = trellic_lint::syntax::unsafe_keyword(node)) facts.push_back("unsafe " + at(keyword));
        }
        return true;
      },
      [](Node) {});
  return facts;
}

struct AdapterCase {
  const char* what;
  const char* source;
  std::vector<std::string> facts;
};

// Columns count characters. In the unsafe-block case, the string's characters are several bytes
// each, yet unsafe is at 1:24 because each of them counts as one column. The #[doc] string is
// visited before its function, so its string fact comes first.
TEST(SyntaxAdapter, TurnsSnippetsIntoTheFactsTheLintsUse) {
  const AdapterCase cases[] = {
      {"doc comments and attributes attach to the function that follows, inner ones from its body too",
       "/// one\n/** two */\n#[doc = \"th\\tree\"]\n#[cfg(all(test, unix))]\n// plain\nfn f() {\n    //! four\n}\n",
       {"string [th\tree]", "fn f 6:3 free doc=[ one] doc=[ two ] doc=[th\tree] attr=cfg(all(test, unix)) doc=[ four]"}},
      {"a statement between attributes and a function detaches them",
       "#[test]\nstruct S;\nfn g() {}\n",
       {"fn g 3:3 free"}},
      {"free functions in modules and blocks; methods in impl and trait bodies",
       "mod m { fn a() { fn b() {} } }\nimpl S { unsafe fn c(&self) { fn d() {} } }\ntrait T { fn e() {} }\n",
       {"fn a 1:11 free", "fn b 1:20 free", "fn c 2:19 method unsafe@2:9", "fn d 2:33 free", "fn e 3:13 method"}},
      {"method calls, with turbofish, and path calls with generics and qualified self left out",
       "fn f() {\n  a.b().unwrap();\n  x.collect::<Vec<u8>>();\n  std::vec::Vec::<u8>::with_capacity(1);\n"
       "  <Vec<u8>>::new();\n  <T as Default>::default();\n  ::std::sync::Arc::new(1);\n  (g)();\n  new();\n}\n",
       {"fn f 1:3 free", "method unwrap 2:8", "method b 2:4", "method collect 3:4",
        "path-call std::vec::Vec::with_capacity 4:2", "path-call new 5:2", "path-call Default::default 6:2",
        "path-call std::sync::Arc::new 7:2", "other-call 8:2", "path-call new 9:2"}},
      {"macros are named only by a plain identifier and their tokens stay unseen",
       "fn f() { vec![x.unwrap()]; std::panic!(\"a\"); }\n",
       {"fn f 1:3 free", "macro vec 1:9", "path-macro 1:27"}},
      {"trait objects: dyn, bounds joined by +, nested ones; impl Trait and plain paths are none",
       "fn f(a: &dyn Fn(&dyn Any), b: Box<dyn Error + Send + Sync>, c: Box<A + B>, d: impl Iterator + Send, e: Box<A>) {}\n",
       {"fn f 1:3 free", "trait-object 1:9", "trait-object 1:17", "trait-object 1:34", "trait-object 1:67"}},
      {"string literal values: escapes resolved, raw strings verbatim, byte strings are no strings",
       "const A: &str = \"a\\x41\\u{e4}\\\n   b\";\nconst B: &str = r#\"q\"\\n\"#;\nconst C: &[u8] = b\"x\";\n",
       {"string [aA\xC3\xA4" "b]", "string [q\"\\n]", "not-a-string 4:17"}},
      {"unsafe blocks and impls, and columns that count characters, not bytes",
       "fn f() { let s = \"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"; unsafe { s.len() }; }\nunsafe impl Send for S {}\n",
       {"fn f 1:3 free", "string [\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80]", "unsafe 1:24", "method len 1:35", "unsafe 2:0"}},
      {"a byte-order mark is no character of the first line",
       "\xEF\xBB\xBF" "fn f() { unsafe {} }\n", {"fn f 1:3 free", "unsafe 1:9"}},
      {"a shebang line", "#!/usr/bin/env run\nfn f() {}\n", {"fn f 2:3 free"}},
  };
  // Each case's description is attached to its failure message.
  for (const auto& c : cases) EXPECT_EQ(facts_of(c.source), c.facts) << c.what;
}

// The cases hold valid Rust the grammar rejects: try!, &raw used as a variable, and ~ and $ in
// macro rules. The expected facts show that the file's own text and positions come through, and
// that string contents are kept as written.
TEST(SyntaxAdapter, ReadsValidRustTheGrammarRejectsWithTheFilesOwnTextAndPositions) {
  const AdapterCase cases[] = {
      {"try! of the 2015 edition, and a variable named raw behind &; text in strings stays as written",
       "fn f() {\n    let v = try!(g(&raw));\n    h(&raw const x, &raw, \"try! ~$\");\n}\n",
       {"fn f 1:3 free", "macro try 2:12", "path-call h 3:4", "string [try! ~$]"}},
      {"~ and a lone $ in macro rules",
       "macro_rules! m {\n    ($a:tt ~ $b:tt) => {};\n    ([$]) => { $crate::x() };\n}\nfn g() { unsafe {} }\n",
       {"fn g 5:3 free", "unsafe 5:9"}},
      {"a unit struct with a where clause",
       "struct S\nwhere\n    u8: Copy;\nfn g() { x.unwrap(); }\n",
       {"fn g 4:3 free", "method unwrap 4:11"}},
      {"attributes on the fields of a struct pattern",
       "fn f(t: T) {\n    match t {\n        crate::L {\n            #[cfg(a)]\n            inner: x,\n"
       "            #[cfg(not(a))]\n            inner: x,\n            ..\n        } => x.unwrap(),\n    }\n}\n",
       {"fn f 1:3 free", "method unwrap 9:15"}},
  };
  // A struct pattern with attributes on its fields still yields the unwrap in the match arm.
  for (const auto& c : cases) EXPECT_EQ(facts_of(c.source), c.facts) << c.what;
}

TEST(SyntaxAdapter, FileAttributesAreTheLeadingInnerOnes) {
  // An inner attribute placed after an item does not count, so only the leading doc and cfg are
  // file attributes.
  const auto tree = trellic_lint::syntax::parse_rust("//! doc\n#![cfg(test)]\nfn f() {}\n#![allow(x)]\n");
  ASSERT_TRUE(tree.has_value());
  const auto attributes = trellic_lint::syntax::file_attributes(tree->root());
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_TRUE(attributes[0].is_doc());
  EXPECT_TRUE(attributes[1].is_named("cfg"));
  // tokens holds what is inside the parentheses, without the attribute's name.
  EXPECT_EQ(attributes[1].tokens, "test");
}

TEST(SyntaxAdapter, ParseErrorsGiveAMessageAndTheFirstErrorPosition) {
  struct ErrorCase {
    const char* source;
    std::string message;
    trellic_lint::syntax::Position position;
  };
  const ErrorCase cases[] = {
      {"fn ok() {}\n\xC3\xA4\xC3\xA4 fn e( {\n", "unexpected `\xC3\xA4\xC3\xA4`", {2, 0}},
      {"fn f() { let x = 1 }\n", "expected `;`", {1, 18}},
      {"struct S { a: u8,\n", "expected `}`", {1, 17}},
      // Where the rewritten text fails too, the error is the file's own.
      {"fn f() {\n    try!(x)\n    let y = 1\n}\n", "unexpected `try`", {2, 4}},
  };
  // The parse must fail, and both the message and the position must match exactly.
  for (const auto& c : cases) {
    const auto tree = trellic_lint::syntax::parse_rust(c.source);
    ASSERT_FALSE(tree.has_value()) << c.source;
    EXPECT_EQ(tree.error().message, c.message) << c.source;
    EXPECT_EQ(tree.error().position, c.position) << c.source;
  }
}

TEST(SyntaxAdapter, RefusesNestingTheParserOrTheLintsCannotAfford) {
  // Deep but parseable: refused after parsing, at the first node too deep.
  const std::string deep = "fn f() {\n    let x = " + std::string(3000, '(') + "1" + std::string(3000, ')') + ";\n}\n";
  const auto nested = trellic_lint::syntax::parse_rust(deep);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message, "nesting deeper than 2048 levels");
  EXPECT_EQ(nested.error().position.line, 2u);

  // So many unclosed prefix operators that the parser library itself breaks:
  // refused without harm to this process.
  const std::string broken = "fn f() { let x = " + std::string(70000, '-') + "\n";
  const auto refused = trellic_lint::syntax::parse_rust(broken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "the parser cannot read this file: nesting too deep");
  EXPECT_EQ(refused.error().position, (trellic_lint::syntax::Position{1, 0}));

  // A large ordinary file is parsed as usual.
  std::string many;
  // 4000 small functions are wide but shallow, so neither limit applies.
  for (int i = 0; i < 4000; ++i) many += "fn f" + std::to_string(i) + "() { g(); }\n";
  EXPECT_TRUE(trellic_lint::syntax::parse_rust(many).has_value());
}

}  // namespace
