/*
 * Checks ruleset_json, the document describing the active and candidate ruleset files: their
 * paths, flags, counts, texts, diff rows and history versions. The tests compare whole documents
 * to fix the member order. member_text reads one string member back, still escaped, so the size
 * limit on texts can be measured in output bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "web/documents.h"

namespace {

// The raw (still escaped) text of the string member `key` of `doc`.
std::string member_text(const std::string& doc, const std::string& key) {
  const std::string head = "\"" + key + "\":\"";
  const std::size_t start = doc.find(head);
  if (start == std::string::npos) return "<missing>";
  std::size_t i = start + head.size();
  std::string text;
  // A backslash is copied together with the byte after it, so an escaped quote does not end the
  // member. The result keeps its escapes, which is why an all-quote text measures twice its
  // length.
  while (i < doc.size() && doc[i] != '"') {
    if (doc[i] == '\\' && i + 1 < doc.size()) text += doc[i++];
    text += doc[i++];
  }
  return text;
}

TEST(RulesetJson, EmptyStateGivesTheEmptyStructure) {
  EXPECT_EQ(ruleset_json(DashboardSnapshot{}),
            R"({"active_path":"","candidate_path":"","history_dir":"","active_configured":false,)"
            R"("candidate_configured":false,"active_valid":false,"candidate_valid":false,)"
            R"("active_modified_ms":0,"candidate_modified_ms":0,"active_bytes":0,)"
            R"("candidate_bytes":0,"active_rule_count":0,"candidate_rule_count":0,)"
            R"("active_error":"","candidate_error":"","operator_counts":{},"action_counts":{},)"
            R"("field_counts":{},"active_yaml":"","candidate_yaml":"","diff_rows":[],)"
            R"("versions":[]})");
}

TEST(RulesetJson, WritesCountsBeforeTextsAndKindSecondInDiffRows) {
  DashboardSnapshot s;
  RulesetState& r = s.ruleset;
  r.active_path = "/r/active.yaml";
  r.candidate_path = "/r/candidate.yaml";
  r.history_dir = "/r/history";
  r.active_configured = true;
  r.candidate_configured = true;
  r.active_valid = false;
  r.candidate_valid = true;
  r.active_modified_ms = 11;
  r.candidate_modified_ms = 22;
  r.active_bytes = -1;  // a failed size query is written unclamped
  r.candidate_bytes = 30;
  r.active_rule_count = 0;
  r.candidate_rule_count = 2;
  r.active_error = "file not found or not readable";
  r.candidate_error = "";
  // gt is given before eq, but eq is expected first, so count objects come out in key order.
  r.operator_counts = {{"gt", 2}, {"eq", 1}};
  r.action_counts = {{"deny", 1}};
  r.field_counts = {{"amount", 3}};
  r.candidate_yaml = "rules:\n";
  // The document writes kind right after line, ahead of the two texts that are given before it
  // here.
  r.diff_rows.push_back(DiffRow{3, "a", "", "removed"});
  r.versions.push_back(RulesetVersion{"/r/history/v1.yaml", 44, 55, 6, true, ""});
  // A version's bytes of -1 is written as given, like active_bytes.
  r.versions.push_back(RulesetVersion{"/r/history/v0.yml", 0, -1, 0, false, "bad \"x\""});
  EXPECT_EQ(ruleset_json(s),
            R"({"active_path":"/r/active.yaml","candidate_path":"/r/candidate.yaml",)"
            R"("history_dir":"/r/history","active_configured":true,"candidate_configured":true,)"
            R"("active_valid":false,"candidate_valid":true,"active_modified_ms":11,)"
            R"("candidate_modified_ms":22,"active_bytes":-1,"candidate_bytes":30,)"
            R"("active_rule_count":0,"candidate_rule_count":2,)"
            R"("active_error":"file not found or not readable","candidate_error":"",)"
            R"("operator_counts":{"eq":1,"gt":2},"action_counts":{"deny":1},)"
            R"("field_counts":{"amount":3},"active_yaml":"","candidate_yaml":"rules:\n",)"
            R"("diff_rows":[{"line":3,"kind":"removed","active":"a","candidate":""}],)"
            R"("versions":[{"path":"/r/history/v1.yaml","modified_ms":44,"bytes":55,)"
            R"("rule_count":6,"valid":true,"error":""},{"path":"/r/history/v0.yml",)"
            R"("modified_ms":0,"bytes":-1,"rule_count":0,"valid":false,"error":"bad \"x\""}]})");
}

TEST(RulesetJson, CutsEachTextAtTwoHundredThousandBytesBeforeEscaping) {
  struct Case {
    std::size_t size;
    std::size_t want_size;
  } cases[] = {
      {200000, 200000},  // written whole
      {200001, 200000},  // loses its last byte
  };
  for (const auto& c : cases) {
    DashboardSnapshot s;
    // The last byte is z, so the end of the written text shows whether the cut dropped it: 200001
    // bytes come out as 200000 ending in a.
    s.ruleset.active_yaml = std::string(c.size - 1, 'a') + "z";
    s.ruleset.candidate_yaml = std::string(c.size, '"');  // escaping doubles every byte
    const std::string doc = ruleset_json(s);
    const std::string active = member_text(doc, "active_yaml");
    EXPECT_EQ(active.size(), c.want_size) << c.size;
    EXPECT_EQ(active.back(), c.size == c.want_size ? 'z' : 'a') << c.size;
    // The cut counts bytes of the raw text, not of the escaped output: 200001 quotes become
    // 200000, written as 400000 bytes.
    EXPECT_EQ(member_text(doc, "candidate_yaml").size(), 2 * c.want_size) << c.size;
    EXPECT_EQ(s.ruleset.active_yaml.size(), c.size);  // the state keeps its text
  }
}

TEST(RulesetJson, TextWithQuotesBackslashesTabsAndLineBreaksIsEscaped) {
  DashboardSnapshot s;
  // Single quotes are left alone, while CR, LF, tab, the double quote and the backslash take their
  // short escapes.
  s.ruleset.active_yaml = "rules:\r\n  - id: \"a\\b\"\n\top: 'x'\n";
  EXPECT_EQ(member_text(ruleset_json(s), "active_yaml"),
            R"(rules:\r\n  - id: \"a\\b\"\n\top: 'x'\n)");
}

}  // namespace
