// The command-line settings of one run.
#pragma once

#include <cstdint>
#include <string>

// Filled by main from the command line and copied into the DashboardServer.
// An empty path or URL means the input is not configured.
struct DashboardOptions {
  std::string host = "127.0.0.1";
  std::int32_t port = 9470;         // at least 1 when it reaches the server
  std::int32_t poll_ms = 1000;      // at least 1 when it reaches the server
  std::uint64_t tail_lines = 5000;  // never below 1
  std::string decision_log;
  std::string dead_letter_log;
  std::string metrics_url;
  std::string results_jsonl;
  std::string rules;
  std::string candidate_rules;
  std::string rules_history_dir;
};
