// The directories and files that extraction creates under its destination.
//
// Every path is reached from an open handle on the destination with
// symbolic links refused below it (openat2() with RESOLVE_NO_SYMLINKS, or
// one O_NOFOLLOW component at a time): an existing symlink inside the
// destination, placed there by someone else, is never followed, so no write
// can land outside it. The directory of the last file is kept open, so that
// files in one directory cost one open() each.
//
// A file's name that is free is created (O_CREAT | O_EXCL, mode 0666 less
// the umask). What is already at the name is looked at without being
// opened (fstatat, AT_SYMLINK_NOFOLLOW), and then:
//
// - an ordinary file, a regular file with a single link, is opened without
//   following links or blocking, and rewritten in place only once it is
//   confirmed, after the open, that the file's one link is that very name:
//   the handle shows one link, and then (once a rename of the name onto
//   itself has waited out any removal of the name already under way in its
//   directory) the kernel's path for the handle is still the name in its
//   directory, not " (deleted)". A lookup of the name cannot tell this: it
//   finds the file before it reads the link count, so a concurrent unlink
//   can make a name that was a second link to a file outside dest show one
//   link. The file is written over from its start, then cut by
//   finish_file() where the writing ended, so that it holds exactly the
//   bytes written and keeps its inode, mode and owner, and the blocks that
//   it already has are reused rather than freed and allocated anew. Opening
//   it takes write permission on it (a 0444 file fails with EACCES unless
//   the process may override modes). A lease on it (as file servers hold
//   them) refuses the non-blocking open with EAGAIN; the open is then made
//   again, waiting for the lease to break, as a plain open would. A file
//   that cannot be confirmed (it changed, or /proc is not mounted) is closed
//   unwritten, and the name is looked at afresh and replaced as below.
// - a hard link to a file elsewhere, a FIFO or a device is never written
//   through (that would write outside dest, block, or write into a device):
//   it is removed and the file created anew, which takes write permission
//   on its directory.
// - a socket, which may be live, is left in place: the file fails as
//   opening the socket fails (ENXIO, "No such device or address").
//
// Nothing outside the destination changes, and of two writes to one name
// the later wins.
//
// Errors are kIo failures with bare texts ("{description} (os error
// {code})", "file name contained an unexpected NUL byte"). A symbolic link
// met on the way or at a file's name fails with ELOOP; a directory at a
// file's name with EISDIR. A blocked open or write that a signal interrupts
// is made again unless the tree's interrupt check stops it (a failure of
// kind kInterrupted).
//
// Thread safety: an OutputTree is used by one thread at a time.
#ifndef RZ_CORE_ARCHIVE_OUTPUT_TREE_H_
#define RZ_CORE_ARCHIVE_OUTPUT_TREE_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/fs/file.h"
#include "core/interrupt.h"

namespace rz::archive {

// A file that OutputTree::create_file() opened for writing, at offset 0.
struct TargetFile {
  fs::UniqueFd fd;
  bool in_place = false;  // an existing file whose old bytes are cut by finish_file()
};

class OutputTree {
 public:
  // `dest` must already exist as a directory ("" is the current directory).
  OutputTree(std::string_view dest, InterruptCheck interrupted) : dest_(dest), interrupted_(interrupted) {}

  // Creates the directory `relative` and every missing ancestor under dest.
  Status make_dirs(std::string_view relative);

  // Creates the parent directories of `relative`, then opens the file itself
  // for writing: created, an ordinary file to be rewritten in place, or any
  // other non-directory entry replaced (see above). Once written, the file
  // goes to finish_file().
  Result<TargetFile> create_file(std::string_view relative);

  // Ends the writing of `file`, successful or not: a file rewritten in
  // place is cut at its current offset, the end of what was written.
  Status finish_file(const TargetFile& file) const;

 private:
  // Refuses a relative path that no system call could take whole as
  // dest + "/" + relative: a NUL byte, or a length of PATH_MAX or more.
  Status check_target(std::string_view relative) const;
  // An open handle on the directory `relative` (created as needed), owned by
  // the tree and valid until the next call.
  Result<int> open_dir(std::string_view relative);
  // Opens (creating as needed) the components of `relative` from offset
  // `pos` on, starting at *current or, if that is not open, at `base`.
  Status walk(int base, std::string_view relative, std::size_t pos, fs::UniqueFd* current);
  Result<int> root();
  // Opens `name` in the directory `dir` for writing (see above).
  Result<TargetFile> open_target(int dir, const std::string& name) const;

  std::string dest_;
  InterruptCheck interrupted_;
  fs::UniqueFd root_;
  std::string last_path_;  // relative path of last_
  fs::UniqueFd last_;
  bool beneath_ok_ = true;  // the kernel has openat2()
  std::vector<std::size_t> piece_ends_;
  std::string name_;
};

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_OUTPUT_TREE_H_
