/*
 * Checks JsonParser directly: its error texts, number and string handling, where parsing stops,
 * the nesting limit, and Val's get_u32/get_u64 readers. error_of and parse each wrap one
 * parse_value call. The first returns the error text or "<ok>"; the second returns the Val, or
 * Null when parsing failed, so later checks still have a value to run against.
 */
#include "state/json_parser.hpp"

#include <gtest/gtest.h>

#include <string>

using trellic_dashboard::state::JsonParser;
using trellic_dashboard::state::Val;

namespace {

std::string error_of(std::string_view input) {
  JsonParser parser(input);
  const auto value = parser.parse_value();
  return value ? std::string("<ok>") : value.error();
}

Val parse(std::string_view input) {
  JsonParser parser(input);
  auto value = parser.parse_value();
  EXPECT_TRUE(value.has_value()) << input << ": " << value.error();
  return value ? std::move(*value) : Val(Val::Null{});
}

// Each error names the first mismatch: a missing separator, a missing key string (so "{" and
// unquoted keys give "expected string"), a bad literal, or an unexpected byte with its hex value
// and byte offset. "[1,]" fails at ']' because no value may start there. Parsing stops after one
// value, so trailing text, even "x" after "true", is no error.
TEST(JsonParser, ReportsTheFirstErrorAsItsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected eof"},
      {" \t\r\n", "unexpected eof"},
      {"[", "unexpected eof"},
      {"[1", "expected ',' or ']'"},
      {"[1 x", "expected ',' or ']'"},
      {"[1,]", "unexpected byte 0x5d at 3"},
      {"{", "expected string"},
      {"{\"a\":1,", "expected string"},
      {"{a:1}", "expected string"},
      {"{\"a\" 1}", "expected ':'"},
      {"{\"a\"", "expected ':'"},
      {"{\"a\":1", "expected ',' or '}'"},
      {"{\"a\":1 ]", "expected ',' or '}'"},
      {"tru", "expected bool"},
      {"fals", "expected bool"},
      {"nul", "expected null"},
      {"+1", "unexpected byte 0x2b at 0"},
      {"x", "unexpected byte 0x78 at 0"},
      {"[\"\xC3\xBC\",x]", "unexpected byte 0x78 at 6"},  // positions count bytes
      {"\"abc", "unterminated string"},
      {"\"abc\\", "unterminated string"},
      {"truex", "<ok>"},
      {"[] trailing", "<ok>"},
  };
  for (const auto& [input, error] : cases) EXPECT_EQ(error_of(input), error) << input;
}

// Numbers keep the exact text the parser scanned and are not validated, so "1-2", "0.5.5", "-" and
// "007" are all accepted.
TEST(JsonParser, KeepsNumbersAsTheirSourceText) {
  for (const std::string text : {"-0", "1e3", "1-2", "0.5.5", "1e+5", "-", "007"}) {
    const std::string input = "[" + text + "]";
    JsonParser parser(input);
    const auto value = parser.parse_value();
    ASSERT_TRUE(value.has_value()) << text;
    const auto* number = value->as<Val::Arr>()->items.at(0).as<Val::Num>();
    ASSERT_NE(number, nullptr) << text;
    EXPECT_EQ(number->text, text);
  }
}

TEST(JsonParser, StringsKeepTheirCharactersAndOnlySimpleEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("a\nb")", "a\nb"},       {R"("\r\t")", "\r\t"},        {R"("\"\\\/")", "\"\\/"},
      {R"("\u0041")", "u0041"},    {R"("\b\f")", "bf"},          {"\"\xC3\xBC\"", "\xC3\xBC"},
      {"\"tab\there\"", "tab\there"},
  };
  for (const auto& [input, text] : cases) {
    JsonParser parser(input);
    const auto parsed = parser.parse_string();
    ASSERT_TRUE(parsed.has_value()) << input;
    EXPECT_EQ(*parsed, text);
    EXPECT_EQ(parser.pos(), input.size());
  }
}

// Two leading spaces plus the 26-byte object put pos() at 28, with "rest" left unread.
TEST(JsonParser, StopsRightAfterTheValue) {
  JsonParser parser("  {\"a\": [true, false, null]}  rest", 0);
  ASSERT_TRUE(parser.parse_value().has_value());
  EXPECT_EQ(parser.pos(), 28u);
}

// Brackets nested deeper than kMaxDepth give "nesting too deep". A run of '{' fails earlier, at
// the missing key, so objects are nested through one key each. kMaxDepth levels still parse; one
// more does not.
TEST(JsonParser, RefusesNestingBeyondItsLimitInsteadOfOverflowingTheStack) {
  EXPECT_EQ(error_of(std::string(100000, '[')), "nesting too deep");
  EXPECT_EQ(error_of(std::string(100000, '{')), "expected string");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(error_of(objects), "nesting too deep");

  const std::size_t limit = JsonParser::kMaxDepth;
  EXPECT_EQ(error_of(std::string(limit, '[') + std::string(limit, ']')), "<ok>");
  EXPECT_EQ(error_of(std::string(limit + 1, '[') + std::string(limit + 1, ']')), "nesting too deep");
}

// get_u32/get_u64 read the first member with the key. They accept only a digit-only number text
// that fits, so leading zeros pass. A sign, fraction, exponent, "-0", a string, overflow, a
// missing key or a non-object give nullopt.
TEST(JsonParserFields, UnsignedReadersTakeTheFirstMemberAndPlainDigitsOnly) {
  const Val object = parse(R"({"a":4294967295,"a":1,"b":4294967296,"c":-1,"d":5.0,"e":1e3,"f":"5",)"
                           R"("h":007,"i":-0,"j":18446744073709551615,"k":18446744073709551616,"l":"x"})");
  EXPECT_EQ(object.get_u32("a"), 4294967295u);
  EXPECT_EQ(object.get_u32("b"), std::nullopt);
  EXPECT_EQ(object.get_u64("b"), 4294967296u);
  for (const char* key : {"c", "d", "e", "f", "i", "l", "missing"}) EXPECT_EQ(object.get_u64(key), std::nullopt) << key;
  EXPECT_EQ(object.get_u32("h"), 7u);
  EXPECT_EQ(object.get_u64("j"), 18446744073709551615u);
  EXPECT_EQ(object.get_u64("k"), std::nullopt);
  EXPECT_EQ(parse("[1]").get_u32("a"), std::nullopt);
  // A plus sign can only follow a digit: "+7" is no value, "1+" is a number text.
  EXPECT_EQ(error_of(R"({"g":+7})"), "unexpected byte 0x2b at 5");
}

// Duplicate keys stay separate members in order, and the readers see the first.
TEST(JsonParserFields, RepeatedKeysAreAllKept) {
  const Val object = parse(R"({"a":1,"a":2})");
  ASSERT_NE(object.as<Val::Obj>(), nullptr);
  EXPECT_EQ(object.as<Val::Obj>()->members.size(), 2u);
  EXPECT_EQ(object.get_u32("a"), 1u);
}

}  // namespace
