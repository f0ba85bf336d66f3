// Runs the shim as a black box and compares what it writes and its status.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "trellic/testing/run_program.hpp"

namespace {

using trellic_testing::ProgramResult;

// Must match usage_text() byte for byte. The cases expect it on stderr both for errors and for
// --help.
const std::string kUsage =
    "trellic-ros2-shim 1.0.0\n"
    "\n"
    "USAGE:\n"
    "  trellic-ros2-shim <SUBCOMMAND> [OPTIONS]\n"
    "\n"
    "SUBCOMMANDS:\n"
    "  info                  Show RMW-Compat-Level + active mangling\n"
    "  topics                List configured topic overrides\n"
    "  topic <ROS_TOPIC>     Show DDS-mangled topic for given ROS topic\n"
    "  qos <PROFILE>        Show DDS-QoS for ROS profile\n"
    "                        (default | sensor_data | services |\n"
    "                         parameters | parameter_events)\n"
    "  enclaves              List configured security enclaves\n"
    "  validate <CONFIG>     Validate YAML config file\n"
    "  selftest              Round-trip test (mangle + qos lookup)\n"
    "  catalog               Print JSON catalog (Spec \u00a75.2)\n"
    "  metrics               Print Prometheus metric-name catalog (\u00a78.2)\n"
    "\n"
    "OPTIONS:\n"
    "  --config <FILE>       Path to YAML config (default $TRELLIC_CONFIG\n"
    "                        or $HOME/.trellic/ros2-shim.yaml)\n"
    "  --domain <ID>         ROS_DOMAIN_ID override\n"
    "  --enclave <PATH>      SROS2-Enclave path\n"
    "  --log-level <LEVEL>   trace|debug|info|warn|error\n"
    "  --version             Print version\n"
    "  --help                Show this help\n";

// Configuration files the cases name as @NAME.
const std::map<std::string, std::string> kConfigFiles = {
    {"full",
     "ros2:\n"
     "  ros_domain_id: 42\n"
     "  namespace: \"/robot\"\n"
     "  enclave: /trellic/robot\n"
     "  topic_mangling: custom\n"
     "  custom_mangling:\n"
     "    topic_prefix: xt/\n"
     "    request_prefix: xq/\n"
     "    response_prefix: xr/\n"
     "  topic_overrides:\n"
     "    - ros_topic: /scan\n"
     "      qos_profile: sensor_data\n"
     "    - ros_topic: ''\n"
     "    - ros_topic: //bad\n"
     "      qos_profile: map\n"
     "    - ros_topic: /a/topic/name/longer/than/thirty_two\n"
     "discovery:\n"
     "  multicast: false\n"
     "  unicast_initial_peers:\n"
     "    - 10.0.0.1\n"
     "    - 10.0.0.2\n"},
    {"three", "topic_overrides:\n  - ros_topic: /a\n  - ros_topic: /b\n  - c\n"},
    {"escapes", "ros2:\n  namespace: /q\"b\\t\t\x01\u00e9\n"},
    {"marker", "---\n"},
};

// The files live in the gtest temp directory under their own prefix, apart from the shim_config_
// files of the reader tests.
std::string config_path(const std::string& name) { return ::testing::TempDir() + "shim_program_" + name + ".yaml"; }

struct ProgramCase {
  std::string label;
  // @NAME stands for the path of that configuration file, @example for the
  // example configuration that the README shows.
  std::vector<std::string> args;
  // out and err are compared whole, so an empty expectation also asserts that nothing was written
  // to that stream.
  std::string out;
  std::string err;
  int status;
  std::optional<std::string> ros_distro = std::nullopt;  // unset unless given
};

class ShimProgramTest : public ::testing::TestWithParam<ProgramCase> {
 public:
  // Writes every configuration before the suite's cases run. Binary mode keeps the \x01 and é
  // bytes of escapes as written.
  static void SetUpTestSuite() {
    for (const auto& [name, text] : kConfigFiles) std::ofstream(config_path(name), std::ios::binary) << text;
  }
};

// Runs the shim through env, which first removes ROS_DISTRO and then sets it only when the case
// gives a value, so info output does not depend on the caller's environment.
ProgramResult run_shim(std::vector<std::string> args, const std::optional<std::string>& ros_distro = std::nullopt) {
  std::vector<std::string> argv = {"env", "-u", "ROS_DISTRO"};
  if (ros_distro) argv.push_back("ROS_DISTRO=" + *ros_distro);
  argv.push_back(SHIM_PATH);
  for (std::string& arg : args) {
    // @example maps to SHIM_EXAMPLE_CONFIG and any other @NAME to its file from kConfigFiles.
    // Words without @ pass through unchanged.
    if (arg == "@example") {
      arg = SHIM_EXAMPLE_CONFIG;
    } else if (arg.starts_with('@')) {
      arg = config_path(arg.substr(1));
    }
    argv.push_back(arg);
  }
  // A 30-second limit turns a hang into a timed_out result instead of a stalled suite.
  return trellic_testing::run_program(argv, {.timeout = std::chrono::seconds(30)});
}

TEST_P(ShimProgramTest, WritesExactlyThisAndEnds) {
  const ProgramCase& c = GetParam();
  const ProgramResult result = run_shim(c.args, c.ros_distro);
  // Stops before comparing output, because a run that was killed has no complete output to
  // compare.
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.status, c.status);
}

