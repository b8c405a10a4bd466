// The failure values of archive extraction (kinds kIo, kAbsolutePath,
// kPathTraversal and kSymlink) with their fixed messages.
//
// The gzip and tar readers and the file primitives report kIo failures with
// bare texts ("unexpected end of file", "Is a directory (os error 21)");
// extraction turns each into its final message through as_package_error().
//
// Thread safety: plain functions.
#ifndef RZ_CORE_ARCHIVE_PACKAGE_ERROR_H_
#define RZ_CORE_ARCHIVE_PACKAGE_ERROR_H_

#include <string>
#include <string_view>
#include <utility>

#include "core/failure.h"

namespace rz::archive {

inline constexpr std::string_view kIoPrefix = "IO error: ";

// A kIo failure with the bare text `text`, as the readers report them.
inline Failure reader_failure(std::string_view text) {
  return Failure{FailureKind::kIo, std::string(text)};
}

// "IO error: {text}".
inline Failure io_error(std::string_view text) {
  std::string message(kIoPrefix);
  message += text;
  return Failure{FailureKind::kIo, std::move(message)};
}

// The final failure for a bare kIo failure of a reader or a file primitive
// ("IO error: " in front; so too for an interrupted call, which keeps its
// kind); any other failure (an internal fault) passes unchanged.
inline Failure as_package_error(Failure failure) {
  if (failure.kind != FailureKind::kIo && failure.kind != FailureKind::kInterrupted) return failure;
  failure.message.insert(0, kIoPrefix);
  return failure;
}

inline Failure absolute_path_error(std::string_view path) {
  return Failure{FailureKind::kAbsolutePath, "Absolute path in tarball: " + std::string(path)};
}

inline Failure path_traversal_error(std::string_view path) {
  return Failure{FailureKind::kPathTraversal, "Path traversal in tarball: " + std::string(path)};
}

inline Failure symlink_error(std::string_view path) {
  return Failure{FailureKind::kSymlink, "Symlink in tarball: " + std::string(path)};
}

}  // namespace rz::archive

#endif  // RZ_CORE_ARCHIVE_PACKAGE_ERROR_H_
