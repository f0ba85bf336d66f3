#pragma once

#include <string_view>

namespace trellic_dashboard::server {

// The dashboard's single page: tables of topics, participants and latency
// summaries, the recording switch and the discovery graph, refreshed from the
// JSON views every second. Served unchanged at / and /index.html.
extern const std::string_view kPage;

}  // namespace trellic_dashboard::server
