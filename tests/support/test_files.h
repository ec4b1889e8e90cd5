// Real files in a private temporary folder for tests.
#pragma once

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

// Runs `check` in a forked child process as the user nobody when this
// process is root, so that file permissions hold for it; otherwise runs it in
// place. Returns 0 when `check` returned true, 1 when it returned false, 2
// when the child could not become nobody, and -1 when there is no user nobody
// or no child could be started. `dir` is made searchable by others first.
int run_unprivileged(const TempDir& dir, const std::function<bool()>& check);
