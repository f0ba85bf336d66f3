/*
 * Maps a method and path to a Reply, and turns a Reply into HTTP/1.1 response text.
 * route_with_body handles the POST routes that need the body by looking the path up in
 * kInjectionRoutes. It hands every other request to route, which serves the page, the JSON views
 * and the recording toggle, and answers 404 otherwise.
 */
#include "server/routes.hpp"

#include "server/page.hpp"

namespace trellic_dashboard::server {

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain";
constexpr std::string_view kLiveRecordingPath = "/tmp/trellic-live.trlcrec";

using Injector = std::expected<std::size_t, std::string> (state::DashboardState::*)(std::string_view);

struct InjectionRoute {
  std::string_view path;
  Injector inject;
  std::string_view error_prefix;
};

constexpr InjectionRoute kInjectionRoutes[] = {
    {"/api/inject/topics", &state::DashboardState::inject_topics_json, "inject topics: "},
    {"/api/inject/participants", &state::DashboardState::inject_participants_json, "inject participants: "},
    {"/api/inject/histograms", &state::DashboardState::inject_histograms_json, "inject histograms: "},
};

// Flips what the page shows; nothing is recorded and no file is touched.
std::string toggle_recording(state::DashboardState& state) {
  // Reads the current state back from its JSON text, so this depends on recording_json writing
  // "active":true with no space after the colon.
  const bool active = state.recording_json().find("\"active\":true") != std::string::npos;
  // Switching off stores a default-constructed RecordingState rather than clearing fields one by
  // one.
  state::RecordingState next;
  if (!active) {
    next.active = true;
    next.output_path = std::string(kLiveRecordingPath);
  }
  state.set_recording(std::move(next));
  return state.recording_json();
}

}  // namespace

Reply route_with_body(std::string_view method, std::string_view path, std::string_view body,
                      state::DashboardState& state) {
  if (method == "POST") {
    for (const auto& injection : kInjectionRoutes) {
      if (path != injection.path) continue;
      // Calls the state's member function through the table entry. It returns the number injected
      // or an error text, and an error becomes a 400 carrying the route's prefix.
      const auto injected = (state.*injection.inject)(body);
      if (!injected) return {kText, 400, std::string(injection.error_prefix) + injected.error() + "\n"};
      return {kJson, 200, "{\"injected\":" + std::to_string(*injected) + "}"};
    }
  }
  // A POST to any other path also ends up here, so it gets the toggle or a 404.
  return route(method, path, state);
}

Reply route(std::string_view method, std::string_view path, state::DashboardState& state) {
  if (method == "GET") {
    if (path == "/" || path == "/index.html") return {kHtml, 200, std::string(kPage)};
    if (path == "/api/topics") return {kJson, 200, state.topics_json()};
    if (path == "/api/participants") return {kJson, 200, state.participants_json()};
    if (path == "/api/histograms") return {kJson, 200, state.histograms_json()};
    if (path == "/api/graph") return {kJson, 200, state.graph_json()};
    if (path == "/api/recording") return {kJson, 200, state.recording_json()};
  } else if (method == "POST" && path == "/api/recording/toggle") {
    return {kJson, 200, toggle_recording(state)};
  }
  return {kText, 404, "not found\n"};
}

std::string reply_text(const Reply& reply) {
  std::string text = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 404 ? " Not Found" : " OK");
  text += "\r\nContent-Type: ";
  text += reply.content_type;
  // The length is body.size() in bytes, measured on the same string that is appended below, so
  // multi-byte UTF-8 in the body is counted correctly.
  text += "\r\nContent-Length: " + std::to_string(reply.body.size());
  text += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  text += reply.body;
  return text;
}

}  // namespace trellic_dashboard::server
