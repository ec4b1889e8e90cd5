#include "readers/log_tail.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The file is read straight into a ring of bytes that holds the kept lines
// and the line being read, and lines are kept as positions in it: a line is
// copied once, into its result string, and only when it is among the last
// max_lines. A window holds far more lines than are kept (a 16 MiB window
// of decision lines about 60,000, of which 5,000 are kept), so copying and
// allocating per line read would cost more than the read itself.

// Ring sizes: the first one (smaller for a small window), and the most
// bytes asked for by one read.
constexpr std::size_t kRingBytes = std::size_t{1} << 21;
constexpr std::size_t kSmallestRingBytes = std::size_t{1} << 16;
constexpr std::size_t kReadBytes = std::size_t{1} << 18;

// The ring grows (doubles) when less than this is free, so that no read is
// tiny; it never needs to hold more than the kept lines and this much.
constexpr std::size_t kLeastFreeBytes = std::size_t{1} << 16;

// Positions are offsets in the stream from the first byte read, so they
// never move; byte p lives at ring index (p - base) mod capacity.
struct Ring {
  explicit Ring(std::size_t capacity_)
      : bytes(new char[capacity_]), capacity(capacity_), mask(capacity_ - 1) {}

  std::size_t index(std::uint64_t pos) const { return static_cast<std::size_t>(pos - base) & mask; }

  // Calls out(data, length) for the bytes [from, to), in one or two pieces.
  template <typename Out>
  void pieces(std::uint64_t from, std::uint64_t to, Out out) const {
    const std::size_t length = static_cast<std::size_t>(to - from);
    const std::size_t start = index(from);
    const std::size_t first = std::min(length, capacity - start);
    out(bytes.get() + start, first);
    if (first < length) out(bytes.get(), length - first);
  }

  // A ring twice as large holding the bytes [live_from, live_to) of this one.
  void grow(std::uint64_t live_from, std::uint64_t live_to) {
    Ring larger(capacity * 2);
    larger.base = live_from;
    char* to = larger.bytes.get();
    pieces(live_from, live_to, [&to](const char* data, std::size_t length) {
      std::memcpy(to, data, length);
      to += length;
    });
    *this = std::move(larger);
  }

  std::unique_ptr<char[]> bytes;
  std::size_t capacity;
  std::size_t mask;
  std::uint64_t base = 0;
};

// The kept lines, oldest first, as the stream positions of their ends (the
// "\n", or the end of the file for an unterminated last line) in a circular
// list, with the first byte of the oldest one: a line begins right after the
// end of the line before it. One position per line read, no allocation per
// line.
struct KeptLines {
  explicit KeptLines(std::uint64_t max_lines_) : max_lines(max_lines_) {}

  std::size_t size() const { return count; }
  std::uint64_t end_of(std::size_t i) const { return ends[slot(i)]; }

  // Index of the i-th kept line; a compare, not a division, since this runs
  // once per line read.
  std::size_t slot(std::size_t i) const {
    const std::size_t at = head + i;
    return at < ends.size() ? at : at - ends.size();
  }

  // Appends the line [begin, end); drops the oldest when max_lines are kept.
  void push(std::uint64_t begin, std::uint64_t end) {
    if (count == 0) oldest_begin = begin;
    if (count == max_lines) {
      oldest_begin = ends[head] + 1;
      head = slot(1);
      --count;
    }
    if (count == ends.size()) grow();
    ends[slot(count)] = end;
    ++count;
  }

  // The list grows by doubling, never beyond max_lines entries.
  void grow() {
    std::size_t larger = ends.empty() ? 1024 : ends.size() * 2;
    if (larger > max_lines) larger = static_cast<std::size_t>(max_lines);
    std::vector<std::uint64_t> moved(larger);
    for (std::size_t i = 0; i < count; ++i) moved[i] = end_of(i);
    ends.swap(moved);
    head = 0;
  }

  std::uint64_t max_lines;
  std::vector<std::uint64_t> ends;
  std::size_t head = 0;
  std::size_t count = 0;
  std::uint64_t oldest_begin = 0;
};

std::size_t first_ring_bytes(std::uint64_t to_read) {
  std::size_t capacity = kSmallestRingBytes;
  while (capacity < kRingBytes && capacity <= to_read) capacity *= 2;
  return capacity;
}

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

  Ring ring(first_ring_bytes(std::min<std::uint64_t>(size, max_bytes)));
  KeptLines kept(max_lines);
  std::uint64_t read_to = 0;     // stream position of the next byte to read
  std::uint64_t line_begin = 0;  // first byte of the line being read

  while (in) {
    // Bytes before the oldest kept line are free; so is everything read
    // while the first line is being dropped.
    const std::uint64_t live_from = kept.size() == 0 ? line_begin : kept.oldest_begin;
    std::size_t free_bytes = ring.capacity - static_cast<std::size_t>(read_to - live_from);
    if (free_bytes < kLeastFreeBytes) {
      ring.grow(live_from, read_to);
      free_bytes = ring.capacity - static_cast<std::size_t>(read_to - live_from);
    }
    const std::size_t at = ring.index(read_to);
    const std::size_t want = std::min({free_bytes, ring.capacity - at, kReadBytes});
    in.read(ring.bytes.get() + at, static_cast<std::streamsize>(want));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;

    const char* const chunk = ring.bytes.get() + at;
    const char* pos = chunk;
    const char* const end = chunk + got;
    while (pos < end) {
      const void* found = std::memchr(pos, '\n', static_cast<std::size_t>(end - pos));
      if (found == nullptr) break;
      const char* const feed = static_cast<const char*>(found);
      const std::uint64_t feed_at = read_to + static_cast<std::uint64_t>(feed - chunk);
      if (dropping_first) {
        dropping_first = false;
      } else {
        kept.push(line_begin, feed_at);
      }
      line_begin = feed_at + 1;
      pos = feed + 1;
    }
    read_to += got;
    // Nothing of a line being dropped needs to stay in the ring.
    if (dropping_first) line_begin = read_to;
  }
  if (!dropping_first && read_to > line_begin) kept.push(line_begin, read_to);

  result.lines.reserve(kept.size());
  std::uint64_t begin = kept.oldest_begin;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::uint64_t line_end = kept.end_of(i);
    std::uint64_t stop = line_end;
    if (stop > begin && ring.bytes[ring.index(stop - 1)] == '\r') --stop;
    std::string& line = result.lines.emplace_back();
    line.reserve(static_cast<std::size_t>(stop - begin));
    ring.pieces(begin, stop,
                [&line](const char* data, std::size_t length) { line.append(data, length); });
    begin = line_end + 1;
  }
  return result;
}

std::optional<std::vector<std::string>> read_log_tail(const std::string& path,
                                                      std::uint64_t max_lines,
                                                      std::uint64_t max_bytes,
                                                      SourceStatus& status) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  status.bytes = ec ? -1 : static_cast<std::int64_t>(size);
  TailLines tail;
  if (!ec) tail = read_tail_lines(path, max_lines, max_bytes);
  if (!tail.opened) {
    status.active = false;
    status.last_error = kLogUnreadable;
    return std::nullopt;
  }
  status.active = true;
  status.last_error.clear();
  return std::move(tail.lines);
}
