// Fuzz target for the lockfile: the one-pass rewriter that the module runs
// must give, for any bytes, exactly the text that the reference model
// (tests/lockfile_model/) writes for its records, or the same problem. The
// model itself is held to a round trip: a text that parses is written in
// both layouts, and each written text must parse again to the same compact
// form (the writers and the reader agree on every string escape and number
// form). A problem text must carry a position inside the input. The
// rewriter that checks UTF-8 as it reads (what read_lockfile runs) must
// refuse every text that is not UTF-8 and give the same result as the
// unchecked one for every text that is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/lockfile_model/parse.h"
#include "tests/lockfile_model/render.h"
#include "core/lockfile/rewrite.h"
#include "core/text/utf8.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n--- first\n%.*s\n--- second\n%.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rz::lockfile;
  using namespace rz::lockfile::model;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rz::Result<Lockfile> parsed = parse_lockfile(text);
  rz::Result<rz::memory::OwnedText> rewritten_compact = rewrite_lockfile(text, Layout::kCompact, 1);
  rz::Result<rz::memory::OwnedText> rewritten_indented = rewrite_lockfile(text, Layout::kIndented, 1, "\n");
  rz::Result<rz::memory::OwnedText> checked = rewrite_lockfile(text, Layout::kCompact, 1, {}, Utf8::kChecked);
  if (!rz::text::is_valid_utf8(text)) {
    if (checked.ok()) fail("rewriter checking UTF-8 accepts a text that is not UTF-8", text, checked.value().view());
  } else if (checked.ok() != rewritten_compact.ok()) {
    fail("rewriter checking UTF-8 differs", text, checked.ok() ? checked.value().view() : checked.failure().message);
  } else if (checked.ok() ? checked.value().view() != rewritten_compact.value().view()
                          : checked.failure().message != rewritten_compact.failure().message) {
    fail("rewriter checking UTF-8 differs", checked.ok() ? checked.value().view() : checked.failure().message,
         rewritten_compact.ok() ? rewritten_compact.value().view() : rewritten_compact.failure().message);
  }
  if (!parsed.ok()) {
    const std::string& message = parsed.failure().message;
    if (message.find(" at line ") == std::string::npos) fail("problem without a position", message, text);
    for (const auto* rewritten : {&rewritten_compact, &rewritten_indented}) {
      if (rewritten->ok()) fail("rewriter accepts a refused text", message, rewritten->value().view());
      if (rewritten->failure().message != message) fail("rewriter reports another problem", message, rewritten->failure().message);
    }
    return 0;
  }
  const rz::memory::OwnedText compact = to_compact_json(parsed.value());
  const rz::memory::OwnedText indented = to_pretty_json(parsed.value(), 0, "\n");
  if (!rewritten_compact.ok()) fail("rewriter refuses an accepted text", text, rewritten_compact.failure().message);
  if (!rewritten_indented.ok()) fail("rewriter refuses an accepted text", text, rewritten_indented.failure().message);
  if (rewritten_compact.value().view() != compact.view()) fail("rewriter's compact form differs", compact.view(), rewritten_compact.value().view());
  if (rewritten_indented.value().view() != indented.view()) fail("rewriter's indented form differs", indented.view(), rewritten_indented.value().view());
  for (const rz::memory::OwnedText* written : {&compact, &indented}) {
    rz::Result<Lockfile> again = parse_lockfile(written->view());
    if (!again.ok()) fail("written text does not parse", again.failure().message, written->view());
    const rz::memory::OwnedText again_compact = to_compact_json(again.value());
    if (again_compact.view() != compact.view()) fail("round trip changed the records", compact.view(), again_compact.view());
  }
  return 0;
}
