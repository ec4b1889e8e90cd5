/*
 * Derives the end-of-refresh values from one cycle's samples. records_per_second measures the
 * evaluated-records counter against the previous cycle's baseline, and the caller must store the
 * returned baseline for the next call. history_point packs that rate with three latency means, and
 * the last two functions decide whether the point is kept and trim the history.
 */
#include "dashboard/rate_history.h"

#include <cstddef>

#include "readers/engine_metrics.h"
#include "readers/metrics_text.h"

RateStep records_per_second(const std::vector<MetricSample>& samples, bool scraped,
                            std::int64_t now_ms, RateBaseline baseline) {
  RateStep step;
  step.baseline = baseline;
  if (!scraped) return step;
  const double evaluated = first_unlabelled_value(samples, kRecordsEvaluatedTotal);
  // The negated test also sends NaN here, so such a value keeps the old baseline.
  if (!(evaluated > 0.0)) return step;
  // A counter that went back (engine restart) or a clock that did not
  // advance gives no rate, but still becomes the new baseline.
  if (baseline.ts_ms > 0 && baseline.ts_ms < now_ms && evaluated >= baseline.evaluated_total) {
    // Example: a baseline of 1000 records at 10000 ms and 3000 at 12000 ms give 2000 * 1000 / 2000
    // = 1000 records per second.
    step.rps = (evaluated - baseline.evaluated_total) * 1000.0 /
               static_cast<double>(now_ms - baseline.ts_ms);
  }
  step.baseline = RateBaseline{evaluated, now_ms};
  return step;
}

HistoryPoint history_point(const std::vector<MetricSample>& samples, std::int64_t now_ms,
                           double rps) {
  HistoryPoint point;
  point.ts_ms = now_ms;
  point.rps = rps;
  point.total_ms = latency_mean_ms(samples, kBatchTotalLatency);
  point.evaluation_ms = latency_mean_ms(samples, kBatchEvaluationLatency);
  point.transpose_ms = latency_mean_ms(samples, kBatchTransposeLatency);
  return point;
}

bool history_point_wanted(const HistoryPoint& point, const DashboardSnapshot& next) {
  return point.rps > 0.0 || point.total_ms > 0.0 || !next.metrics.samples.empty() ||
         next.decisions.total_recent > 0 || !next.benchmarks.rows.empty();
}

std::vector<HistoryPoint> append_history_point(std::vector<HistoryPoint> history,
                                               const HistoryPoint& point) {
  history.push_back(point);
  // With 181 points after the push, one is erased from the front, so the newest 180 stay in order.
  if (history.size() > kHistoryCapacity) {
    history.erase(history.begin(),
                  history.begin() + static_cast<std::ptrdiff_t>(history.size() - kHistoryCapacity));
  }
  return history;
}
