#include "core/fs/write_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/fs/file.h"
#include "core/fs/rewrite_in_place.h"

namespace rz::fs {
namespace {

// The open of a file to be written, as a program writing it opens it, but
// without O_TRUNC. O_NOCTTY keeps a terminal at the path from becoming the
// process's controlling terminal.
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;

// Where the opened file came from, for removing a new file that could not
// be written.
enum class Origin {
  kExisting,       // already there: never removed
  kCreatedAtPath,  // created under the path itself (O_EXCL)
  kCreatedAtLink,  // created where a symbolic link at the path points
};

struct Opened {
  UniqueFd fd;
  Origin origin = Origin::kExisting;
};

// Opens `path` for writing. Whether the call creates the file decides
// whether a failure removes it, so a name that leads nowhere is created
// with O_EXCL, which reports it. O_EXCL follows no symbolic link: a link at
// the path that leads nowhere fails it with EEXIST, and then the plain open
// creates the file the link points to. Every open that could meet an
// existing file is the plain one, so the kernel's checks for what exists
// (fs.protected_regular among them) always apply.
Result<Opened> open_for_writing(const std::string& path, InterruptCheck interrupted) {
  // O_PATH follows the links, opens nothing for reading or writing, and
  // never blocks: ENOENT tells that the name leads nowhere.
  const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  const bool leads_nowhere = probe < 0 && errno == ENOENT;
  if (probe >= 0) ::close(probe);
  Origin origin = Origin::kExisting;
  if (leads_nowhere) {
    const int fd = open_retrying(path, kWriteFlags | O_EXCL, 0666, interrupted);
    if (fd >= 0) return Opened{UniqueFd(fd), Origin::kCreatedAtPath};
    if (errno == EINTR) return os_failure(errno);
    if (errno == EEXIST) origin = Origin::kCreatedAtLink;  // a link that leads nowhere
  }
  const int fd = open_retrying(path, kWriteFlags, 0666, interrupted);
  if (fd < 0) return os_failure(errno);
  return Opened{UniqueFd(fd), origin};
}

// Removes the name `path` if it still names the file `file`. Its directory
// is opened first and the last component looked at and removed in that
// one directory, so that nothing else put in the way meanwhile is removed.
void remove_if_same(const std::string& path, const struct stat& file) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int dir = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const UniqueFd held(dir);
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == file.st_dev &&
      st.st_ino == file.st_ino) {
    ::unlinkat(dir, name.c_str(), 0);
  }
}

// Removes the file that the call created at `path` and could not write.
// Where it was created through a symbolic link, its own name is the one the
// kernel keeps for the descriptor. Nothing is reported: the failure that
// led here is the one the caller sees.
void remove_created(const Opened& opened, const std::string& path) {
  struct stat file;
  if (::fstat(opened.fd.get(), &file) != 0 || file.st_nlink != 1) return;
  if (opened.origin == Origin::kCreatedAtPath) {
    remove_if_same(path, file);
    return;
  }
  const std::string name = path_of(opened.fd.get());
  if (name.empty() || name[0] != '/') return;
  remove_if_same(name, file);
}

}  // namespace

Status write_file(std::string_view path_text, std::string_view contents, InterruptCheck interrupted) {
  if (has_nul(path_text)) return Failure{FailureKind::kIo, std::string(kNulInPath)};
  const std::string path(path_text);
  Result<Opened> opened = open_for_writing(path, interrupted);
  if (!opened.ok()) return opened.take_failure();
  const int fd = opened.value().fd.get();

  struct stat st;
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return write_all(fd, contents.data(), contents.size(), interrupted);

  Status written = rewrite_in_place(fd, st.st_size, contents, interrupted);
  if (!written.ok() && opened.value().origin != Origin::kExisting) remove_created(opened.value(), path);
  return written;
}

}  // namespace rz::fs
