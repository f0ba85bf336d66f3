#pragma once

// The built-in sample data of --demo and the ticker that keeps its three
// latency summaries moving.

#include <cstdint>
#include <memory>
#include <vector>

#include "state/dashboard_state.hpp"

namespace trellic_dashboard::demo {

std::vector<state::ParticipantInfo> demo_participants();
std::vector<state::TopicInfo> demo_topics();
std::vector<state::DiscoveryEdge> demo_edges();

// The three summaries after tick n (n = 0 at start): a sawtooth of period
// 30 s around the start values.
std::vector<state::HistogramSnapshot> demo_histograms(std::uint64_t tick);

// Stores all demo data in the state (participants, topics, histograms, edges,
// then the default recording state).
void load_demo_data(state::DashboardState& state);

// A detached thread that replaces the histograms once a second, forever.
// Returns false when the thread could not be started.
bool spawn_demo_ticker(std::shared_ptr<state::DashboardState> state);

}  // namespace trellic_dashboard::demo
