// Version syntax.
#include "core/version/version.h"

#include "core/version/syntax.h"

namespace rz::version {

// Walks one cursor left to right; a failed step returns nullopt and drops the partly filled v. In
// "1.2.3-rc.1+b5" the pre-release starts at offset 6 and the build at 11.
std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::size_t pos = 0;
  if (!read_number(text, &pos, &v.major)) return std::nullopt;
  if (pos >= text.size() || text[pos] != '.') return std::nullopt;
  ++pos;
  if (!read_number(text, &pos, &v.minor)) return std::nullopt;
  if (pos >= text.size() || text[pos] != '.') return std::nullopt;
  ++pos;
  if (!read_number(text, &pos, &v.patch)) return std::nullopt;
  if (pos < text.size() && text[pos] == '-') {
    // Steps past the "-" first, so the view leaves the separator out.
    const std::size_t start = ++pos;
    if (!read_identifiers(text, &pos, IdentifierKind::kPreRelease)) return std::nullopt;
    v.pre = text.substr(start, pos - start);
  }
  if (pos < text.size() && text[pos] == '+') {
    const std::size_t start = ++pos;
    if (!read_identifiers(text, &pos, IdentifierKind::kBuild)) return std::nullopt;
    v.build = text.substr(start, pos - start);
  }
  // Leftover text, as in "1.2.3 x", refuses the whole entry.
  if (pos != text.size()) return std::nullopt;
  return v;
}

}  // namespace rz::version
