#include "core/lockfile/operations.h"

#include <utility>

#include "core/fs/read_file.h"
#include "core/fs/write_file.h"
#include "core/lockfile/problems.h"
#include "core/lockfile/rewrite.h"
#include "core/text/utf8.h"

namespace rz::lockfile {

Result<memory::OwnedText> read_lockfile(std::string_view path, InterruptCheck interrupted) {
  Result<memory::OwnedText> bytes = fs::read_file(path, interrupted);
  if (!bytes.ok()) return bytes.take_failure();
  const std::string_view text = bytes.value().view();
  // The compact form is rarely longer than the text (fields that a file
  // leaves out come back as null, but whitespace and unknown members go).
  // The room beyond that is touched only to put skills in order, when the
  // text gives them out of order. It makes this block the largest of the
  // call by far: the allocator raises its trimming threshold to twice the
  // largest block it has handed back, and this one's three texts exceed
  // what the call frees at once (the text, this block, and the caller's
  // copy of the result), so the memory of all of them is kept for the next
  // call instead of being handed back and faulted in afresh. (At twice the
  // text the two were equal, and most calls faulted in every page.)
  // The rewriter finds a text that it rewrites to be UTF-8; only a text that
  // fails is checked whole, to tell which failure it is.
  Result<memory::OwnedText> rewritten =
      rewrite_lockfile(text, Layout::kCompact, 3 * text.size() + 4096, {}, Utf8::kChecked);
  if (!rewritten.ok() && !text::is_valid_utf8(text)) {
    return Failure{FailureKind::kIo, std::string(problem::kInvalidUtf8)};
  }
  return rewritten;
}

Status write_lockfile(std::string_view path, std::string_view json, InterruptCheck interrupted) {
  // The indented form of a compact text is about one and a half times as
  // long; of an indented text, about as long.
  Result<memory::OwnedText> text = rewrite_lockfile(json, Layout::kIndented, 2 * json.size() + 256, "\n");
  if (!text.ok()) return text.take_failure();
  return fs::write_file(path, text.value().view(), interrupted);
}

}  // namespace rz::lockfile
