// Rewriting a file in place: the same file (inode, links) ends with exactly
// the new contents, and a file-size limit met while securing room leaves the
// old contents whole, by either way of securing it (posix_fallocate, or the
// new tail written first where a file system cannot allocate ahead).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/fs/os_error.h"
#include "core/fs/rewrite_in_place.h"
#include "tests/cpp/check.h"

using rz::Status;

namespace {

std::string make_temp_dir() {
  char tmpl[] = "/tmp/rz_rewrite_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir ? dir : "";
}

// Long texts are compared with CHECK, not CHECK_EQ, which would print them.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The three ways in: the whole rewrite, and each way of securing room.
enum class Way { kRewrite, kReserve, kTail };

Status run(Way way, int fd, off_t old_size, const std::string& contents) {
  switch (way) {
    case Way::kRewrite: return rz::fs::rewrite_in_place(fd, old_size, contents, rz::never_interrupted);
    case Way::kReserve: return rz::fs::reserve_room(fd, old_size, contents, rz::never_interrupted);
    case Way::kTail: break;
  }
  return rz::fs::extend_with_tail(fd, old_size, contents, rz::never_interrupted);
}

}  // namespace

TEST(the_same_file_ends_with_exactly_the_new_contents) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/f", link = dir + "/g";
  const std::string long_text(70000, 'n');
  const struct {
    std::string old_text, new_text;
  } cases[] = {
      {"old", long_text},          // grows past the old end and many blocks
      {long_text + "old", "new"},  // shrinks
      {"same", "SAME"},
      {"", "new"},
      {"old", ""},
  };
  for (const auto& c : cases) {
    put_file(path, c.old_text);
    ::unlink(link.c_str());
    CHECK(::link(path.c_str(), link.c_str()) == 0);
    struct stat before, after;
    CHECK(::stat(path.c_str(), &before) == 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    CHECK(fd >= 0);
    CHECK(run(Way::kRewrite, fd, static_cast<off_t>(c.old_text.size()), c.new_text).ok());
    ::close(fd);
    CHECK(::stat(path.c_str(), &after) == 0);
    CHECK(read_file(path) == c.new_text);
    CHECK(read_file(link) == c.new_text);
    CHECK_EQ(after.st_ino, before.st_ino);
    CHECK_EQ(after.st_nlink, static_cast<nlink_t>(2));
  }
  ::unlink(path.c_str());
  ::unlink(link.c_str());
  ::rmdir(dir.c_str());
}

TEST(the_new_tail_goes_first_and_the_start_stays) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/f";
  put_file(path, "abc");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  CHECK(run(Way::kTail, fd, 3, "XYZdef").ok());
  CHECK_EQ(read_file(path), std::string("abcdef"));
  CHECK(run(Way::kTail, fd, 6, "xyz").ok());  // not longer: nothing to do
  CHECK_EQ(read_file(path), std::string("abcdef"));
  ::close(fd);
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

TEST(a_file_size_limit_leaves_the_old_contents_whole) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/f";
  const std::string too_large = rz::fs::os_error_text(EFBIG);
  // The limit is 4096 bytes; the old file lies below it, or above it with
  // the new contents shorter still (a write would stop at the limit inside
  // the old length).
  const struct {
    std::string old_text, new_text;
    Way way;
  } cases[] = {
      {std::string(100, 'o'), std::string(20000, 'n'), Way::kRewrite},
      {std::string(100, 'o'), std::string(20000, 'n'), Way::kReserve},
      {std::string(100, 'o'), std::string(20000, 'n'), Way::kTail},
      {std::string(30000, 'o'), std::string(20000, 'n'), Way::kRewrite},
  };
  for (const auto& c : cases) {
    const std::string& old_text = c.old_text;
    const std::string& new_text = c.new_text;
    const Way way = c.way;
    put_file(path, old_text);
    // In a child: the limit is the process's, and meeting it sends SIGXFSZ,
    // which would end the process unless ignored.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {4096, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      const Status s = run(way, fd, static_cast<off_t>(old_text.size()), new_text);
      ::_exit(!s.ok() && s.failure().message == too_large ? 0 : 1);
    }
    int status = 0;
    CHECK(::waitpid(pid, &status, 0) == pid);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CHECK(read_file(path) == old_text);
  }
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

int main() { return RUN_ALL_TESTS(); }
