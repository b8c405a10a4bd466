// Safe extraction of a skill archive (a gzip-compressed tar archive held in
// memory) into a destination directory.
//
// The archive's top-level component is dropped; links, absolute paths and
// ".." pieces are refused; the input size, the member count and the
// declared file sizes are limited. Files and directories get the process's
// default modes; nothing is rolled back after a failure.
//
// Thread safety: a call touches only its own state and the files under
// `dest`; concurrent calls on the same `dest` do not coordinate.
#ifndef RZ_CORE_ARCHIVE_EXTRACT_H_
#define RZ_CORE_ARCHIVE_EXTRACT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/interrupt.h"

namespace rz::archive {

inline constexpr std::uint64_t kMaxCompressedSize = 100ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxEntries = 10000;
inline constexpr std::uint64_t kMaxFileSize = 50ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxTotalSize = 500ull * 1024 * 1024;

// Extracts the gzip-compressed tar archive `data` under `dest` (created with
// its ancestors if missing; "" is the current directory). Returns the
// relative paths of the regular files written, in archive order, or the
// first failure: kIo ("IO error: ..."), kAbsolutePath, kPathTraversal or
// kSymlink, with its final message, or kInterrupted when `interrupted`
// stopped a blocked open or write (core/archive/output_tree.h).
Result<std::vector<std::string>> extract_tarball(std::string_view data, std::string_view dest,
                                                 InterruptCheck interrupted);

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_EXTRACT_H_
