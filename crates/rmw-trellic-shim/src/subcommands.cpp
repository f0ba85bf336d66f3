/*
 * Implements each subcommand as a function that writes a plain-text report to out, or a message to
 * err, and returns the exit status. Reports use field for key/value lines and topic_row for
 * tables. topics and catalog derive DDS names from the configuration.
 */
#include "subcommands.hpp"

#include "catalog.hpp"
#include "config_reader.hpp"
#include "dds_names.hpp"
#include "qos_profiles.hpp"
#include "shim_identity.hpp"
#include "shim_metrics.hpp"
#include "text_layout.hpp"
#include "trellic/ros2-rmw/topic_mangling.hpp"

namespace trellic_ros2_shim {

namespace {

using trellic_ros2_rmw::topic_mangling::mangle_topic_name;
using trellic_ros2_rmw::topic_mangling::TopicKind;
using trellic_ros2_rmw::topic_mangling::to_string;

// One report line: the key padded to 24 columns, then the value.
void field(std::ostream& out, std::string_view key, std::string_view value) {
  out << pad_right(key, 24) << value << '\n';
}

void topic_row(std::ostream& out, std::string_view ros_topic, std::string_view dds_topic, std::string_view qos) {
  // Two spaces separate the padded ROS and DDS columns from the QoS profile.
  out << pad_right(ros_topic, 32) << "  " << pad_right(dds_topic, 32) << "  " << qos << '\n';
}

}  // namespace

int cmd_info(const ShimConfig& config, std::optional<std::int32_t> domain_override,
             std::optional<std::string_view> ros_distro, std::ostream& out) {
  field(out, kProgramName, kVersion);
  field(out, "rmw_implementation", kRmwImplementation);
  field(out, "rmw_compat", kRmwCompat);
  field(out, "ros_distro", ros_distro.value_or("<unset>"));
  // A --domain override wins over the configured value; without one, the configured value or the
  // default 0 is printed.
  field(out, "ros_domain_id", std::to_string(domain_override.value_or(config.ros_domain_id)));
  field(out, "namespace", config.namespace_);
  field(out, "topic_mangling", config.topic_mangling);
  // The prefixes appear only for exactly "custom" and are omitted otherwise, even when the file
  // sets them.
  if (config.topic_mangling == "custom") {
    field(out, "  topic_prefix", config.topic_prefix);
    field(out, "  request_prefix", config.request_prefix);
    field(out, "  response_prefix", config.response_prefix);
  }
  field(out, "enclave", config.enclave);
  field(out, "topic_overrides", std::to_string(config.topic_overrides.size()));
  field(out, "multicast", config.multicast ? "true" : "false");
  field(out, "unicast_initial_peers", std::to_string(config.unicast_initial_peers.size()));
  return 0;
}

int cmd_topics(const ShimConfig& config, std::ostream& out) {
  // With no overrides a note replaces the table, and the status is still 0.
  if (config.topic_overrides.empty()) {
    out << "(no topic overrides configured)\n";
    return 0;
  }
  topic_row(out, "ros_topic", "dds_topic", "qos");
  for (const TopicOverride& entry : config.topic_overrides) {
    topic_row(out, entry.ros_topic, dds_name_or_ros_name(entry.ros_topic), entry.qos_profile);
  }
  return 0;
}

int cmd_topic(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "usage: trellic-ros2-shim topic <ROS_TOPIC>\n";
    return 1;
  }
  // Only the first positional argument is used; any further ones are ignored.
  const auto dds_topic = mangle_topic_name(args[0], TopicKind::Topic);
  if (!dds_topic) {
    err << "mangle error: " << to_string(dds_topic.error()) << '\n';
    return 1;
  }
  field(out, "ros_topic", args[0]);
  field(out, "dds_topic", *dds_topic);
  // The kind is fixed text, because only TopicKind::Topic is mangled here.
  field(out, "kind", "Topic (rt/)");
  return 0;
}

int cmd_qos(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "usage: trellic-ros2-shim qos <PROFILE>\n"
           "profiles: default | sensor_data | services | parameters | parameter_events | map\n";
    return 1;
  }
  // The name must match exactly, so "Default" is an unknown profile.
  const auto profile = find_qos_profile(args[0]);
  if (!profile) {
    err << "unknown profile: " << args[0] << '\n';
    return 1;
  }
  field(out, "profile", profile->name);
  field(out, "reliability", profile->reliability);
  field(out, "durability", profile->durability);
  // A depth prints as KEEP_LAST(10) for default; parameter_events has no depth and prints
  // KEEP_ALL.
  field(out, "history",
        profile->history_depth ? "KEEP_LAST(" + std::to_string(*profile->history_depth) + ")" : "KEEP_ALL");
  // Deadline and liveliness lease are fixed texts, the same for every profile.
  field(out, "deadline", "INFINITE");
  field(out, "liveliness_lease", "INFINITE");
  return 0;
}

int cmd_enclaves(const ShimConfig& config, std::ostream& out) {
  // Only the configured enclave is consulted; an empty one is reported as no enclave.
  if (config.enclave.empty()) {
    out << "(no enclave configured; ROS_SECURITY_ENABLE=false)\n";
    return 0;
  }
  field(out, "active enclave", config.enclave);
  field(out, "source", "config:enclave");
  return 0;
}

int cmd_validate(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "usage: trellic-ros2-shim validate <CONFIG>\n";
    return 1;
  }
  // Loads the named file on its own, apart from any --config already loaded.
  const auto config = load_config(args[0]);
  if (!config) {
    err << "config invalid: " << config.error() << '\n';
    return 1;
  }
  out << "config OK (" << config->topic_overrides.size() << " topic overrides)\n";
  return 0;
}

int cmd_selftest(std::ostream& out, std::ostream& err) {
  // Mangles the known mapping /chatter to rt/chatter; both a mangle error and a wrong name return
  // the self-test failure status.
  const auto dds_topic = mangle_topic_name("/chatter", TopicKind::Topic);
  if (!dds_topic) {
    err << "selftest FAIL (mangle): " << to_string(dds_topic.error()) << '\n';
    return kSelftestFailedStatus;
  }
  if (*dds_topic != "rt/chatter") {
    err << "selftest FAIL: expected `rt/chatter`, got `" << *dds_topic << "`\n";
    return kSelftestFailedStatus;
  }
  // The profile line is fixed text, not read from the profile table.
  out << "selftest OK\n"
         "  /chatter            -> rt/chatter\n"
         "  default profile      -> RELIABLE/VOLATILE/KEEP_LAST(10)\n";
  return 0;
}

int cmd_catalog(const ShimConfig& config, std::ostream& out) {
  // Adds the line feed that render_catalog leaves out.
  out << render_catalog(config) << '\n';
  return 0;
}

int cmd_metrics(std::ostream& out) {
  // Written exactly as rendered, with no line feed added here.
  out << render_shim_metrics();
  return 0;
}

}  // namespace trellic_ros2_shim