// Builds the expected info output. Labels are padded to 24 columns, distro and domain vary per
// case, and tail holds the lines that depend on the configuration.
std::string info_listing(std::string distro, std::string domain, std::string tail) {
  return "trellic-ros2-shim       1.0.0\n"
         "rmw_implementation      rmw_trellic_cpp\n"
         "rmw_compat              REP-2007 (Humble/Iron/Jazzy/Rolling)\n"
         "ros_distro              " + distro + "\n"
         "ros_domain_id           " + domain + "\n" + tail;
}

// The lines of a default ShimConfig. The enclave label is padded even though its value is empty.
const std::string kDefaultInfoTail =
    "namespace               /\n"
    "topic_mangling          rmw\n"
    "enclave                 \n"
    "topic_overrides         0\n"
    "multicast               true\n"
    "unicast_initial_peers   0\n";

// The three prefix lines appear only under custom mangling. The count of 4 includes the empty and
// the invalid topic names.
const std::string kFullInfoTail =
    "namespace               /robot\n"
    "topic_mangling          custom\n"
    "  topic_prefix          xt/\n"
    "  request_prefix        xq/\n"
    "  response_prefix       xr/\n"
    "enclave                 /trellic/robot\n"
    "topic_overrides         4\n"
    "multicast               false\n"
    "unicast_initial_peers   2\n";

// With no subcommand, usage goes out with status 1, and with --help with status 0. -V wins over a
// config file that does not exist, and a config error is reported before an unknown subcommand.
// The invalid UTF-8 argument is numbered as in argv, where the program name is 0.
const ProgramCase kCommandLineCases[] = {
    {"no_arguments", {}, "", kUsage, 1},
    {"options_only", {"--config", "@full", "--domain", "3"}, "", kUsage, 1},
    {"help", {"info", "--help"}, "", kUsage, 0},
    {"short_help_hides_later_unknown", {"-h", "--bogus"}, "", kUsage, 0},
    {"unknown_before_help", {"--bogus", "--help"}, "", "unknown argument: --bogus\n", 1},
    {"version", {"--config", "/nonexistent.yaml", "-V"}, "trellic-ros2-shim 1.0.0\n", "", 0},
    {"version_long", {"--version"}, "trellic-ros2-shim 1.0.0\n", "", 0},
    {"config_value_may_look_like_option", {"--config", "--help", "info"}, "",
     "config error: read --help: No such file or directory\n", 1},
    {"missing_config", {"info", "--config", "/nonexistent/shim.yaml"}, "",
     "config error: read /nonexistent/shim.yaml: No such file or directory\n", 1},
    {"config_error_before_subcommand", {"--config", "@marker", "bogus"}, "",
     "config error: line 1: not a key:value: `---`\n", 1},
    {"unknown_subcommand", {"bogus"}, "", "unknown subcommand: bogus\n" + kUsage, 1},
    {"empty_subcommand", {""}, "", "unknown subcommand: \n" + kUsage, 1},
    {"subcommands_are_case_sensitive", {"Info"}, "", "unknown subcommand: Info\n" + kUsage, 1},
    {"argument_not_utf8", {"topic", "/caf\xe9"}, "", "argument 2 is not valid UTF-8\n", 1},
};
INSTANTIATE_TEST_SUITE_P(CommandLine, ShimProgramTest, ::testing::ValuesIn(kCommandLineCases),
                         [](const auto& info) { return info.param.label; });

