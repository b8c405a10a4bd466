// Replacing a file's contents, keeping the file what it was.
//
// Where the rename keeps everything the old file was, the new text goes to
// a temporary file in the target's directory, is flushed to the device and
// renamed over the target, so that the target holds either its old or its
// new contents, never a mixture, whatever fails and whenever the process
// stops. That is the case for a new file, and for an existing regular file
// with one link whose directory lets the process add the temporary file and
// rename it over this one, when the temporary file can be given the old
// file's owner, group and permission bits exactly.
//
// Otherwise (a second hard link, a directory the process may not write, a
// sticky directory and another user's file, an owner or group the process
// may not give away) the existing file is rewritten in place
// (core/fs/rewrite_in_place.h): room for the new text is secured first, so
// that a full file system or a file-size limit leaves the old contents
// whole; a reader that looks meanwhile may see the file partly written.
//
// Where the path is a symbolic link, the file it points to is written and
// the link is kept. An existing file that the process may not open for
// writing is refused (as opening it would be), never replaced. A path that
// names something other than a regular file or a directory (a device, a
// FIFO) is written in place with a plain truncating open, since it cannot be
// replaced by a rename.
//
// Thread safety: plain function; concurrent replacements of one file each
// leave a complete file (the last rename wins); concurrent rewrites in
// place can interleave.
#ifndef RZ_CORE_FS_REPLACE_FILE_H_
#define RZ_CORE_FS_REPLACE_FILE_H_

#include <string_view>

#include "core/failure.h"

namespace rz::fs {

// Writes `contents` as the new contents of the file at `path`. Failures
// (kind kIo; the file left as it was, unless an I/O error strikes while it
// is rewritten in place, and no temporary file left behind): the
// NUL-byte message for a path with a NUL, "{description} (os error {code})"
// for every system error (2 for a missing parent directory, 21 for a
// directory at the path, 13 for a file that may not be written), and
// "failed to write whole buffer" for a write that reports 0 bytes. A path
// that can only name a directory, because it or a symbolic link on the way
// to its file ends in "/", fails exactly as opening it to create a file does.
Status replace_file(std::string_view path, std::string_view contents);

}  // namespace rz::fs

#endif  // RZ_CORE_FS_REPLACE_FILE_H_
