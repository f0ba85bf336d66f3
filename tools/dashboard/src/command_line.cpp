/*
 * Turns the argument list into Settings plus messages in one left-to-right pass. Each recognised
 * option updates the settings, and each bad or unknown argument adds a message and is otherwise
 * skipped. A help word stops the pass at once. A later --bind or --prometheus value replaces an
 * earlier one.
 */
#include "command_line.hpp"

namespace trellic_dashboard {

using trellic_monitor::socket_address::SocketAddress;

const std::string_view kUsage =
    "trellic-dashboard \u2014 Live-Monitoring-Dashboard\n"
    "\n"
    "USAGE:\n"
    "  trellic-dashboard [--bind ADDR:PORT] [--prometheus ADDR:PORT] [--demo]\n"
    "\n"
    "OPTIONS:\n"
    "  --bind ADDR:PORT        HTTP-Bind fuer SPA + JSON, default 127.0.0.1:8089\n"
    "  --prometheus ADDR:PORT  Sidecar-Server fuer /metrics-Scrape (trellic-monitor-1.0 \u00a76.3),\n"
    "                          z.B. 127.0.0.1:9464. Standardmaessig deaktiviert.\n"
    "  --demo                  Synthetisches Demo-Backend mit Fake-Daten\n"
    "                          fuer UI-Entwicklung\n"
    "\n";

CommandLine read_command_line(std::span<const std::string> args) {
  CommandLine line{.settings = {.bind = SocketAddress::ipv4(0x7f000001, 8089)}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments after a help word are never read, so they produce no messages; messages from
    // arguments before it are kept.
    if (arg == "-h" || arg == "--help" || arg == "help") {
      line.show_usage = true;
      return line;
    }
    if (arg == "--bind" || arg == "--prometheus") {
      // The break ends the whole pass, which loses nothing because this option is the last
      // argument.
      if (i + 1 == args.size()) break;  // an option without its value is ignored
      const std::string& value = args[++i];
      const auto address = SocketAddress::parse(value);
      if (arg == "--bind") {
        if (address) {
          line.settings.bind = *address;
        } else {
          line.messages.push_back("invalid --bind value: " + value + "\n");
        }
      } else if (address) {
        line.settings.prometheus = *address;
      } else {
        line.messages.push_back("invalid --prometheus value: " + value + " (" +
                                std::string(to_string(address.error())) + ")\n");
      }
      continue;
    }
    if (arg == "--demo") {
      line.settings.demo = true;
      continue;
    }
    // Anything else, a bare value included, is reported, and the pass goes on.
    line.messages.push_back("unknown flag: " + arg + "\n");
  }
  return line;
}

}  // namespace trellic_dashboard
