/*
 * Gives tests real files: a unique directory from mkdtemp, removed recursively on destruction;
 * helpers that write or append exact bytes; and a filler that builds a text of an exact size.
 * run_unprivileged runs a probe under ordinary file permissions. As root it forks, drops the child
 * to the user nobody, and reads the probe's report back through a pipe. The child's exit status
 * tells a failed drop apart from a cut report.
 */
#include "support/test_files.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tallowmere-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable, and afterwards
  // it holds the created path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

std::string TempDir::file(const std::string& name) const { return path + "/" + name; }

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void append_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot append to " + path);
}

std::string lines_filling(const std::string& first, const std::string& filler, std::size_t bytes) {
  std::string content = first;
  while (content.size() + filler.size() <= bytes) content += filler;
  // Blanks pad up to one byte short of the total, leaving room for the closing line feed: first of
  // 4 bytes, filler of 3 and bytes 12 give 4, 7, 10, then 1 blank and "\n" for 12.
  content.append(bytes - content.size() - 1, ' ');
  content += '\n';
  return content;
}

namespace {

// Writes all of `text` to `fd`; false when a write fails.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    // Zero or a negative count ends the copy as failed; a short write loops to send the rest.
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Exit statuses of the child of run_unprivileged.
constexpr int kReported = 0;
constexpr int kCouldNotDrop = 2;
constexpr int kReportCut = 3;

}  // namespace

UnprivilegedRun run_unprivileged(const TempDir& dir, const std::function<std::string()>& probe) {
  UnprivilegedRun run;
  // A non-root process is already subject to permissions, so the probe runs in place without a
  // fork.
  if (geteuid() != 0) {
    run.ran = true;
    run.report = probe();
    return run;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    run.why_not = "running as root, and there is no user nobody to drop to";
    return run;
  }
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // 0755 lets others search the directory, so the dropped child can reach the files inside it.
  if (chmod(dir.path.c_str(), 0755) != 0) {
    run.why_not = "running as root, and " + dir.path + " cannot be opened to the user nobody";
    return run;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    run.why_not = "running as root, and no pipe to a child could be made";
    return run;
  }
  const pid_t child = fork();
  if (child == -1) {
    close(fds[0]);
    close(fds[1]);
    run.why_not = "running as root, and no child process could be started";
    return run;
  }
  if (child == 0) {
    close(fds[0]);
    // Groups first: once the uid is nobody's, they can no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(kCouldNotDrop);
    // _exit skips the atexit handlers and buffered streams copied from the parent; the exit status
    // tells the parent whether the whole report went into the pipe.
    _exit(write_all(fds[1], probe()) ? kReported : kReportCut);
  }
  // The parent closes its write end so that read() sees end of file once the child's end closes;
  // otherwise the loop would wait forever.
  close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int wstatus = 0;
  const bool waited = waitpid(child, &wstatus, 0) == child;
  // Only a clean exit with kCouldNotDrop means the probe never ran; any other ending counts as
  // run.
  if (waited && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kCouldNotDrop) {
    run.why_not = "running as root, and a child process could not become the user nobody";
    return run;
  }
  run.ran = true;
  if (waited && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kReported) {
    run.report = std::move(report);
  } else {
    // A crash, a signal or a cut write all land here, with a text that no test expects.
    run.report = "<the unprivileged child ended without its whole report>";
  }
  return run;
}
