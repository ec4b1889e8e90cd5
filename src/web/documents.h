// The eight JSON documents under "/api/". Each is a compact JSON text built
// from one snapshot value; the DashboardServer overloads take one copy of the
// published snapshot first and hold no lock while the text is built. Safe on
// any number of threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dashboard/dashboard_server.h"
#include "dashboard/snapshot.h"

// Version written at the head of the health and summary documents.
inline constexpr const char* kDashboardVersion = "0.1.0";

// "/api/health": version, last_update_ms and every input's status.
std::string health_json(const DashboardSnapshot& snapshot);
std::string health_json(DashboardServer& server);

// "/api/summary": counters, rates, latencies, counts and history.
std::string summary_json(const DashboardSnapshot& snapshot);
std::string summary_json(DashboardServer& server);

// "/api/metrics": every scraped sample with its labels.
std::string metrics_json(const DashboardSnapshot& snapshot);
std::string metrics_json(DashboardServer& server);

// "/api/decisions": the last `limit` decision rows, oldest first.
std::string decisions_json(const DashboardSnapshot& snapshot, std::size_t limit);
std::string decisions_json(DashboardServer& server, std::size_t limit);

// "/api/rules": per-rule metrics joined with winning-rule counts, best first,
// at most `limit` rows.
std::string rules_json(const DashboardSnapshot& snapshot, std::size_t limit);
std::string rules_json(DashboardServer& server, std::size_t limit);

// "/api/errors": the last `limit` dead-letter rows, oldest first.
std::string errors_json(const DashboardSnapshot& snapshot, std::size_t limit);
std::string errors_json(DashboardServer& server, std::size_t limit);

// "/api/benchmarks": per-format counts and medians, and every result row.
std::string benchmarks_json(const DashboardSnapshot& snapshot);
std::string benchmarks_json(DashboardServer& server);

// "/api/ruleset": validation, counts, texts (cut to 200000 bytes), the diff
// and the history of versions.
std::string ruleset_json(const DashboardSnapshot& snapshot);
std::string ruleset_json(DashboardServer& server);

// The median of `values` (sorted in this copy): the middle value, or the mean
// of the two middle ones; 0 for an empty list.
double median(std::vector<double> values);
