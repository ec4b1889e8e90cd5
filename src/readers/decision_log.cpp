#include "readers/decision_log.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/log_tail.h"
#include "readers/ndjson_fields.h"
#include "readers/number.h"
#include "readers/row_refill.h"

namespace {

// Sets every field of the row from the line, whatever it held before.
void parse_decision_line(std::string_view line, DecisionRow& row) {
  row.ts_ms = truncate_to_int64(json_number_field(line, "ts_ms").value_or(0.0));
  assign_json_string_field(line, "ruleset_version", row.ruleset_version);
  row.batch_row = truncate_to_int64(json_number_field(line, "batch_row").value_or(0.0));
  const auto matched_at = find_json_value(line, "matched");
  row.matched = matched_at && line.substr(*matched_at, 4) == "true";
  assign_json_string_field(line, "decision", row.decision);
  row.score = json_number_field(line, "score").value_or(0.0);
  assign_json_string_field(line, "risk_band", row.risk_band);
  assign_json_string_field(line, "winning_rule_id", row.winning_rule_id);
}

// Counts the rows per key in an open-addressing table of views into the
// rows (which refill_rows never moves), then hands
// the keys to the ordered map in one sorted pass. A window holds a few
// thousand distinct rule ids, and a tree descent with a string comparison
// per level for every row costs more than one hash probe per row and a sort
// of the distinct keys; the table allocates once, not per key.
class KeyTally {
 public:
  explicit KeyTally(std::size_t rows) {
    std::size_t size = 16;
    while (size < rows * 2) size *= 2;
    slots_.resize(size);
  }

  void add(std::string_view key) {
    const std::size_t mask = slots_.size() - 1;
    const std::size_t hash = std::hash<std::string_view>{}(key);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.count == 0) {
        slot.key = key;
        slot.count = 1;
        return;
      }
      if (slot.key == key) {
        ++slot.count;
        return;
      }
    }
  }

  // Makes `map` hold exactly the tallied keys and counts. Keys already in
  // the map keep their nodes (a window mostly holds the rule ids of the last
  // cycle's); the others are erased or added in one ordered pass.
  void into(CountMap& map) const {
    std::vector<const Slot*> used;
    for (const Slot& slot : slots_) {
      if (slot.count != 0) used.push_back(&slot);
    }
    std::sort(used.begin(), used.end(),
              [](const Slot* a, const Slot* b) { return a->key < b->key; });
    auto at = map.begin();
    for (const Slot* slot : used) {
      while (at != map.end() && std::string_view(at->first) < slot->key) at = map.erase(at);
      if (at != map.end() && at->first == slot->key) {
        at->second = slot->count;
        ++at;
      } else {
        map.emplace_hint(at, slot->key, slot->count);
      }
    }
    map.erase(at, map.end());
  }

 private:
  struct Slot {
    std::string_view key;
    std::int64_t count = 0;
  };
  std::vector<Slot> slots_;
};

// Refills `state` from the lines as if it were built anew, keeping the rows'
// blocks and the nodes of the winning rules that the last reading also held.
void refill_state(const std::vector<std::string_view>& lines, DecisionState& state) {
  std::vector<DecisionRow> rows = std::move(state.rows);
  CountMap winning_rule_counts = std::move(state.winning_rule_counts);
  state = DecisionState();
  double score_sum = 0.0;
  std::string last_version;
  KeyTally winning_rules(lines.size());
  refill_rows(lines, rows, [&](std::string_view line, DecisionRow& row) {
    parse_decision_line(line, row);
    ++state.total_recent;
    if (row.matched) ++state.matched_recent;
    score_sum += row.score;
    if (!row.decision.empty()) ++state.decision_counts[row.decision];
    if (!row.risk_band.empty()) ++state.risk_band_counts[row.risk_band];
    // The tally keeps a view into the row: refill_rows never moves them.
    if (!row.winning_rule_id.empty()) winning_rules.add(row.winning_rule_id);
    // Rows of one batch share their version: look it up only when it changes.
    if (!row.ruleset_version.empty() && row.ruleset_version != last_version) {
      state.ruleset_versions.insert(row.ruleset_version);
      last_version = row.ruleset_version;
    }
  });
  // Moving the vector leaves its rows where they are: the tally's views hold.
  state.rows = std::move(rows);
  winning_rules.into(winning_rule_counts);
  state.winning_rule_counts = std::move(winning_rule_counts);
  if (state.total_recent > 0) {
    state.avg_score_recent = score_sum / static_cast<double>(state.total_recent);
  }
}

}  // namespace

DecisionLogSource::DecisionLogSource(std::string path_, std::uint64_t tail_lines_)
    : path(std::move(path_)), tail_lines(tail_lines_) {}

DecisionState DecisionLogSource::load(SourceStatus& status) {
  load_log_tail(kDecisionLogInputName, path, tail_lines, kDecisionLogWindowBytes, status,
                [this](const std::vector<std::string_view>& lines) { refill_state(lines, cache); });
  return cache;
}
