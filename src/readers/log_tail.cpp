#include "readers/log_tail.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "readers/clock.h"
#include "readers/input_constants.h"
#include "readers/input_file.h"
#include "readers/line_feeds.h"

namespace {

// The window is read forward in large chunks into a ring of bytes, and only
// its line feeds are counted on the way: a chunk is let go once the chunks
// after it hold max_lines + 1 line feeds, since no kept line can then begin
// in it. The kept lines are found at the end, by a backward search over the
// bytes still held, and each is copied once into its result string. A
// 16 MiB window of decision lines holds about 55,000 lines of which 5,000
// are kept, so neither finding nor recording every line read may cost more
// than counting its bytes.

// Ring sizes: the first one (smaller for a small window), and the most
// bytes asked for by one read.
constexpr std::size_t kRingBytes = std::size_t{1} << 21;
constexpr std::size_t kSmallestRingBytes = std::size_t{1} << 16;
constexpr std::size_t kReadBytes = std::size_t{1} << 18;

// The ring grows (doubles) when less than this is free, so that no read is
// tiny; it never needs to hold more than the kept lines, one chunk and this.
constexpr std::size_t kLeastFreeBytes = std::size_t{1} << 16;

// Positions are offsets in the stream from the first byte read, so they
// never move; byte p lives at ring index (p - base) mod capacity.
struct Ring {
  explicit Ring(std::size_t capacity_)
      : bytes(new char[capacity_]), capacity(capacity_), mask(capacity_ - 1) {}

  std::size_t index(std::uint64_t pos) const { return static_cast<std::size_t>(pos - base) & mask; }
  char at(std::uint64_t pos) const { return bytes[index(pos)]; }

  // Calls out(data, length) for the bytes [from, to), in one or two pieces.
  template <typename Out>
  void pieces(std::uint64_t from, std::uint64_t to, Out out) const {
    const std::size_t length = static_cast<std::size_t>(to - from);
    const std::size_t start = index(from);
    const std::size_t first = std::min(length, capacity - start);
    out(bytes.get() + start, first);
    if (first < length) out(bytes.get(), length - first);
  }

