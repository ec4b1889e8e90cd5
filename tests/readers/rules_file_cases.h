// The case tables of the rules text scan. The unit tests check every
// case; the fuzz target's seeds are written from the same rows
// (tests/fuzz/write_seeds.cpp), so that a case added here is a seed too.
#pragma once

#include <cstdint>

struct CountYamlValueCase {
  const char* line;
  const char* key;
  const char* want;  // nullptr: nothing is counted
};

inline const CountYamlValueCase kCountYamlValueCases[] = {
    {"op: eq", "op", "eq"},
    {"- op: x", "op", "x"},  // a dash is no word byte
    {"x-op: y", "op", "y"},
    {"op: 'gt' # note", "op", "gt"},  // comment cut, then quotes removed
    {"op: \"gte\"", "op", "gte"},
    {"op: eq\t# note", "op", "eq\t# note"},  // a tab does not start a comment
    {"op: 'a #b'", "op", "'a"},              // the cut comes before the quote test
    {"op: # note", "op", nullptr},           // the comment leaves nothing
    {"op: ''", "op", nullptr},               // empty once the quotes are gone
    {"op: \"a'", "op", "\"a'"},              // quotes that do not match stay
    {"op: \"", "op", "\""},                  // one quote is no pair
    {"field: [a, b]", "field", nullptr},     // flow sequence
    {"op: {x: 1}", "op", nullptr},           // flow mapping
    {"field:", "field", nullptr},
    {"- {field: amount, op: gt}", "field", "amount, op: gt}"},  // runs to the line end
    {"- {field: amount, op: gt}", "op", "gt}"},
    {"description: uses field: amount", "field", "amount"},
    {"subfield: x", "field", nullptr},  // inside a longer key
    {"my_op: y", "op", nullptr},        // "_" is a word byte
    {"top: x", "op", nullptr},
    {"top: a, op: b", "op", nullptr},  // a later occurrence is not tried
    {"op x", "op", nullptr},           // no colon after the key
    {"op: x op: y", "op", "x op: y"},
};

struct ScanRulesTextCase {
  const char* text;
  bool valid;
  const char* error;
  std::int64_t rule_count;
};

inline const ScanRulesTextCase kScanRulesTextCases[] = {
    {"rules:\n  - id: a\n", true, "", 1},
    {"rules: []\n", false, "no rule ids found", 0},
    {"- id: a\n- id: b\nid: c\n", false, "missing top-level rules:", 3},  // counted anyway
    {"", false, "empty rules file", 0},
    {" \n\t\n\r\n", false, "empty rules file", 0},
    {"# rules:\n   # - id: a\n", false, "missing top-level rules:", 0},  // comments only
    {"top:\n  rules:\n    - id: a\n      id: b\n", true, "", 2},         // nesting ignored
    {"- id: a\nrules:\n", true, "", 1},                                  // any order
    {"rules:\n-id: a\n-  id: b\n", false, "no rule ids found", 0},       // not "- id:"
    {"rules:\r\n  - id: a\r\n  - id: b\r\n", true, "", 2},               // CRLF line ends
    {"rules:x\nid:\n", true, "", 1},  // the prefixes alone decide
};
