// Rewriting an open regular file in place, so that it stays the same file
// (its inode, hard links, owner, group, mode, access lists, extended
// attributes and the locks that others hold on it are untouched), without
// losing its contents to a failure that can be foreseen: room for the new
// contents is secured before the first byte changes, so that a full file
// system, a quota or a file-size limit (ENOSPC, EDQUOT, EFBIG) fails with
// the old contents whole and the old length. Past that point only an I/O
// error, or the process stopping, can leave the file partly written; a
// reader that looks while the rewrite runs may see a mixture of both.
//
// The descriptor is only ever written: it may be open for writing alone.
//
// Thread safety: plain functions; the caller owns the descriptor. Another
// process writing the same file at the same time can interleave with it.
#ifndef RZ_CORE_FS_REWRITE_IN_PLACE_H_
#define RZ_CORE_FS_REWRITE_IN_PLACE_H_

#include <sys/types.h>

#include <string_view>

#include "core/failure.h"
#include "core/interrupt.h"

namespace rz::fs {

// Makes the regular file open for writing at `fd`, now `old_size` bytes
// long, hold exactly `contents`: secures the room (reserve_room), writes
// from the start, cuts the file to the new length and flushes it to the
// device. Failures: "{description} (os error {code})" and "failed to write
// whole buffer", as write_all gives them, or kind kInterrupted.
Status rewrite_in_place(int fd, off_t old_size, std::string_view contents, InterruptCheck interrupted);

// Secures room for `contents.size()` bytes: refuses a length beyond the
// process's file-size limit (EFBIG, and no SIGXFSZ), then allocates that
// length with fallocate(2) or, on a file system that cannot allocate ahead
// (EOPNOTSUPP: ext2, ext3, NFSv3, many FUSE ones), extend_with_tail. On
// failure the file holds its old bytes and length.
Status reserve_room(int fd, off_t old_size, std::string_view contents, InterruptCheck interrupted);

// The way of securing room that every file system offers: writes the part
// of `contents` that lies beyond `old_size` at its place, so that the file
// reaches its new length while its first `old_size` bytes stay as they
// were; on failure cuts the file back to `old_size`. Nothing to do when
// `contents` is not longer than the file.
Status extend_with_tail(int fd, off_t old_size, std::string_view contents, InterruptCheck interrupted);

}  // namespace rz::fs

#endif  // RZ_CORE_FS_REWRITE_IN_PLACE_H_