// A distro that is not UTF-8 shows as <unset>, like an unset variable. --domain 7 replaces the
// configured 42, but an invalid or valueless --domain leaves 42 in place.
const ProgramCase kInfoCases[] = {
    {"defaults", {"info"}, info_listing("humble", "0", kDefaultInfoTail), "", 0, "humble"},
    {"distro_unset", {"info"}, info_listing("<unset>", "0", kDefaultInfoTail), "", 0},
    {"distro_not_utf8", {"info"}, info_listing("<unset>", "0", kDefaultInfoTail), "", 0, "j\xffzzy"},
    {"config_and_domain", {"--domain", "7", "info", "--config", "@full"}, info_listing("jazzy", "7", kFullInfoTail),
     "", 0, "jazzy"},
    {"negative_domain", {"info", "--domain", "-2"}, info_listing("<unset>", "-2", kDefaultInfoTail), "", 0},
    {"bad_domain_shows_configured", {"info", "--config", "@full", "--domain", "x"},
     info_listing("<unset>", "42", kFullInfoTail), "", 0},
    {"domain_without_value", {"info", "--config", "@full", "--domain", "7", "--domain"},
     info_listing("<unset>", "42", kFullInfoTail), "", 0},
    {"shipped_example", {"--config", "@example", "info"},
     info_listing("<unset>", "7",
                  "namespace               /robot1\n"
                  "topic_mangling          rmw\n"
                  "enclave                 /robot1/keystore\n"
                  "topic_overrides         2\n"
                  "multicast               true\n"
                  "unicast_initial_peers   2\n"),
     "", 0},
};
INSTANTIATE_TEST_SUITE_P(Info, ShimProgramTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return info.param.label; });

