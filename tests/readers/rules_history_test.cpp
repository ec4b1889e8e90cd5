/*
 * Tests scan_rules_history on temporary directories. It checks which entries are listed, that the
 * newest 200 by modification time are kept newest first, how the directory path joins a name, and
 * that a path that is not a directory gives an empty list.
 */
#include "readers/rules_history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "support/test_files.h"

namespace {

void set_mtime_ms(const std::string& path, std::int64_t ms) {
  // Splits milliseconds into seconds and nanoseconds, adding 500 ns so the time lies inside the
  // millisecond. For example, 1700000000005 gives 1700000000 s and 5000500 ns, and reading it back
  // must truncate to the same ms.
  const timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000 + 500};
  const timespec times[2] = {t, t};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::set<std::string> listed_paths(const std::vector<RulesetVersion>& versions) {
  std::set<std::string> paths;
  for (const auto& v : versions) paths.insert(v.path);
  return paths;
}

// Two id lines in 27 bytes: 7 for "rules:\n" plus 10 for each id line.
const char* const kValidRules = "rules:\n  - id: a\n  - id: b\n";

TEST(ScanRulesHistory, ListsOnlyRegularYamlFilesDirectlyInsideTheDirectory) {
  TempDir dir;
  TempDir elsewhere;
  write_file(elsewhere.file("target.txt"), kValidRules);
  for (const char* name : {"a.yaml", "b.yml", "d.YAML", "e.yaml.bak", ".yaml", "notes.txt"}) {
    write_file(dir.file(name), kValidRules);
  }
  std::filesystem::create_symlink(elsewhere.file("target.txt"), dir.file("c.yaml"));
  std::filesystem::create_symlink(dir.file("gone.yaml"), dir.file("dangling.yaml"));
  std::filesystem::create_directory(dir.file("f.yaml"));
  write_file(dir.file("f.yaml") + "/inner.yaml", kValidRules);
  std::filesystem::create_directory_symlink(dir.file("f.yaml"), dir.file("g.yml"));
  ASSERT_EQ(mkfifo(dir.file("p.yaml").c_str(), 0644), 0);

  const auto versions = scan_rules_history(dir.path);
  // Only a.yaml, b.yml and the link c.yaml are listed. d.YAML, e.yaml.bak and ".yaml" are not. The
  // directory, the link to it, the dangling link and the FIFO are not listed, and neither is
  // inner.yaml inside the subdirectory.
  EXPECT_EQ(listed_paths(versions),
            (std::set<std::string>{dir.file("a.yaml"), dir.file("b.yml"), dir.file("c.yaml")}));
  for (const auto& v : versions) {
    EXPECT_TRUE(v.valid) << v.path;
    EXPECT_EQ(v.rule_count, 2) << v.path;
    EXPECT_EQ(v.bytes, 27) << v.path;  // a link reports its target's size
  }
}

TEST(ScanRulesHistory, KeepsTheNewestTwoHundredOfTwoHundredFiftyNewestFirst) {
  TempDir dir;
  const std::int64_t base_ms = 1700000000000;
  for (int i = 0; i < 250; ++i) {
    const std::string path = dir.file("v" + std::to_string(i) + ".yaml");
    // Every tenth version is broken; it is listed by its time like the rest.
    write_file(path, i % 10 == 0 ? "- id: x\n" : kValidRules);
    set_mtime_ms(path, base_ms + i * 1000);
  }

  const auto versions = scan_rules_history(dir.path);
  ASSERT_EQ(versions.size(), 200u);
  for (std::size_t k = 0; k < versions.size(); ++k) {
    // Times are base plus i seconds, so the newest is v249 and position k holds v(249 - k). v0 to
    // v49 fall outside the 200.
    const int i = 249 - static_cast<int>(k);
    EXPECT_EQ(versions[k].path, dir.file("v" + std::to_string(i) + ".yaml"));
    EXPECT_EQ(versions[k].modified_ms, base_ms + i * 1000);
    EXPECT_EQ(versions[k].valid, i % 10 != 0) << versions[k].path;
    // Every tenth file has an id line but no rules: line. It is listed as invalid with one rule
    // counted.
    EXPECT_EQ(versions[k].error, i % 10 == 0 ? "missing top-level rules:" : "");
    EXPECT_EQ(versions[k].rule_count, i % 10 == 0 ? 1 : 2);
  }
}

TEST(ScanRulesHistory, JoinsTheDirectoryAndNameWithOneSlash) {
  TempDir dir;
  write_file(dir.file("a.yaml"), "");
  const auto versions = scan_rules_history(dir.path + "/");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].path, dir.path + "/a.yaml");
  // An empty file is still listed, with the empty-file error and 0 bytes.
  EXPECT_FALSE(versions[0].valid);
  EXPECT_EQ(versions[0].error, "empty rules file");
  EXPECT_EQ(versions[0].bytes, 0);
}

TEST(ScanRulesHistory, FollowsALinkToADirectory) {
  TempDir dir;
  TempDir real;
  write_file(real.file("a.yaml"), kValidRules);
  std::filesystem::create_directory_symlink(real.path, dir.file("history"));
  const auto versions = scan_rules_history(dir.file("history"));
  // The listed path keeps the link's name, not the name of the target directory.
  EXPECT_EQ(listed_paths(versions), (std::set<std::string>{dir.file("history") + "/a.yaml"}));
}

TEST(ScanRulesHistory, AnythingButADirectoryGivesAnEmptyList) {
  TempDir dir;
  write_file(dir.file("plain.yaml"), kValidRules);
  std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
  for (const std::string& path :
       {dir.file("plain.yaml"), dir.file("missing"), dir.file("dangling"), std::string()}) {
    // A regular file, a missing path, a dangling link and the empty string each give an empty
    // list, with no error reported.
    EXPECT_TRUE(scan_rules_history(path).empty()) << path;
  }
}

}  // namespace
