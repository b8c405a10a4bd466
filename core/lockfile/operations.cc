#include "core/lockfile/operations.h"

#include <utility>

#include "core/lockfile/file_read.h"
#include "core/lockfile/file_replace.h"
#include "core/lockfile/parse.h"
#include "core/lockfile/render.h"
#include "core/lockfile/utf8.h"

namespace rz::lockfile {

Result<std::string> read_lockfile(std::string_view path) {
  Lockfile lockfile;
  {
    // The file's bytes are released as soon as the records hold their text.
    Result<FileBytes> bytes = read_file(path);
    if (!bytes.ok()) return bytes.take_failure();
    const std::string_view text = bytes.value().view();
    if (!is_valid_utf8(text)) return Failure{FailureKind::kIo, std::string(kInvalidUtf8)};
    Result<Lockfile> parsed = parse_lockfile(text);
    if (!parsed.ok()) return parsed.take_failure();
    lockfile = std::move(parsed).value();
  }
  return to_compact_json(lockfile);
}

Status write_lockfile(std::string_view path, std::string_view json) {
  std::string text;
  {
    Result<Lockfile> parsed = parse_lockfile(json);
    if (!parsed.ok()) return parsed.take_failure();
    text = to_pretty_json(parsed.value());
  }
  text += '\n';
  return replace_file(path, text);
}

}  // namespace rz::lockfile