// topics pads columns to 32 scalars plus a two-blank gap. The 36-character name stays whole and
// shifts its row. An empty name gives an empty dds_topic, and //bad stays unmangled. qos accepts
// map, which only its own usage lists. enclaves ignores --enclave, validate ignores --config and
// counts the bare item c, and catalog ignores --domain.
const ProgramCase kSubcommandCases[] = {
    {"topics_none", {"topics"}, "(no topic overrides configured)\n", "", 0},
    {"topics",
     {"topics", "--config", "@full", "ignored"},
     "ros_topic                         dds_topic                         qos\n"
     "/scan                             rt/scan                           sensor_data\n"
     "                                                                    default\n"
     "//bad                             //bad                             map\n"
     "/a/topic/name/longer/than/thirty_two  rt/a/topic/name/longer/than/thirty_two  default\n",
     "", 0},
    {"topic",
     {"topic", "/chatter", "extra"},
     "ros_topic               /chatter\n"
     "dds_topic               rt/chatter\n"
     "kind                    Topic (rt/)\n",
     "", 0},
    {"topic_keeps_argument_as_passed", {"topic", "\u03b1/b"},
     "ros_topic               \u03b1/b\ndds_topic               rt/\u03b1/b\nkind                    Topic (rt/)\n", "",
     0},
    {"topic_double_slash", {"topic", "//"}, "", "mangle error: invalid leading character `/`\n", 1},
    {"topic_empty", {"topic", ""}, "", "mangle error: empty ROS name\n", 1},
    {"topic_without_argument", {"topic"}, "", "usage: trellic-ros2-shim topic <ROS_TOPIC>\n", 1},
    {"qos_map",
     {"qos", "map"},
     "profile                 map\n"
     "reliability             RELIABLE\n"
     "durability              TRANSIENT_LOCAL\n"
     "history                 KEEP_LAST(1)\n"
     "deadline                INFINITE\n"
     "liveliness_lease        INFINITE\n",
     "", 0},
    {"qos_sensor_data",
     {"qos", "sensor_data"},
     "profile                 sensor_data\n"
     "reliability             BEST_EFFORT\n"
     "durability              VOLATILE\n"
     "history                 KEEP_LAST(5)\n"
     "deadline                INFINITE\n"
     "liveliness_lease        INFINITE\n",
     "", 0},
    {"qos_parameter_events",
     {"qos", "parameter_events"},
     "profile                 parameter_events\n"
     "reliability             RELIABLE\n"
     "durability              VOLATILE\n"
     "history                 KEEP_ALL\n"
     "deadline                INFINITE\n"
     "liveliness_lease        INFINITE\n",
     "", 0},
    {"qos_case_sensitive", {"qos", "Default"}, "", "unknown profile: Default\n", 1},
    {"qos_without_argument",
     {"qos"},
     "",
     "usage: trellic-ros2-shim qos <PROFILE>\n"
     "profiles: default | sensor_data | services | parameters | parameter_events | map\n",
     1},
    {"enclaves_none", {"enclaves"}, "(no enclave configured; ROS_SECURITY_ENABLE=false)\n", "", 0},
    {"enclaves",
     {"enclaves", "--config", "@full", "--enclave", "/ignored"},
     "active enclave          /trellic/robot\nsource                  config:enclave\n",
     "",
     0},
    {"validate", {"validate", "@three"}, "config OK (3 topic overrides)\n", "", 0},
    {"validate_example", {"validate", "@example"}, "config OK (2 topic overrides)\n", "", 0},
    {"validate_ignores_config_option", {"--config", "@full", "validate", "@three"}, "config OK (3 topic overrides)\n",
     "", 0},
    {"validate_invalid", {"validate", "@marker"}, "", "config invalid: line 1: not a key:value: `---`\n", 1},
    {"validate_missing", {"validate", "/nonexistent/x.yaml"}, "",
     "config invalid: read /nonexistent/x.yaml: No such file or directory\n", 1},
    {"validate_without_argument", {"validate"}, "", "usage: trellic-ros2-shim validate <CONFIG>\n", 1},
    {"selftest",
     {"selftest", "--log-level", "trace"},
     "selftest OK\n"
     "  /chatter            -> rt/chatter\n"
     "  default profile      -> RELIABLE/VOLATILE/KEEP_LAST(10)\n",
     "", 0},
    {"catalog_defaults",
     {"catalog", "--domain", "9"},
     R"({"service":"trellic-ros2-shim","version":"1.0.0","rmw_implementation":"rmw_trellic_cpp",)"
     R"("ros_domain_id":0,"namespace":"/","topic_overrides":[]})"
     "\n",
     "", 0},
    {"catalog_escapes", {"catalog", "--config", "@escapes"},
     R"({"service":"trellic-ros2-shim","version":"1.0.0","rmw_implementation":"rmw_trellic_cpp",)"
     R"("ros_domain_id":0,"namespace":"/q\"b\\t\t\u0001)" "\u00e9" R"(","topic_overrides":[]})"
     "\n",
     "", 0},
    {"metrics",
     {"metrics"},
     "# HELP trellic_ros2_bytes_in_total ROS2 inbound bytes\n"
     "# TYPE trellic_ros2_bytes_in_total counter\n"
     "trellic_ros2_bytes_in_total 0\n"
     "\n"
     "# HELP trellic_ros2_bytes_out_total ROS2 outbound bytes\n"
     "# TYPE trellic_ros2_bytes_out_total counter\n"
     "trellic_ros2_bytes_out_total 0\n"
     "\n"
     "# HELP trellic_ros2_errors_total ROS2 wire/codec errors\n"
     "# TYPE trellic_ros2_errors_total counter\n"
     "trellic_ros2_errors_total 0\n"
     "\n"
     "# HELP trellic_ros2_messages_in_total ROS2 inbound messages\n"
     "# TYPE trellic_ros2_messages_in_total counter\n"
     "trellic_ros2_messages_in_total 0\n"
     "\n"
     "# HELP trellic_ros2_messages_out_total ROS2 outbound messages\n"
     "# TYPE trellic_ros2_messages_out_total counter\n"
     "trellic_ros2_messages_out_total 0\n"
     "\n"
     "# HELP trellic_ros2_topics_published_total ROS2 topics published\n"
     "# TYPE trellic_ros2_topics_published_total counter\n"
     "trellic_ros2_topics_published_total 0\n"
     "\n"
     "# HELP trellic_ros2_topics_subscribed_total ROS2 topics subscribed\n"
     "# TYPE trellic_ros2_topics_subscribed_total counter\n"
     "trellic_ros2_topics_subscribed_total 0\n",
     "", 0},
};
INSTANTIATE_TEST_SUITE_P(Subcommands, ShimProgramTest, ::testing::ValuesIn(kSubcommandCases),
                         [](const auto& info) { return info.param.label; });

