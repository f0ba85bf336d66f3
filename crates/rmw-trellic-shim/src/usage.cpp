/*
 * Supplies the shim's fixed help text as a view of one string literal with static storage, so a
 * caller may keep the view for as long as the program runs.
 */
#include "usage.hpp"

namespace trellic_ros2_shim {

std::string_view usage_text() {
  // The program tests compare this text byte for byte against their own copy in kUsage, so any
  // change to wording, spacing or the version must be made there too. The columns are lined up by
  // hand with blanks, because nothing here pads them.
  return "trellic-ros2-shim 1.0.0\n"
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
}

}  // namespace trellic_ros2_shim
