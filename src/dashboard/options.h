// The command-line settings of one run.
#pragma once

#include <cstdint>
#include <string>

// Defaults of the command line. A port or poll period below 1 on the command
// line falls back to its default too.
inline constexpr const char* kDefaultHost = "127.0.0.1";
inline constexpr std::int32_t kDefaultPort = 9470;
inline constexpr std::int32_t kDefaultPollMs = 1000;
inline constexpr std::uint64_t kDefaultTailLines = 5000;

// Filled by main from the command line and copied into the DashboardServer.
// An empty path or URL means the input is not configured.
struct DashboardOptions {
  std::string host = kDefaultHost;
  std::int32_t port = kDefaultPort;              // at least 1 when it reaches the server
  std::int32_t poll_ms = kDefaultPollMs;         // at least 1 when it reaches the server
  std::uint64_t tail_lines = kDefaultTailLines;  // never below 1
  std::string decision_log;
  std::string dead_letter_log;
  std::string metrics_url;
  std::string results_jsonl;
  std::string rules;
  std::string candidate_rules;
  std::string rules_history_dir;
};
