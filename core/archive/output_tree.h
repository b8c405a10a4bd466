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
// the umask). An ordinary file already there, a regular file with a single
// link, is opened without following links or blocking, checked again
// through its handle (still regular, still one link) and rewritten in place:
// written over from its start, then cut by finish_file() where the writing
// ended, so that it holds exactly the bytes written and keeps its mode and
// owner, and the blocks that it already has are reused rather than freed
// and allocated anew. Opening it takes write permission on it (a 0444 file
// fails with EACCES unless the process may override modes). Any other entry
// at the name (a hard link to a file elsewhere, a FIFO, a device, a socket,
// or an ordinary file that changed between the check and the open) is never
// written through: it is removed and the file created anew, which takes
// write permission on its directory. Either way the later write wins and
// nothing outside the destination changes.
//
// Errors are kIo failures with bare texts ("{description} (os error
// {code})", "file name contained an unexpected NUL byte"). A symbolic link
// met on the way or at a file's name fails with ELOOP; a directory at a
// file's name with EISDIR.
//
// Thread safety: an OutputTree is used by one thread at a time.
#ifndef RZ_CORE_ARCHIVE_OUTPUT_TREE_H_
#define RZ_CORE_ARCHIVE_OUTPUT_TREE_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/fs/file.h"

namespace rz::archive {

// A file that OutputTree::create_file() opened for writing, at offset 0.
struct TargetFile {
  fs::UniqueFd fd;
  bool in_place = false;  // an existing file whose old bytes are cut by finish_file()
};

class OutputTree {
 public:
  // `dest` must already exist as a directory ("" is the current directory).
  explicit OutputTree(std::string_view dest) : dest_(dest) {}

  // Creates the directory `relative` and every missing ancestor under dest.
  Status make_dirs(std::string_view relative);

  // Creates the parent directories of `relative`, then opens the file itself
  // for writing: created, an ordinary file to be rewritten in place, or any
  // other non-directory entry replaced (see above). Once written, the file
  // goes to finish_file().
  Result<TargetFile> create_file(std::string_view relative);

  // Ends the writing of `file`, successful or not: a file rewritten in
  // place is cut at its current offset, the end of what was written.
  static Status finish_file(const TargetFile& file);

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
  static Result<TargetFile> open_target(int dir, const std::string& name);

  std::string dest_;
  fs::UniqueFd root_;
  std::string last_path_;  // relative path of last_
  fs::UniqueFd last_;
  bool beneath_ok_ = true;  // the kernel has openat2()
  std::vector<std::size_t> piece_ends_;
  std::string name_;
};

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_OUTPUT_TREE_H_
