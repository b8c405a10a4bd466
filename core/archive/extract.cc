#include "core/archive/extract.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/archive/gzip_stream.h"
#include "core/archive/output_tree.h"
#include "core/archive/package_error.h"
#include "core/archive/tar_reader.h"
#include "core/fs/file.h"
#include "core/text/utf8.h"

namespace rz::archive {

namespace {

// Size of the pieces in which member data is copied to its file.
constexpr std::size_t kCopyChunk = 8192;

// A size limit as its messages name it: "100MB" for 100 MiB.
constexpr std::uint64_t kMiB = 1024 * 1024;
static_assert(kMaxCompressedSize % kMiB == 0 && kMaxFileSize % kMiB == 0 && kMaxTotalSize % kMiB == 0);
std::string megabytes(std::uint64_t limit) { return std::to_string(limit / kMiB) + "MB"; }

bool has_dotdot_piece(std::string_view path) {
  std::size_t pos = 0;
  for (;;) {
    std::size_t slash = path.find('/', pos);
    std::string_view piece = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (piece == "..") return true;
    if (slash == std::string_view::npos) return false;
    pos = slash + 1;
  }
}

Status copy_data(TarReader& tar, int fd, InterruptCheck interrupted) {
  for (;;) {
    Result<std::string_view> chunk = tar.read_data(kCopyChunk);
    if (!chunk.ok()) return chunk.take_failure();
    if (chunk.value().empty()) return Status::Ok();
    Status s = fs::write_all(fd, chunk.value().data(), chunk.value().size(), interrupted);
    if (!s.ok()) return s;
  }
}

}  // namespace

Result<std::vector<std::string>> extract_tarball(std::string_view data, std::string_view dest,
                                                 InterruptCheck interrupted) {
  if (data.size() > kMaxCompressedSize) return io_error("compressed tarball exceeds " + megabytes(kMaxCompressedSize) + " limit");
  if (Status s = fs::create_dirs(dest); !s.ok()) return as_package_error(s.take_failure());

  GzipStream gzip(data);
  TarReader tar(&gzip);
  OutputTree tree(dest, interrupted);
  std::vector<std::string> written;
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  TarMember member;
  std::string normalized;  // display path with "/" for "\"; messages quote the display path
  std::string display;

  for (;;) {
    Result<bool> next = tar.next(&member);
    if (next.ok() && !next.value()) break;  // end of the archive
    // The member limit is tested on every result the reader yields, and
    // before a failure is looked at: once the limit is reached the archive is
    // refused for its size, whatever state the rest of it is in.
    if (count >= kMaxEntries) return io_error("tarball exceeds " + std::to_string(kMaxEntries) + " entry limit");
    if (!next.ok()) return as_package_error(next.take_failure());

    text::utf8_lossy_into(member.path, &display);
    if (member.type == '1' || member.type == '2') return symlink_error(display);
    if (!display.empty() && display.front() == '/') return absolute_path_error(display);
    normalized = display;
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    ++count;
    if (has_dotdot_piece(normalized)) return path_traversal_error(display);

    // Drop the top-level component; members at the top level are skipped.
    std::size_t slash = normalized.find('/');
    if (slash == std::string::npos || slash + 1 == normalized.size()) continue;
    std::string_view relative = std::string_view(normalized).substr(slash + 1);
    if (relative.front() == '/') return absolute_path_error(display);

    if (member.type == '0' || member.type == '\0') {
      // The header's size field declares the size; a pax size, which says
      // how many bytes are copied, is held to the limits as well, and never
      // lifts them.
      const std::uint64_t declared = std::max(member.header_size, member.size);
      if (declared > kMaxFileSize) return io_error("file " + std::string(relative) + " exceeds " + megabytes(kMaxFileSize) + " limit");
      total += declared;  // at most 10000 * kMaxFileSize: no overflow
      if (total > kMaxTotalSize) return io_error("total extracted size exceeds " + megabytes(kMaxTotalSize) + " limit");
      Result<TargetFile> file = tree.create_file(relative);
      if (!file.ok()) return as_package_error(file.take_failure());
      Status copied = copy_data(tar, file.value().fd.get(), interrupted);
      // Also after a failed copy: a file rewritten in place never keeps old
      // bytes past the new ones.
      Status finished = tree.finish_file(file.value());
      if (!copied.ok()) return as_package_error(copied.take_failure());
      if (!finished.ok()) return as_package_error(finished.take_failure());
      written.emplace_back(relative);
    } else if (member.type == '5') {
      if (Status s = tree.make_dirs(relative); !s.ok()) return as_package_error(s.take_failure());
    }
    // Any other member type is skipped; the reader passes over its data.
  }
  return written;
}

}  // namespace rz::archive
