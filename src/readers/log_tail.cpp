#include "readers/log_tail.h"

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

namespace {

// Bytes read per call to the stream: large enough that a 16 MiB window takes
// a handful of reads.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

}  // namespace

TailLines read_tail_lines(const std::string& path, std::uint64_t max_lines,
                          std::uint64_t max_bytes) {
  TailLines result;
  if (path.empty() || max_lines == 0) return result;

  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return result;

  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) return result;
  result.opened = true;

  // The window may begin inside a line, so its first line is dropped even
  // when the byte before the window happens to be a line feed.
  bool dropping_first = size > max_bytes;
  if (dropping_first) in.seekg(static_cast<std::streamoff>(size - max_bytes));

  std::deque<std::string> lines;
  std::string current;  // the line being read, until its "\n" arrives
  const auto finish_line = [&] {
    if (!current.empty() && current.back() == '\r') current.pop_back();
    lines.push_back(std::move(current));
    if (lines.size() > max_lines) {
      // Reuse the storage of the line that falls out: no allocation per line
      // once the queue is full.
      current = std::move(lines.front());
      lines.pop_front();
    }
    current.clear();
  };

  const std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
  while (in) {
    in.read(buffer.get(), static_cast<std::streamsize>(kChunkBytes));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    const char* pos = buffer.get();
    const char* const end = pos + got;
    while (pos < end) {
      const void* found = std::memchr(pos, '\n', static_cast<std::size_t>(end - pos));
      const char* const stop = found != nullptr ? static_cast<const char*>(found) : end;
      if (!dropping_first) current.append(pos, static_cast<std::size_t>(stop - pos));
      if (found == nullptr) break;
      if (dropping_first) {
        dropping_first = false;
      } else {
        finish_line();
      }
      pos = stop + 1;
    }
  }
  if (!dropping_first && !current.empty()) finish_line();

  result.lines.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return result;
}
