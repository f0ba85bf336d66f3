// One request's bytes through parsing, routing and the state on a fresh
// state: whatever arrives, every reply carries its body's exact length and
// every view stays valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trellic/foundation/utf8.hpp"
#include "server/http_request.hpp"
#include "server/routes.hpp"
#include "state/dashboard_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trellic_dashboard;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto request = server::parse_request(bytes);
  if (!request) return 0;
  state::DashboardState state;
  const server::Reply reply = server::route_with_body(request->method, request->path, request->body, state);
  const std::string text = server::reply_text(reply);
  if (!text.ends_with(reply.body) ||
      text.find("Content-Length: " + std::to_string(reply.body.size()) + "\r\n") == std::string::npos) {
    std::abort();
  }
  for (const std::string& view : {state.topics_json(), state.participants_json(), state.histograms_json(),
                                  state.graph_json(), state.recording_json(), reply.body}) {
    if (!trellic_foundation::is_valid_utf8(view)) std::abort();
  }
  return 0;
}