// The catalog is JSON that a parser reads back to the configured values.
TEST(ShimCatalogJsonTest, ParsesBackToTheConfiguration) {
  // Called directly because this test is outside the fixture, and it may run before any fixture
  // case has written the files.
  ShimProgramTest::SetUpTestSuite();
  const ProgramResult full = run_shim({"catalog", "--config", "@full", "--domain", "1"});
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_TRUE(full.out.ends_with("}\n"));
  // The only line feed is the last byte, so the catalog is a single line.
  EXPECT_EQ(full.out.find('\n'), full.out.size() - 1);
  // ordered_json keeps members in document order, so the order check sees the order the shim
  // wrote.
  const auto catalog = nlohmann::ordered_json::parse(full.out);
  std::vector<std::string> members;
  for (const auto& [key, value] : catalog.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"service", "version", "rmw_implementation", "ros_domain_id",
                                               "namespace", "topic_overrides"}));
  EXPECT_EQ(catalog["service"], "trellic-ros2-shim");
  EXPECT_EQ(catalog["version"], "1.0.0");
  EXPECT_EQ(catalog["rmw_implementation"], "rmw_trellic_cpp");
  // 42 comes from the file, because --domain 1 does not reach the catalog.
  EXPECT_EQ(catalog["ros_domain_id"], 42);
  EXPECT_EQ(catalog["namespace"], "/robot");
  const auto expected_overrides = nlohmann::ordered_json::parse(R"([
      {"ros_topic": "/scan", "dds_topic": "rt/scan", "qos_profile": "sensor_data"},
      {"ros_topic": "", "dds_topic": "", "qos_profile": "default"},
      {"ros_topic": "//bad", "dds_topic": "//bad", "qos_profile": "map"},
      {"ros_topic": "/a/topic/name/longer/than/thirty_two",
       "dds_topic": "rt/a/topic/name/longer/than/thirty_two", "qos_profile": "default"}])");
  EXPECT_EQ(catalog["topic_overrides"], expected_overrides);

  const ProgramResult escapes = run_shim({"catalog", "--config", "@escapes"});
  ASSERT_EQ(escapes.status, 0) << escapes.err;
  EXPECT_EQ(nlohmann::json::parse(escapes.out)["namespace"], "/q\"b\\t\t\x01\u00e9");
}

}  // namespace
