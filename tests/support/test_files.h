// Real files in a private temporary folder for tests.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's path joined with `name` by "/".
  std::string file(const std::string& name) const;

  std::string path;
};

// Writes `content` byte for byte to `path`, replacing the file.
void write_file(const std::string& path, const std::string& content);

// Appends `content` to `path`.
void append_file(const std::string& path, const std::string& content);

// A text of exactly `bytes` bytes: the line `first`, then as many copies of
// the line `filler` as fit, then blanks and a line feed. `first` and
// `filler` end in a line feed, and `first` is shorter than `bytes`.
std::string lines_filling(const std::string& first, const std::string& filler, std::size_t bytes);

// What run_unprivileged found. `ran` is false when the probe could not be
// run where file permissions hold; `why_not` then says why, for the test to
// print as it skips. Otherwise `report` is what the probe returned.
struct UnprivilegedRun {
  bool ran = false;
  std::string why_not;
  std::string report;
};

// Runs `probe` where file permissions are enforced and returns its report:
// in place for an ordinary user; as root, who may read every file, in a
// forked child that has left every supplementary group and taken the uid and
// gid of the user nobody from the user database. `dir` is made searchable by
// others first, so that nobody reaches the files in it. Not run when this
// process is root and there is no user nobody, `dir` cannot be opened to
// others, no child can be started, or the child cannot become nobody. A
// child that ends without handing over its whole report gives a report that
// says so, which no test expects.
UnprivilegedRun run_unprivileged(const TempDir& dir, const std::function<std::string()>& probe);
