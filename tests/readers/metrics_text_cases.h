// The case tables of the metrics text parser. The unit tests check every
// case; the fuzz target's seeds are written from the same rows
// (tests/fuzz/write_seeds.cpp), so that a case added here is a seed too.
#pragma once

#include <map>
#include <string>

#include "support/special_doubles.h"

struct MetricsLineCase {
  const char* line;
  bool kept;
  const char* name;
  std::map<std::string, std::string> labels;
  double value;  // a NaN here asks for a NaN
};

inline const MetricsLineCase kMetricsLineCases[] = {
    {"m 7\r", true, "m", {}, 7},                         // CR line end
    {"   m 7", true, "m", {}, 7},                        // leading blanks
    {"m \t  7", true, "m", {}, 7},                       // several blanks and tabs before the value
    {"m\t7", true, "m", {}, 7},                          // a tab as the gap
    {"m\t7 8", true, "m", {}, 7},                        // a tab before a later blank is the gap
    {"m 12abc", true, "m", {}, 12},                      // text after the number is ignored
    {"m +Inf", true, "m", {}, kInf},                     // the format's infinity
    {"m -Inf", true, "m", {}, -kInf},                    // and its negative
    {"m NaN", true, "m", {}, kNaN},                      // not a number
    {"m 1e3", true, "m", {}, 1000},                      // an exponent
    {"m 0x10", true, "m", {}, 16},                       // strtod's hexadecimal form
    {"m 1e999", true, "m", {}, kInf},                    // beyond double range
    {"m abc", false, "", {}, 0},                         // letters are no value
    {"m -", false, "", {}, 0},                           // a lone minus sign
    {"m", false, "", {}, 0},                             // no gap, no value
    {"  # TYPE m counter", false, "", {}, 0},            // comment after leading blanks
    {"m{a=\"1\" 4", true, "m", {}, 4},                   // "{" without "}": no labels
    {"m{a=\"1\"} 3", true, "m", {{"a", "1"}}, 3},        // a closed label set
    {"m{} 3", true, "m", {}, 3},                         // empty braces
    {"{a=\"1\"} 3", true, "", {{"a", "1"}}, 3},          // an empty name
    {"m}x{a=\"1\" 3", true, "m}x", {}, 3},               // the only "}" stands before the "{"
    {"m{a=\"x}y\"} 3", true, "m", {{"a", "x}y"}}, 3},    // a "}" inside quotes closes nothing
    {"m{a=\"x y\"} 3", true, "m", {{"a", "x y"}}, 3},    // a blank inside quotes is kept
    {"m{a=\"x 5y\"} 3", true, "m", {{"a", "x 5y"}}, 3},  // ... a number after it is no value
    {"m{a=\"x\ty\"}\t3", true, "m", {{"a", "x\ty"}}, 3},  // so is a tab
    // blanks in two values, then a timestamp
    {"m{a=\"x  y\",b=\"z \"} 3 1700000000000", true, "m", {{"a", "x  y"}, {"b", "z "}}, 3},
    {"m{a=\"q\\\" r\"} 3", true, "m", {{"a", "q\" r"}}, 3},  // an escaped quote does not close
    // an escaped backslash, then the closing quote
    {"m{a=\"x\\\\\",b=\"y z\"} 3", true, "m", {{"a", "x\\"}, {"b", "y z"}}, 3},
    {"m{a=\"} {\"} 3", true, "m", {{"a", "} {"}}, 3},  // braces and a blank inside quotes
    {"m{a=\"x y\"}", false, "", {}, 0},                // no blank outside quotes: no value
    // Blanks and tabs inside a label set that closes end nothing.
    {"m{a=\"1\", b=\"2\"} 3", true, "m", {{"a", "1"}, {"b", "2"}}, 3},  // after a comma
    {"f1{a=\"b\", c=\"d\"} 1", true, "f1", {{"a", "b"}, {"c", "d"}}, 1},
    {"f{ a=\"b\"} 1", true, "f", {{"a", "b"}}, 1},                          // after the "{"
    {"f{a = \"b\"} 1", true, "f", {{"a", "b"}}, 1},                         // around "="
    {"f{a=\"b c\", d=\"e\"} 1", true, "f", {{"a", "b c"}, {"d", "e"}}, 1},  // in and after a value
    {"f{a=\"b\" , c=\"d\"} 1", true, "f", {{"a", "b"}, {"c", "d"}}, 1},     // before a comma
    {"f{a=\"b\",\tc=\"d\"}\t1", true, "f", {{"a", "b"}, {"c", "d"}}, 1},    // a tab between pairs
    {"f{a = x , b=y } 1", true, "f", {{"a", "x"}, {"b", "y"}}, 1},          // around bare values
    {"f{a=1, 5} 3", true, "f", {{"a", "1"}}, 3},          // a number inside the set is no value
    {"f{a=\"1\", b=\"2\"}", false, "", {}, 0},            // no blank after the "}": no value
    {"f{a=\"1\"}\"x y\" 3", true, "f", {{"a", "1"}}, 3},  // values still count after the "}"
    {"f{a=\"1\", b=\"2\"}\"x 3", true, "f", {{"a", "1"}, {"b", "2"}}, 3},  // ... one never closed
    {"f{a=x}y} 3", true, "f", {{"a", "x}y"}}, 3},  // labels run to the last "}" of the series text
    // A set that never closes, or a blank before the "{", reads as if
    // blanks and tabs ended the series text wherever they stand.
    {"f{a=1, 5 3", true, "f", {}, 5},            // the number after the blank is the value
    {"f{a=\"1\", b=\"2\" 3", false, "", {}, 0},  // the text after the blank is no value
    {"f {a=\"b\"} 1", false, "", {}, 0},         // a blank before the "{"
    {"m 3 {a=\"x y\"}", true, "m", {}, 3},       // quotes count only after a "{"
    {"m{a=\"x y 4", false, "", {}, 0},           // an unclosed quote: cut at the first blank
    {"m{a=\"x 4 y", true, "m", {}, 4},           // ... as a line without quotes would be
    {"m{a=\"x\\\" 4", true, "m", {}, 4},         // an escaped quote leaves it unclosed
    {"m{a=\"x y\",b=\"4", false, "", {}, 0},     // so does a later quote without a close
    {"m{a=\"x 4\",b=\"4", true, "m", {}, 4},     // ... the line is cut at its first blank
    {"m{a=\"x y\"} 3 \"z", true, "m", {{"a", "x y"}}, 3},  // a quote after the gap is no value's
};

