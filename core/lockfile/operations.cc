#include "core/lockfile/operations.h"

#include <utility>

#include "core/lockfile/file_read.h"
#include "core/lockfile/file_replace.h"
#include "core/lockfile/parse.h"
#include "core/lockfile/render.h"
#include "core/lockfile/text_buffer.h"
#include "core/lockfile/utf8.h"

namespace rz::lockfile {

Result<OwnedText> read_lockfile(std::string_view path) {
  Result<OwnedText> bytes = read_file(path);
  if (!bytes.ok()) return bytes.take_failure();
  Lockfile lockfile;
  {
    const std::string_view text = bytes.value().view();
    if (!is_valid_utf8(text)) return Failure{FailureKind::kIo, std::string(kInvalidUtf8)};
    Result<Lockfile> parsed = parse_lockfile(text);
    if (!parsed.ok()) return parsed.take_failure();
    lockfile = std::move(parsed).value();
  }
  // The records own their text now: the compact form is written over the
  // file's bytes, whose pages are already in memory, growing it if needed.
  TextBuffer out(std::move(bytes).value());
  write_compact_json(lockfile, out);
  return out.take();
}

Status write_lockfile(std::string_view path, std::string_view json) {
  OwnedText text;
  {
    Result<Lockfile> parsed = parse_lockfile(json);
    if (!parsed.ok()) return parsed.take_failure();
    text = to_pretty_json(parsed.value(), json.size() + json.size() / 2 + 64, "\n");
  }
  return replace_file(path, text.view());
}

}  // namespace rz::lockfile
