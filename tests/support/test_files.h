// Real files in a private temporary folder for tests.
#pragma once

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
