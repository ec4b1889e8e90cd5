/*
 * One-line forwards from the live server to the snapshot builder of the same name. Both overloads
 * of a document therefore give the same text for the same snapshot.
 */
#include "web/documents.h"

// Each overload copies the published snapshot once and builds from the copy.

std::string health_json(DashboardServer& server) { return health_json(server.snapshot()); }
std::string summary_json(DashboardServer& server) { return summary_json(server.snapshot()); }
std::string metrics_json(DashboardServer& server) { return metrics_json(server.snapshot()); }
std::string benchmarks_json(DashboardServer& server) { return benchmarks_json(server.snapshot()); }
std::string ruleset_json(DashboardServer& server) { return ruleset_json(server.snapshot()); }

// The limit is passed through unchanged; the snapshot builder decides how many rows it yields.
std::string decisions_json(DashboardServer& server, std::size_t limit) {
  return decisions_json(server.snapshot(), limit);
}
std::string rules_json(DashboardServer& server, std::size_t limit) {
  return rules_json(server.snapshot(), limit);
}
std::string errors_json(DashboardServer& server, std::size_t limit) {
  return errors_json(server.snapshot(), limit);
}
