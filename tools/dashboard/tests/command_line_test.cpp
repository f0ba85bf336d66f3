/*
 * Runs read_command_line over a table of argument lists and checks the resulting bind address, the
 * optional Prometheus address, the demo and usage flags, and the exact messages in order.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

using trellic_dashboard::read_command_line;

namespace {

TEST(DashboardCommandLine, ReportsBadArgumentsAndKeepsWhatWasValid) {
  struct Case {
    std::vector<std::string> args;
    std::string bind;
    std::string prometheus;  // empty: no sidecar
    bool demo;
    bool usage;
    std::vector<std::string> messages;
  };
  // The rows show that a later invalid --bind keeps the earlier valid value, that a host name is
  // refused, that a flag's value is taken even when it looks like a flag, that a flag left without
  // a value at the end is ignored, and that help does not stop later unknown words from being
  // reported.
  const Case cases[] = {
      {{}, "127.0.0.1:8089", "", false, false, {}},
      {{"--bind", "0.0.0.0:9000", "--bind", "nonsense"}, "0.0.0.0:9000", "", false, false,
       {"invalid --bind value: nonsense\n"}},
      {{"--bind", "localhost:8089"}, "127.0.0.1:8089", "", false, false, {"invalid --bind value: localhost:8089\n"}},
      {{"--prometheus", "127.0.0.1"}, "127.0.0.1:8089", "", false, false,
       {"invalid --prometheus value: 127.0.0.1 (invalid socket address syntax)\n"}},
      {{"--prometheus", "[::1]:9464", "--demo"}, "127.0.0.1:8089", "[::1]:9464", true, false, {}},
      {{"--port", "80"}, "127.0.0.1:8089", "", false, false, {"unknown flag: --port\n", "unknown flag: 80\n"}},
      {{"--bind", "--demo"}, "127.0.0.1:8089", "", false, false, {"invalid --bind value: --demo\n"}},
      {{"--demo", "--bind"}, "127.0.0.1:8089", "", true, false, {}},
      {{"--demo", "--prometheus"}, "127.0.0.1:8089", "", true, false, {}},
      {{"x", "--demo", "--help", "y"}, "127.0.0.1:8089", "", true, true, {"unknown flag: x\n"}},
      {{"help"}, "127.0.0.1:8089", "", false, true, {}},
      {{"-h"}, "127.0.0.1:8089", "", false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto line = read_command_line(c.args);
    EXPECT_EQ(line.settings.bind.to_string(), c.bind);
    // An empty string stands for an unset Prometheus address, so a row expecting no sidecar
    // compares equal.
    EXPECT_EQ(line.settings.prometheus ? line.settings.prometheus->to_string() : "", c.prometheus);
    EXPECT_EQ(line.settings.demo, c.demo);
    EXPECT_EQ(line.show_usage, c.usage);
    EXPECT_EQ(line.messages, c.messages);
  }
}

}  // namespace
