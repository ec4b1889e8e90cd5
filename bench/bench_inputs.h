// The inputs every benchmark of this binary reads: the folder written by
// bench/fixtures/generate.py, a loopback endpoint that serves a metrics body,
// and dashboards refreshed once from the largest inputs, with their
// snapshots.
#pragma once

#include <cstdint>
#include <string>

#include "dashboard/dashboard_server.h"
#include "dashboard/snapshot.h"

// Sets the fixture folder; main calls it once before any benchmark runs.
void set_fixtures_dir(std::string dir);

// `name` inside the fixture folder.
std::string fixture_path(const std::string& name);

// The whole content of fixture `name`; aborts with a message when it cannot
// be read, since no figure means anything without its input.
std::string read_fixture(const std::string& name);

// Which metrics body the dashboard of dashboard_with() scrapes.
enum class MetricsBody { kNode, kLarge };

// A DashboardServer configured with every fixture (both logs, the rules
// files, the history folder, the results file and a loopback endpoint that
// serves the chosen metrics body), refreshed once. Built on first use and
// kept for the whole run; not started, so no polling thread runs.
// Benchmarks may call snapshot() and refresh() on it from one thread, and
// read its options() for the paths and the URL of its inputs.
DashboardServer& dashboard_with(MetricsBody body);

// The snapshot that dashboard_with(body) published after its refresh, with a
// full history of 180 points, as after three minutes of running (the summary
// writes every point): what the documents are built from. Built with it.
const DashboardSnapshot& snapshot_with(MetricsBody body);
