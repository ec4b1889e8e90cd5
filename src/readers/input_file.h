// Opening an input file so that a path swapped under the reader can neither
// block it nor flood it: the open never waits (for a FIFO's writer, say), and
// the opened descriptor itself, not the path, must be a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How the open of an input file went.
enum class InputOpen {
  kRegular,     // opened, and the descriptor is a regular file
  kNotRegular,  // opened, but as a FIFO, device, directory or socket: closed again
  kFailed,      // the open failed (missing path, no permission, a loop of links)
};

// A file opened read-only and non-blocking, links followed, closed when the
// object goes. Only a regular file stays open, and is then read in blocking
// mode, so that no read of it ends with "try again"; for anything else the
// descriptor is closed at once and nothing can be read. One thread at a time.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  InputOpen outcome() const { return outcome_; }
  bool is_regular() const { return outcome_ == InputOpen::kRegular; }

  // The size that fstat gave right after the open; 0 unless regular.
  std::uint64_t size() const { return size_; }

  // Moves the read offset to `offset` bytes from the start. False when it
  // cannot (or the file is not open).
  bool seek(std::uint64_t offset);

  // Reads up to `length` bytes at the read offset, resumed after a signal:
  // the count read, 0 at the end of the file, -1 on a read error (an I/O
  // error of the device or file system, say) or when the file is not open.
  long read_some(char* into, std::size_t length);

 private:
  int fd_ = -1;
  InputOpen outcome_ = InputOpen::kFailed;
  std::uint64_t size_ = 0;
};

// What read_whole found.
enum class WholeRead {
  kRead,        // the rest of the file is in the text
  kTooLarge,    // the file held, or grew to, more than the cap: the text is empty
  kReadFailed,  // a read failed: the text is empty, since its end is unknown
};

// The bytes read by read_whole per read call; it never holds more than its
// cap plus this.
inline constexpr std::size_t kWholeReadChunkBytes = 65536;

// Reads `file` from its read offset to its end into `text` (replaced). The
// end is the end at that moment, so bytes appended during the read are read
// too. kTooLarge, without reading, when the size at the open is above `cap`,
// and as soon as more than `cap` bytes have come, whatever the size said (a
// file sized 0 whose reads never end stops there). kReadFailed when a read
// fails, at the start or part-way. The text never grows beyond cap +
// kWholeReadChunkBytes bytes; it is moved to a larger block at most once, and
// only when the file grows during the read.
WholeRead read_whole(InputFile& file, std::uint64_t cap, std::string& text);
