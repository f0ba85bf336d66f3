#pragma once

// What the dashboard answers to a method and a path: the page, the JSON
// views, the three injection routes and the recording toggle.

#include <cstdint>
#include <string>
#include <string_view>

#include "state/dashboard_state.hpp"

namespace trellic_dashboard::server {

struct Reply {
  std::string_view content_type;
  std::uint16_t status = 200;
  std::string body;
};

// The injection routes (POST with a body); everything else goes to route.
Reply route_with_body(std::string_view method, std::string_view path, std::string_view body,
                      state::DashboardState& state);

// Methods and paths compare whole and case-sensitively; anything unknown is
// 404 "not found".
Reply route(std::string_view method, std::string_view path, state::DashboardState& state);

// Status line, Content-Type, Content-Length, Cache-Control, Connection, the
// empty line and the body.
std::string reply_text(const Reply& reply);

}  // namespace trellic_dashboard::server
