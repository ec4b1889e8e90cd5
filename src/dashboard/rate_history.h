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

// Records per second from the first unlabelled kRecordsEvaluatedTotal sample
// E of this cycle's scrape. A cycle whose scrape failed (`scraped` false: the
// samples are the last good scrape's, so E would seem unchanged) gives 0 and
// leaves the baseline alone, so that the first good scrape after an outage
// measures the mean rate over it. So do a missing E and one not above 0 (NaN
// included). Otherwise the rate is (E - prev_evaluated_total) * 1000 /
// (now_ms - prev_ts_ms) when a baseline exists (prev_ts_ms > 0), the clock
// advanced and E did not go back, else 0; either way E at now_ms becomes the
// new baseline.
double records_per_second(const std::vector<MetricSample>& samples, bool scraped,
                          std::int64_t now_ms, double& prev_evaluated_total,
                          std::int64_t& prev_ts_ms);

// The history point of one cycle: its time, its rate and the three latency
// histogram means in milliseconds (latency_mean_ms).
HistoryPoint history_point(const std::vector<MetricSample>& samples, std::int64_t now_ms,
                           double rps);

// Whether the cycle that built `next` has anything to show, so that `point`
// joins the history: a positive rate or total latency, any sample, any
// decision row or any benchmark row. The dead-letter log and the rules files
// never count.
bool history_point_wanted(const HistoryPoint& point, const DashboardSnapshot& next);

// Appends `point` and drops the oldest points beyond the 180 newest, keeping
// their order.
void append_history_point(std::vector<HistoryPoint>& history, const HistoryPoint& point);
