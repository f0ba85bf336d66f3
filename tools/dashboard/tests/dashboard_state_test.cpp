/*
 * Checks DashboardState's JSON views by exact text: on a fresh state, after set_* calls, after
 * inject_*_json bodies and after mark_poisoned. The inject tests send text through the state's
 * parser and read it back through the matching view, so they cover parsing, field defaults and
 * rendering together. json_escape is tested on its own.
 */
#include "state/dashboard_state.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace trellic_dashboard::state;

namespace {

TEST(DashboardState, NewStateRendersEmptyViews) {
  DashboardState state;
  EXPECT_EQ(state.topics_json(), "[]");
  EXPECT_EQ(state.participants_json(), "[]");
  EXPECT_EQ(state.histograms_json(), "[]");
  EXPECT_EQ(state.graph_json(), R"({"nodes":[],"edges":[]})");
  EXPECT_EQ(state.recording_json(), R"({"active":false,"output_path":null,"frames":0})");
}

TEST(DashboardState, EscapesTextsForJsonStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"q\"b\\n\n", R"(q\"b\\n\n)"},
      {"\r\t", R"(\r\t)"},
      {std::string("\x01\x08\x0c\x1f", 4), R"(\u0001\u0008\u000c\u001f)"},
      {"\xC3\xA9/\x7f<&>", "\xC3\xA9/\x7f<&>"},
  };
  for (const auto& [text, escaped] : cases) {
    // Starting from "x" shows that json_escape appends to out rather than replacing it.
    std::string out = "x";
    json_escape(out, text);
    EXPECT_EQ(out, "x" + escaped);
  }
}

