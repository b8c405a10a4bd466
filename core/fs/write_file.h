// Writing new contents to the file at a path, in place.
//
// The path is opened as any program opens a file to write it: for writing
// only, created if missing (mode 0666 less the umask), close-on-exec, with
// symbolic links followed by the kernel, so that its own checks apply to
// them (fs.protected_symlinks, fs.protected_regular, permissions, read-only
// mounts), but not truncated at the open. What the open gives is written
// through that one handle:
//
// - A regular file is rewritten in place (core/fs/rewrite_in_place.h): it
//   stays the same file, with its inode, every hard link, owner, group,
//   mode, access list, extended attributes and the locks others hold on it,
//   bind mounts over it included. Room for the new contents is reserved
//   before the first byte changes, so that no space, a quota or the
//   file-size limit fails with the old contents whole; only an I/O error or
//   the process stopping midway can leave a mixture. A file that the call
//   created and could not fill is removed again.
// - Anything else (a FIFO, a character device, a pipe or a socket reached
//   through /proc/self/fd) is written as it stands, from its current
//   position, without cutting or flushing.
//
// No temporary file is made and nothing is renamed, so a directory the
// process may not write, an append-only directory or a path of nearly
// PATH_MAX bytes serves as well as any other.
//
// Thread safety: plain function. Two writers of one file at the same time
// can interleave, and a reader may see the file partly written.
#ifndef RZ_CORE_FS_WRITE_FILE_H_
#define RZ_CORE_FS_WRITE_FILE_H_

#include <string_view>

#include "core/failure.h"
#include "core/interrupt.h"

namespace rz::fs {

// Writes `contents` as the new contents of the file at `path` (see above).
// Failures: the NUL-byte message for a path with a NUL; "{description} (os
// error {code})" for every system error, the open's own among them (2 for a
// missing parent directory, 21 for a directory, 13 for a file that may not
// be written, 6 for a socket); "failed to write whole buffer" for a write
// that reports 0 bytes; kind kInterrupted when `interrupted` stopped a
// blocked open or write (a FIFO without a reader, a lease being broken).
Status write_file(std::string_view path, std::string_view contents, InterruptCheck interrupted);

}  // namespace rz::fs

#endif  // RZ_CORE_FS_WRITE_FILE_H_
