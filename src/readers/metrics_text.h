// The subset of the Prometheus text exposition that the dashboard reads, and
// the figures taken from its samples. Pure functions of text and values: no
// I/O, no messages, any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/records.h"

// One sample per accepted line of `body`, in line order. Lines end at "\n"
// and are trimmed. The series text of a line ends at its first blank or tab,
// unless a "{" stands before that one: then blanks and tabs inside the label
// set end nothing, and the series text ends at the first one after the "}"
// that closes the set. From that "{" on, a double quote opens a value (a
// backslash takes the byte after it, the next double quote that no backslash
// takes closes it), blanks and tabs inside values never count, and the set
// closes at its first "}" outside values. A set that never closes ends the
// series text at its first blank or tab outside values, or at the first of
// the line when the line ends inside a value before one; a line that ends
// inside a value opened after the "}" ends it at the first blank or tab after
// the "}". The name is the text before the "{"; the labels are
// parse_metric_labels of the text between it and the last "}" of the series
// text. Blank lines, "#" lines, lines whose series text ends at no blank or
// tab and lines whose value text strtod cannot start reading are passed
// over. Anything after the value (a timestamp) is ignored; nothing is
// merged. One forward pass, linear in the body; never fails.
std::vector<MetricSample> parse_metrics_text(std::string_view body);

// The samples of parse_metrics_text when `body` gives at most `max_samples`
// of them; nullopt otherwise. The pass stops at the first accepted line past
// `max_samples` and builds no sample beyond them: the memory the samples take
// is bounded by the cap, however many lines the body holds.
std::optional<std::vector<MetricSample>> parse_metrics_text_at_most(std::string_view body,
                                                                    std::size_t max_samples);

// The labels between the braces of one series: key=value pairs separated by
// commas, each value, after any blanks and tabs that follow the "=", quoted
// (backslash escapes decoded by json_unescape; a missing closing quote runs
// to the end) or bare up to the next comma (raw, without blanks and tabs at
// its ends). Keys are trimmed and may be empty; a later key overwrites an
// earlier one; text from a key without "=" on is ignored. Never fails.
std::map<std::string, std::string> parse_metric_labels(std::string_view text);

// The value of the first sample named exactly `name` without labels; 0 when
// there is none. Labelled samples never count. One pass, stops at the match.
double first_unlabelled_value(const std::vector<MetricSample>& samples, std::string_view name);

// The mean of the histogram `base`: the last unlabelled base + "_sum" sample
// divided by the last unlabelled base + "_count" sample; 0 unless that count
// is above 0 (a missing sum with a count gives 0). In the histogram's own
// unit; a non-finite sum passes through. One pass over the samples.
double histogram_mean(const std::vector<MetricSample>& samples, std::string_view base);
