// The values derived at the end of a refresh: the records-per-second rate,
// the mean batch latencies and the summary history. Pure functions of their
// arguments; the refresh calls them on its own thread, the history update
// under the snapshot mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "dashboard/history.h"
#include "dashboard/snapshot.h"
#include "readers/records.h"

// The starting point of the rate: the evaluated-records counter and the time
// of the last cycle that saw it above 0; ts_ms 0 means none yet.
struct RateBaseline {
  double evaluated_total = 0.0;
  std::int64_t ts_ms = 0;
};

// One cycle's rate and the baseline the next cycle measures from.
struct RateStep {
  double rps = 0.0;
  RateBaseline baseline;
};

// Records per second from the first unlabelled kRecordsEvaluatedTotal sample
// E of this cycle's scrape. A cycle whose scrape failed (`scraped` false: the
// samples are the last good scrape's, so E would seem unchanged) gives 0 and
// keeps `baseline`, so that the first good scrape after an outage measures
// the mean rate over it. So do a missing E and one not above 0 (NaN
// included). Otherwise the rate is (E - baseline.evaluated_total) * 1000 /
// (now_ms - baseline.ts_ms) when a baseline exists (ts_ms > 0), the clock
// advanced and E did not go back, else 0; either way E at now_ms is the
// returned baseline.
RateStep records_per_second(const std::vector<MetricSample>& samples, bool scraped,
                            std::int64_t now_ms, RateBaseline baseline);

// The history point of one cycle: its time, its rate and the three latency
// histogram means in milliseconds (latency_mean_ms).
HistoryPoint history_point(const std::vector<MetricSample>& samples, std::int64_t now_ms,
                           double rps);

// Whether the cycle that built `next` has anything to show, so that `point`
// joins the history: a positive rate or total latency, any sample, any
// decision row or any benchmark row. The dead-letter log and the rules files
// never count.
bool history_point_wanted(const HistoryPoint& point, const DashboardSnapshot& next);

// `history` with `point` appended and the oldest points beyond the 180 newest
// dropped, in their order. Costs the copy of `history` unless it is moved in.
std::vector<HistoryPoint> append_history_point(std::vector<HistoryPoint> history,
                                               const HistoryPoint& point);
