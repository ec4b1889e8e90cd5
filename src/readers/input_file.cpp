#include "readers/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

InputFile::InputFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for good. It
  // changes nothing for a regular file, the only kind that is read.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    outcome_ = InputOpen::kNotRegular;
    return;
  }
  outcome_ = InputOpen::kRegular;
  size_ = static_cast<std::uint64_t>(st.st_size);
  // A regular file is read in blocking mode, so that no read ends in EAGAIN,
  // which would count as a failed read.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::seek(std::uint64_t offset) {
  if (fd_ < 0) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

long InputFile::read_some(char* into, std::size_t length) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t got = ::read(fd_, into, length);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

WholeRead read_whole(InputFile& file, std::uint64_t cap, std::string& text) {
  text.clear();
  if (file.size() > cap) return WholeRead::kTooLarge;

  // Room for the size at the open plus one chunk, so that the end of an
  // unchanged file is found without growing. A file that grows during the
  // read is given, in one move, a block of all it may take (cap + one chunk),
  // which is then filled a chunk at a time.
  const std::size_t most = static_cast<std::size_t>(cap) + kWholeReadChunkBytes;
  text.resize(static_cast<std::size_t>(file.size()) + kWholeReadChunkBytes);
  std::size_t used = 0;
  for (;;) {
    if (text.size() - used < kWholeReadChunkBytes) {
      if (text.capacity() < most) text.reserve(most);
      text.resize(used + kWholeReadChunkBytes);
    }
    const long got = file.read_some(text.data() + used, text.size() - used);
    if (got == 0) break;
    if (got > 0) used += static_cast<std::size_t>(got);
    if (got < 0 || used > cap) {
      text.clear();
      text.shrink_to_fit();
      return got < 0 ? WholeRead::kReadFailed : WholeRead::kTooLarge;
    }
  }
  text.resize(used);
  return WholeRead::kRead;
}
