// Fuzz target for the lockfile reader and writers: any bytes are parsed;
// a text that parses is written in both layouts, and each written text must
// parse again to the same compact form (the writers and the reader agree on
// every string escape and number form). A problem text must carry a
// position inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/lockfile/parse.h"
#include "core/lockfile/render.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n--- first\n%.*s\n--- second\n%.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rz::lockfile;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rz::Result<Lockfile> parsed = parse_lockfile(text);
  if (!parsed.ok()) {
    const std::string& message = parsed.failure().message;
    if (message.find(" at line ") == std::string::npos) fail("problem without a position", message, text);
    return 0;
  }
  const OwnedText compact = to_compact_json(parsed.value());
  const OwnedText pretty = to_pretty_json(parsed.value(), 0, "\n");
  for (const OwnedText* written : {&compact, &pretty}) {
    rz::Result<Lockfile> again = parse_lockfile(written->view());
    if (!again.ok()) fail("written text does not parse", again.failure().message, written->view());
    const OwnedText again_compact = to_compact_json(again.value());
    if (again_compact.view() != compact.view()) fail("round trip changed the records", compact.view(), again_compact.view());
  }
  return 0;
}
