/*
 * Runs one invocation. The arguments must be UTF-8 and are then parsed; version, help and unknown
 * arguments end the run before any file is read. Otherwise the optional configuration is loaded
 * and the subcommand is dispatched by its exact name.
 */
#include "shim_main.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "trellic/foundation/utf8.hpp"
#include "command_line.hpp"
#include "config_reader.hpp"
#include "shim_identity.hpp"
#include "subcommands.hpp"
#include "usage.hpp"
#include "trellic/cli-args/utf8_arguments.hpp"

namespace trellic_ros2_shim {

namespace {

std::optional<std::string_view> ros_distro_from_environment() {
  const char* value = std::getenv("ROS_DISTRO");
  // An unset or non-UTF-8 ROS_DISTRO counts as absent, so info prints its placeholder.
  if (value == nullptr || !trellic_foundation::is_valid_utf8(std::string_view(value))) return std::nullopt;
  return std::string_view(value);
}

int run_subcommand(const ShimArguments& parsed, const ShimConfig& config, std::ostream& out, std::ostream& err) {
  // run_shim calls this only once a subcommand exists, so the dereference is valid.
  const std::string& name = *parsed.subcommand;
  const std::span<const std::string> args = parsed.positional;
  if (name == "info") return cmd_info(config, parsed.domain_override, ros_distro_from_environment(), out);
  if (name == "topics") return cmd_topics(config, out);
  if (name == "topic") return cmd_topic(args, out, err);
  if (name == "qos") return cmd_qos(args, out, err);
  if (name == "enclaves") return cmd_enclaves(config, out);
  if (name == "validate") return cmd_validate(args, out, err);
  if (name == "selftest") return cmd_selftest(out, err);
  if (name == "catalog") return cmd_catalog(config, out);
  if (name == "metrics") return cmd_metrics(out);
  // Any unrecognised name, including one in the wrong case, gets the usage text and status 1.
  err << "unknown subcommand: " << name << '\n' << usage_text();
  return 1;
}

}  // namespace

int run_shim(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (const auto utf8 = trellic_cli_args::require_utf8_arguments(args); !utf8) {
    err << utf8.error() << '\n';
    return 1;
  }
  if (args.empty()) {
    err << usage_text();
    return 1;
  }
  const ParsedCommandLine command_line = parse_command_line(args);
  if (std::holds_alternative<ShowVersion>(command_line)) {
    out << kProgramName << ' ' << kVersion << '\n';
    return 0;
  }
  if (std::holds_alternative<ShowHelp>(command_line)) {
    err << usage_text();
    // Help goes to the error stream yet still counts as success.
    return 0;
  }
  if (const auto* unknown = std::get_if<UnknownArgument>(&command_line)) {
    err << "unknown argument: " << unknown->argument << '\n';
    return 1;
  }
  const auto& parsed = std::get<ShimArguments>(command_line);

  // Without --config the built-in defaults are used unchanged.
  ShimConfig config;
  if (parsed.config_path) {
    auto loaded = load_config(*parsed.config_path);
    if (!loaded) {
      err << "config error: " << loaded.error() << '\n';
      return 1;
    }
    config = std::move(*loaded);
  }
  // Checked after loading, so a bad --config file fails with its own message even when no
  // subcommand was given.
  if (!parsed.subcommand) {
    err << usage_text();
    return 1;
  }
  return run_subcommand(parsed, config, out, err);
}

}  // namespace trellic_ros2_shim