// Rates use fixed notation with three decimals, so 1e20 is printed in full. 0.0625 is exact in
// binary and a tie, and it lands on 0.062. Infinities and NaN become null.
TEST(DashboardState, WritesRatesWithThreeDecimalsAndNonFiniteAsNull) {
  const std::pair<double, std::string> cases[] = {
      {10.0, "10.000"},   {2.5, "2.500"},     {-0.5, "-0.500"},   {0.0005, "0.001"},  // 0.0005 lies just above
      {0.0625, "0.062"},  {1e20, "100000000000000000000.000"},
      {std::numeric_limits<double>::infinity(), "null"},          {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [rate, text] : cases) {
    DashboardState state;
    state.set_topics({{"t", "T", 1, 2, rate}});
    EXPECT_EQ(state.topics_json(),
              R"([{"name":"t","type_name":"T","publishers":1,"subscribers":2,"sample_rate_hz":)" + text + "}]")
        << rate;
  }
}

// Each array element gives one record, whatever its kind; missing, mistyped or out-of-range fields
// fall back to "", 0 and 0.000. The first of repeated keys wins even when its type is wrong, so
// type_name 5 gives "" despite the later "T". 4294967296 exceeds 32 bits and gives 0. Number texts
// like "1-2" or "-" give the default rate, and 1e999 overflows to infinity, printed as null.
// Leading white space is skipped and text after the array is ignored.
TEST(DashboardState, InjectorsBuildOneRecordPerElementWithDefaults) {
  struct Case {
    std::string body;
    std::size_t injected;
    std::string topics;
  };
  const std::string defaults = R"({"name":"","type_name":"","publishers":0,"subscribers":0,"sample_rate_hz":0.000})";
  const Case cases[] = {
      {R"([{"name":"a","publishers":3}])", 1,
       R"([{"name":"a","type_name":"","publishers":3,"subscribers":0,"sample_rate_hz":0.000}])"},
      {R"([1,"s",null])", 3, "[" + defaults + "," + defaults + "," + defaults + "]"},
      {" \r\n\t[] and more", 0, "[]"},
      {R"([{"name":5,"publishers":4294967296,"subscribers":4294967295,"sample_rate_hz":"5"}])", 1,
       R"([{"name":"","type_name":"","publishers":0,"subscribers":4294967295,"sample_rate_hz":0.000}])"},
      {R"([{"name":"a","name":"b","type_name":5,"type_name":"T","x":1,"sample_rate_hz":1e2}])", 1,
       R"([{"name":"a","type_name":"","publishers":0,"subscribers":0,"sample_rate_hz":100.000}])"},
      {R"([{"sample_rate_hz":1-2},{"sample_rate_hz":-},{"sample_rate_hz":-2.5e-1},{"sample_rate_hz":1e999}])", 4,
       "[" + defaults + "," + defaults + R"(,{"name":"","type_name":"","publishers":0,"subscribers":0,"sample_rate_hz":-0.250})" +
           R"(,{"name":"","type_name":"","publishers":0,"subscribers":0,"sample_rate_hz":null}])"},
  };
  for (const auto& c : cases) {
    DashboardState state;
    const auto injected = state.inject_topics_json(c.body);
    ASSERT_TRUE(injected.has_value()) << c.body << ": " << injected.error();
    EXPECT_EQ(*injected, c.injected) << c.body;
    EXPECT_EQ(state.topics_json(), c.topics) << c.body;
  }
}

TEST(DashboardState, ParticipantAndHistogramInjectorsReadTheirFields) {
  DashboardState state;
  ASSERT_EQ(state.inject_participants_json(
                R"([{"guid_prefix_hex":"01ab","name":"p\u0041","domain_id":7,"vendor_id_hex":"01.0F"}])"),
            1u);
  EXPECT_EQ(state.participants_json(),
            R"([{"guid_prefix_hex":"01ab","name":"pu0041","vendor_id_hex":"01.0F","domain_id":7}])");
  ASSERT_EQ(state.inject_histograms_json(
                R"([{"name":"h","count":18446744073709551615,"mean_ns":1,"min_ns":2,"max_ns":3,"p50_ns":4,"p99_ns":-5}])"),
            1u);
  EXPECT_EQ(state.histograms_json(),
            R"([{"name":"h","count":18446744073709551615,"mean_ns":1,"min_ns":2,"max_ns":3,"p50_ns":4,"p99_ns":0}])");
}

// A refused body returns its error text and leaves the stored list unchanged, even a truncated
// array whose first element was complete. An accepted empty array replaces the list with an empty
// one.
TEST(DashboardState, RefusedBodiesLeaveTheListsUnchanged) {
  DashboardState state;
  state.set_topics({{"keep", "T", 1, 1, 1.0}});
  const std::string before = state.topics_json();
  EXPECT_EQ(state.inject_topics_json(R"({"name":"a"})"), std::unexpected(std::string("topics must be array")));
  EXPECT_EQ(state.inject_participants_json("5"), std::unexpected(std::string("participants must be array")));
  EXPECT_EQ(state.inject_histograms_json("null"), std::unexpected(std::string("histograms must be array")));
  EXPECT_EQ(state.inject_topics_json(""), std::unexpected(std::string("unexpected eof")));
  EXPECT_EQ(state.inject_topics_json("[{\"name\":\"a\"},"), std::unexpected(std::string("unexpected eof")));
  EXPECT_EQ(state.topics_json(), before);
  EXPECT_EQ(state.inject_topics_json("[]"), 0u);
  EXPECT_EQ(state.topics_json(), "[]");
}

// Nodes come one per participant in order, labelled by name with HTML kept as is. Edges are
// rendered as given even when a guid, like g3, names no participant.
TEST(DashboardState, GraphTakesNodesFromParticipantsAndEdgesAsGiven) {
  DashboardState state;
  state.set_participants({{"g1", "one", "01.0F", 0}, {"g2", "two<b>", "01.0F", 1}});
  state.set_edges({{"g1", "g3", "rt/x"}});
  EXPECT_EQ(state.graph_json(),
            R"({"nodes":[{"guid":"g1","label":"one","kind":"participant"},{"guid":"g2","label":"two<b>","kind":"participant"}],)"
            R"("edges":[{"from_guid":"g1","to_guid":"g3","topic":"rt/x"}]})");
  state.set_recording({true, "/tmp/x", 0});
  EXPECT_EQ(state.recording_json(), R"({"active":true,"output_path":"/tmp/x","frames":0})");
}

// After mark_poisoned every view returns its fallback and setters store nothing, so the recording
// set afterwards does not show. This recording fallback omits output_path, unlike a fresh state's.
// Injection still parses and counts elements.
TEST(DashboardState, PoisonedLockGivesFallbacksAndDropsNewValues) {
  DashboardState state;
  state.set_topics({{"t", "T", 1, 1, 1.0}});
  state.mark_poisoned();
  state.set_recording({true, "/tmp/x", 0});
  EXPECT_EQ(state.topics_json(), "[]");
  EXPECT_EQ(state.participants_json(), "[]");
  EXPECT_EQ(state.histograms_json(), "[]");
  EXPECT_EQ(state.graph_json(), R"({"nodes":[],"edges":[]})");
  EXPECT_EQ(state.recording_json(), R"({"active":false,"frames":0})");
  EXPECT_EQ(state.inject_topics_json("[1,2]"), 2u);  // still counted, stored nowhere
}

}  // namespace
