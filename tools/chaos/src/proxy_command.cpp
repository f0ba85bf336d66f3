/*
 * Parses the proxy subcommand's flags into ProxyOptions and runs the proxy. parse_proxy_options
 * reads the arguments as flag-value pairs, checks each value with its own parser, and returns any
 * error as the usage message. run_proxy then creates the proxy, prints the banner, relays for the
 * duration and prints the final stats.
 */
#include "proxy_command.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "os_error.hpp"
#include "probability.hpp"
#include "trellic/cli-args/decimal.hpp"

namespace trellic_chaos {

namespace {

std::string fixed3(double value) {
  char buffer[64];
  // Always three decimals: 0.05 prints as 0.050.
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

std::expected<void, std::string> parse_jitter(const std::string& value, proxy::ProxyConfig& config) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto colon = value.find(':', start);
    pieces.push_back(std::string_view(value).substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // "20" gives low = high = 20 ms (one piece serves as both ends); "5:20" gives 5 and 20; "1:2:3"
  // is refused.
  if (pieces.size() != 1 && pieces.size() != 2) return std::unexpected("--jitter needs N or LO:HI");
  const auto low = parse_duration_ms(pieces.front());
  if (!low) return std::unexpected(low.error());
  const auto high = parse_duration_ms(pieces.back());
  if (!high) return std::unexpected(high.error());
  config.jitter_low = *low;
  config.jitter_high = *high;
  return {};
}

// Prefixes a value parser's reason with the option's name.
template <typename T>
std::expected<T, std::string> named(std::string_view name, std::expected<T, std::string> parsed) {
  if (!parsed) return std::unexpected(std::string(name) + ": " + parsed.error());
  return parsed;
}

}  // namespace

std::expected<ProxyOptions, std::string> parse_proxy_options(std::span<const std::string> args) {
  // Arguments are read in pairs, so an empty list is refused with the same message as a missing
  // --listen.
  if (args.empty()) return std::unexpected("--listen ADDR:PORT required");
  ProxyOptions options;
  std::optional<SocketAddress> listen, forward;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    static constexpr std::string_view kFlags[] = {"--listen", "--forward", "--loss",   "--duplicate", "--reorder",
                                                  "--burst",  "--seed",    "--jitter", "--duration"};
    // The flag is checked before its value is looked for, so an unknown last flag reports as
    // unknown, not as missing a value.
    if (std::find(std::begin(kFlags), std::end(kFlags), flag) == std::end(kFlags)) {
      return std::unexpected("unknown proxy flag: " + flag);
    }
    if (i + 1 >= args.size()) return std::unexpected("missing value for " + flag);
    const std::string& value = args[i + 1];
    auto& config = options.config;
    if (flag == "--listen" || flag == "--forward") {
      const auto address = parse_socket_address(value);
      // substr(2) drops the leading dashes: "listen: invalid socket address syntax".
      if (!address) return std::unexpected(flag.substr(2) + ": invalid socket address syntax");
      (flag == "--listen" ? listen : forward) = *address;
    } else if (flag == "--loss" || flag == "--duplicate" || flag == "--reorder") {
      // Named without dashes here too, so the message starts "loss: ".
      const auto number = parse_probability(flag.substr(2), value);
      if (!number) return std::unexpected(number.error());
      (flag == "--loss" ? config.loss : flag == "--duplicate" ? config.duplicate : config.reorder) = *number;
    } else if (flag == "--burst") {
      // named turns a reason into "burst: reason"; the seed below gets "seed: " in the same way.
      const auto burst = named("burst", trellic_cli_args::parse_u32(value));
      if (!burst) return std::unexpected(burst.error());
      config.burst = *burst;
    } else if (flag == "--seed") {
      const auto seed = named("seed", trellic_cli_args::parse_u64(value));
      if (!seed) return std::unexpected(seed.error());
      config.seed = *seed;
    } else if (flag == "--jitter") {
      if (auto jitter = parse_jitter(value, config); !jitter) return std::unexpected(jitter.error());
    } else {
      const auto duration = parse_duration_ms(value);
      if (!duration) return std::unexpected(duration.error());
      // A flag given twice keeps its last value, since each pair simply overwrites the field.
      options.duration = *duration;
    }
  }
  // Checked only after every pair, so --listen and --forward may come in any order.
  if (!listen) return std::unexpected("--listen ADDR:PORT required");
  if (!forward) return std::unexpected("--forward ADDR:PORT required");
  options.listen = *listen;
  options.forward = *forward;
  return options;
}

std::string proxy_banner(const ProxyOptions& options) {
  const auto& config = options.config;
  return "proxy: " + to_string(options.listen) + " -> " + to_string(options.forward) + " loss=" + fixed3(config.loss) +
         " burst=" + std::to_string(config.burst) + " dup=" + fixed3(config.duplicate) +
         " reorder=" + fixed3(config.reorder) + " jitter=[" + format_duration(config.jitter_low) + "," +
         format_duration(config.jitter_high) + "]\n";
}

int run_proxy(const ProxyOptions& options) {
  auto proxy = proxy::UdpChaosProxy::create(options.listen, options.forward, options.config);
  if (!proxy) {
    std::fprintf(stderr, "proxy bind error: %s\n", os_error_text(proxy.error()).c_str());
    return 1;
  }
  std::fputs(proxy_banner(options).c_str(), stdout);
  // Flushed so the banner shows before the relay blocks, even when stdout is a pipe.
  std::fflush(stdout);
  if (auto ran = proxy->run_for(options.duration); !ran) {
    std::fprintf(stderr, "proxy error: %s\n", os_error_text(ran.error()).c_str());
    return 1;
  }
  // Stats are printed only after a run that ended without a hard error.
  const proxy::ProxyStats& stats = proxy->stats();
  std::printf("stats: forwarded=%llu dropped=%llu duplicated=%llu reordered=%llu bytes_in=%llu bytes_out=%llu\n",
              static_cast<unsigned long long>(stats.forwarded), static_cast<unsigned long long>(stats.dropped),
              static_cast<unsigned long long>(stats.duplicated), static_cast<unsigned long long>(stats.reordered),
              static_cast<unsigned long long>(stats.bytes_in), static_cast<unsigned long long>(stats.bytes_out));
  return 0;
}

}  // namespace trellic_chaos
