// The last lines of a log file within a byte window at its end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/input_constants.h"
#include "readers/records.h"

// How a reading of a log's tail ended.
enum class TailRead {
  kRead,       // the window was read: its lines (maybe none) were handed over
  kNotOpened,  // nothing read: see read_tail_lines for the cases
  kCutShort,   // every try ended before the size its open gave: no lines
};

// Tries of one reading: a try whose file ended before the size that its open
// gave is given up and the file opened and read again, this many times in
// all.
inline constexpr int kTailReadTries = 3;

// Message of a log whose every try ended short (kCutShort): truncated while
// it was read, in each try.
inline constexpr const char* kFileTruncatedMessage = "file truncated during the read";

// What read_tail_lines found: the lines, oldest first, and how the reading
// ended. Lines come only with kRead, which may still give none.
struct TailLines {
  std::vector<std::string> lines;
  TailRead read = TailRead::kNotOpened;
};

// The last `max_lines` lines found within the last `max_bytes` bytes of the
// file at `path`, oldest first, each without its "\n" and one trailing "\r".
// When the file is larger than the window, the first line of the window is
// always dropped, complete or not, since it may be cut. The file is opened
// without blocking and sized by its descriptor; bytes appended after that
// are read too, up to one chunk (256 KiB) past the window: reading ends after
// at most max_bytes + 256 KiB, whatever the size said, as if the file ended
// there. A try whose reads end before the size its descriptor gave saw the
// file truncated part-way (copytruncate, say): what it read is no tail the
// file ever had, so it is dropped and the file opened and read afresh, at
// most kTailReadTries times in all; when every try ends so, kCutShort with
// no lines. (A file whose size overstates what its reads give, such as one
// of /sys, ends every try short.) kNotOpened, with no lines, for an empty
// path, `max_lines` 0, a failed open (missing file, no permission), a
// descriptor that is no regular file (directory, FIFO, device), a failed
// seek to the window or a read that fails (an I/O error; one interrupted by
// a signal is resumed), in the last try made; never throws for those.
// Cost: one forward pass over the window in large chunks, no backward
// seeking, again for each try cut short; holds the bytes of at most
// max_lines + 1 lines and one chunk of 256 KiB, however many lines the
// window holds. Opens and closes the file within each try. Any thread.
TailLines read_tail_lines(const std::string& path, std::uint64_t max_lines,
                          std::uint64_t max_bytes);

// What visit_tail_lines hands its lines to, once per reading.
using TailVisitor = std::function<void(const std::vector<std::string_view>&)>;

// The same reading without copies: calls visit once, after the whole window
// has been read, with the lines that read_tail_lines would return, oldest
// first. The views point into the reader's own buffers and are valid only
// during that call. Returns how the reading ended (as read_tail_lines
// reports it); visit is called only for kRead, never for a try cut short.
TailRead visit_tail_lines(const std::string& path, std::uint64_t max_lines, std::uint64_t max_bytes,
                          const TailVisitor& visit);

// The reader step shared by the log sources: fills `status` for the input
// `name` at `path` and hands the lines of its tail to visit as
// visit_tail_lines does. An empty path is reported as not configured and
// reads nothing. Otherwise `bytes` is the file's size (-1 when the size query
// fails); a file that is read is active, with last_success_ms the time after
// the read and no error; one that cannot be sized, opened or read is inactive
// with kFileUnreadableMessage, and one whose every try was cut short is
// inactive with kFileTruncatedMessage (its size as queried): visit is not
// called for either. A field that its case does not name keeps its value (the
// refresh hands in a fresh status); a source keeps its last good data by
// changing it only in visit.
void load_log_tail(const char* name, const std::string& path, std::uint64_t max_lines,
                   std::uint64_t max_bytes, SourceStatus& status, const TailVisitor& visit);
