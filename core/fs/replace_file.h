// Replacing a file's contents safely: the new text goes to a temporary file
// in the target's directory, is flushed to the device and renamed over the
// target, so that the target holds either its old or its new contents, never
// a mixture, whatever fails and whenever the process stops.
//
// Where the path is a symbolic link, the file it points to is replaced and
// the link is kept. An existing file keeps its permission bits, and its owner
// and group where the process may set them. An existing file that the process
// may not open for writing is refused (as opening it would be), never
// replaced. A path that names something other than a regular file or a
// directory (a device, a FIFO) is written in place, since it cannot be
// replaced by a rename.
//
// Thread safety: plain function; concurrent replacements of one file each
// leave a complete file (the last rename wins).
#ifndef RZ_CORE_FS_REPLACE_FILE_H_
#define RZ_CORE_FS_REPLACE_FILE_H_

#include <string_view>

#include "core/failure.h"

namespace rz::fs {

// Writes `contents` as the new contents of the file at `path`. Failures
// (kind kIo, the file left as it was and no temporary file left behind): the
// NUL-byte message for a path with a NUL, "{description} (os error {code})"
// for every system error (2 for a missing parent directory, 21 for a
// directory at the path, 13 for a file that may not be written), and
// "failed to write whole buffer" for a write that reports 0 bytes. A path
// that can only name a directory, because it or a symbolic link on the way
// to its file ends in "/", fails exactly as opening it to create a file does.
Status replace_file(std::string_view path, std::string_view contents);

}  // namespace rz::fs

#endif  // RZ_CORE_FS_REPLACE_FILE_H_