struct MetricLabelsCase {
  const char* text;
  std::map<std::string, std::string> want;
};

inline const MetricLabelsCase kMetricLabelsCases[] = {
    {"a=\"1\",b=\"2\"", {{"a", "1"}, {"b", "2"}}},        // two quoted values
    {"a=1,b=two", {{"a", "1"}, {"b", "two"}}},            // bare values up to the comma
    {"a= x ,b=2", {{"a", "x"}, {"b", "2"}}},              // bare values lose blanks at their ends
    {"a=\tx\v, b=\t", {{"a", "x\v"}, {"b", ""}}},         // ... and tabs, but no other space
    {"a= ,b=2", {{"a", ""}, {"b", "2"}}},                 // only blanks before the comma
    {"a = \t\"q r\"", {{"a", "q r"}}},                    // blanks and tabs before a quote
    {"a=\"1\",a=\"2\"", {{"a", "2"}}},                    // the later value wins
    {"", {}},                                             // empty text
    {" , ,", {}},                                         // only separators
    {"a=\"1\",b", {{"a", "1"}}},                          // a key without "=" ends the text
    {"a=\"1\",b=", {{"a", "1"}, {"b", ""}}},              // "=" as the last byte: empty value
    {"a=\"say \\\"hi\\\"\"", {{"a", "say \"hi\""}}},      // escaped double quotes
    {"a=\"back\\\\slash\"", {{"a", "back\\slash"}}},      // an escaped backslash
    {"a=\"line\\nfeed\"", {{"a", "line\nfeed"}}},         // \n is a line feed
    {"a=\"x,y\",b=\"z\"", {{"a", "x,y"}, {"b", "z"}}},    // a comma inside quotes
    {"a=\"open,b=\"z\"", {{"a", "open,b="}}},             // the next quote closes it
    {"a=\"unclosed", {{"a", "unclosed"}}},                // missing closing quote runs to the end
    {"a=\"ends\\", {{"a", "ends\\"}}},                    // a backslash as the last byte
    {"a=\"x\\\\\",b=\"2\"", {{"a", "x\\"}, {"b", "2"}}},  // an escaped backslash, then the quote
    {"a=\"x\\\"", {{"a", "x\""}}},                        // an escaped quote at the end: unclosed
    {"a=\"1\"b=\"2\"", {{"a", "1"}, {"b", "2"}}},         // no comma needed after a quoted value
    {" key =\"v\"", {{"key", "v"}}},                      // keys are trimmed
    {"=\"v\"", {{"", "v"}}},                              // an empty key
    {"a=\"1\", \tb=\"2\"", {{"a", "1"}, {"b", "2"}}},     // spaces after the comma
};