  // Position of the last line feed in [from, to), if any.
  std::optional<std::uint64_t> last_feed(std::uint64_t from, std::uint64_t to) const {
    if (to <= from) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(to - from);
    const std::size_t start = index(from);
    const std::size_t first = std::min(length, capacity - start);
    if (first < length) {
      // The range wraps: its end lies at the front of the ring.
      const void* found = memrchr(bytes.get(), '\n', length - first);
      if (found != nullptr) {
        return from + first +
               static_cast<std::uint64_t>(static_cast<const char*>(found) - bytes.get());
      }
    }
    const void* found = memrchr(bytes.get() + start, '\n', first);
    if (found == nullptr) return std::nullopt;
    return from +
           static_cast<std::uint64_t>(static_cast<const char*>(found) - (bytes.get() + start));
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

// A run of the stream still held in the ring, with its line feeds counted.
struct Held {
  std::uint64_t begin;
  std::uint64_t end;
  std::uint64_t feeds;
};

std::size_t first_ring_bytes(std::uint64_t to_read) {
  std::size_t capacity = kSmallestRingBytes;
  while (capacity < kRingBytes && capacity <= to_read) capacity *= 2;
  return capacity;
}

// One try of visit_tail_lines on a fresh open of the file; visit is called
// only when it gives kRead.
TailRead read_tail_once(const std::string& path, std::uint64_t max_lines, std::uint64_t max_bytes,
                        const TailVisitor& visit) {
  // The descriptor, not the path, is sized and judged: a path swapped for a
  // FIFO or a device after any earlier query is never waited on or read.
  InputFile in(path);
  if (!in.is_regular()) return TailRead::kNotOpened;
  const std::uint64_t size = in.size();

  // The window may begin inside a line, so its first line is dropped even
  // when the byte before the window happens to be a line feed.
  const std::uint64_t window_from = size > max_bytes ? size - max_bytes : 0;
  bool dropping_first = size > max_bytes;
  if (dropping_first && !in.seek(window_from)) return TailRead::kNotOpened;

  // The size only places the window: reading ends one chunk past it however
  // the file grows, and a file sized 0 whose reads never end (such as some
  // of /proc) gives the window it would have if it ended there.
  const std::uint64_t read_most =
      max_bytes > UINT64_MAX - kReadBytes ? UINT64_MAX : max_bytes + kReadBytes;

  Ring ring(first_ring_bytes(std::min<std::uint64_t>(size, max_bytes)));
  std::deque<Held> held;
  std::uint64_t held_feeds = 0;
  std::uint64_t read_to = 0;  // stream position of the next byte to read

  while (read_to < read_most) {
    const std::uint64_t live_from = held.empty() ? read_to : held.front().begin;
    std::size_t free_bytes = ring.capacity - static_cast<std::size_t>(read_to - live_from);
    if (free_bytes < kLeastFreeBytes) {
      ring.grow(live_from, read_to);
      free_bytes = ring.capacity - static_cast<std::size_t>(read_to - live_from);
    }
    const std::size_t at = ring.index(read_to);
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({free_bytes, ring.capacity - at, kReadBytes, read_most - read_to}));
    char* const chunk = ring.bytes.get() + at;
    const long read = in.read_some(chunk, want);
    // A failed read leaves the end of the window unknown: no lines at all.
    if (read < 0) return TailRead::kNotOpened;
    if (read == 0) {
      // An end before the size the open gave is no end the file had while
      // this try read it: the file was truncated under the reading, whose
      // last lines would come from the middle of the old file.
      if (window_from + read_to < size) return TailRead::kCutShort;
      break;
    }
    const std::size_t got = static_cast<std::size_t>(read);

    std::size_t from = 0;
    if (dropping_first) {
      // Nothing of the line being dropped needs to stay in the ring.
      const void* found = std::memchr(chunk, '\n', got);
      if (found == nullptr) {
        read_to += got;
        continue;
      }
      dropping_first = false;
      from = static_cast<std::size_t>(static_cast<const char*>(found) - chunk) + 1;
    }
    const std::uint64_t feeds = count_line_feeds(chunk + from, got - from);
    held.push_back({read_to + from, read_to + got, feeds});
    held_feeds += feeds;
    read_to += got;
    while (held.size() > 1 && held_feeds - held.front().feeds > max_lines) {
      held_feeds -= held.front().feeds;
      held.pop_front();
    }
  }
  if (held.empty()) {
    visit({});
    return TailRead::kRead;
  }

  // Walk back from the end over the bytes held. A final line feed gives no
  // empty line after it. When runs were let go, more than max_lines line
  // feeds remain, so every kept line begins after one of them; otherwise
  // the first held byte begins the window's first line.
  const std::uint64_t lines_from = held.front().begin;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // newest first
  spans.reserve(static_cast<std::size_t>(std::min(max_lines, held_feeds + 1)));
  if (read_to > lines_from) {
    std::uint64_t line_end = ring.at(read_to - 1) == '\n' ? read_to - 1 : read_to;
    while (spans.size() < max_lines) {
      const std::optional<std::uint64_t> feed = ring.last_feed(lines_from, line_end);
      spans.emplace_back(feed ? *feed + 1 : lines_from, line_end);
      if (!feed) break;
      line_end = *feed;
    }
  }

  // The held bytes are shorter than the ring, so at most one line runs over
  // the ring's end; it is made whole here.
  std::string wrapped;
  std::vector<std::string_view> lines;
  lines.reserve(spans.size());
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    const std::uint64_t begin = span->first;
    std::uint64_t stop = span->second;
    if (stop > begin && ring.at(stop - 1) == '\r') --stop;
    const std::size_t length = static_cast<std::size_t>(stop - begin);
    const std::size_t start = ring.index(begin);
    if (start + length <= ring.capacity) {
      lines.emplace_back(ring.bytes.get() + start, length);
      continue;
    }
    ring.pieces(begin, stop,
                [&wrapped](const char* data, std::size_t piece) { wrapped.append(data, piece); });
    lines.emplace_back(wrapped);
  }
  visit(lines);
  return TailRead::kRead;
}

}  // namespace

TailRead visit_tail_lines(const std::string& path, std::uint64_t max_lines, std::uint64_t max_bytes,
                          const TailVisitor& visit) {
  if (path.empty() || max_lines == 0) return TailRead::kNotOpened;
  TailRead read = TailRead::kCutShort;
  for (int tries = 0; tries < kTailReadTries && read == TailRead::kCutShort; ++tries) {
    read = read_tail_once(path, max_lines, max_bytes, visit);
  }
  return read;
}

TailLines read_tail_lines(const std::string& path, std::uint64_t max_lines,
                          std::uint64_t max_bytes) {
  TailLines result;
  result.read = visit_tail_lines(path, max_lines, max_bytes,
                                 [&result](const std::vector<std::string_view>& lines) {
                                   result.lines.assign(lines.begin(), lines.end());
                                 });
  return result;
}

void load_log_tail(const char* name, const std::string& path, std::uint64_t max_lines,
                   std::uint64_t max_bytes, SourceStatus& status, const TailVisitor& visit) {
  status.name = name;
  status.location = path;
  status.configured = !path.empty();
  if (!status.configured) {
    status.active = false;
    return;
  }

  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  status.bytes = ec ? -1 : static_cast<std::int64_t>(size);
  const TailRead read =
      ec ? TailRead::kNotOpened : visit_tail_lines(path, max_lines, max_bytes, visit);
  if (read != TailRead::kRead) {
    status.active = false;
    status.last_error =
        read == TailRead::kCutShort ? kFileTruncatedMessage : kFileUnreadableMessage;
    return;
  }
  status.active = true;
  status.last_error.clear();
  status.last_success_ms = unix_now_ms();
}
