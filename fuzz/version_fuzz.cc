// Fuzz target for the version parser, the range parser, the matcher and the
// selection. The input's first line is a range and every further line an
// available entry. Beyond "no crash", it checks that parsed versions print
// back to their own text, that the order is antisymmetric and equal only on
// equal texts, that comparators with a full version agree with the order,
// and that the selection returns a satisfying entry that no other
// satisfying entry outranks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/version/match.h"
#include "core/version/order.h"
#include "core/version/range.h"
#include "core/version/select.h"
#include "core/version/version.h"

namespace {

using namespace rz::version;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string print(const Version& v) {
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s.append("-").append(v.pre);
  if (!v.build.empty()) s.append("+").append(v.build);
  return s;
}

int sign(int c) { return (c > 0) - (c < 0); }

// What a comparator with major.minor.patch written must mean in terms of the
// order (build metadata left out).
bool expected_by_order(const Comparator& k, const Version& v) {
  Version kv{k.major, k.minor, k.patch, k.pre, {}};
  Version plain = v;
  plain.build = {};
  const int c = compare_versions(plain, kv);
  switch (k.op) {
    case Operator::kExact:
    case Operator::kWildcard:
      return c == 0;
    case Operator::kGreater:
      return c > 0;
    case Operator::kGreaterOrEqual:
      return c >= 0;
    case Operator::kLess:
      return c < 0;
    case Operator::kLessOrEqual:
      return c <= 0;
    case Operator::kTilde:
      return c >= 0 && v.major == k.major && v.minor == k.minor;
    case Operator::kCaret:
      if (c < 0) return false;
      if (k.major > 0) return v.major == k.major;
      if (k.minor > 0) return v.major == 0 && v.minor == k.minor;
      return v.major == 0 && v.minor == 0 && v.patch == k.patch;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string_view range_text = lines.front();
  const std::span<const std::string_view> available(lines.data() + 1, lines.size() - 1);

  (void)parse_version(input);
  (void)parse_range(input);
  const std::optional<Range> range = parse_range(range_text);

  std::vector<Version> versions;
  std::vector<std::string_view> texts;
  for (std::string_view text : available) {
    const std::optional<Version> v = parse_version(text);
    if (!v) continue;
    require(print(*v) == text);
    require(compare_versions(*v, *v) == 0);
    for (std::size_t i = 0; i < versions.size(); ++i) {
      const int ab = compare_versions(*v, versions[i]);
      require(sign(ab) == -sign(compare_versions(versions[i], *v)));
      require((ab == 0) == (text == texts[i]));
    }
    if (range) {
      for (const Comparator& k : range->list()) {
        if (k.has_patch) require(comparator_holds(k, *v) == expected_by_order(k, *v));
      }
    }
    versions.push_back(*v);
    texts.push_back(text);
  }

  const std::optional<std::string_view> chosen = resolve(available, range_text);
  if (!range) {
    require(!chosen);
    return 0;
  }
  const Version* best = nullptr;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (!range_holds(*range, versions[i])) continue;
    if (best == nullptr || compare_versions(versions[i], *best) > 0) best = &versions[i];
  }
  require(chosen.has_value() == (best != nullptr));
  if (chosen) {
    const std::optional<Version> v = parse_version(*chosen);
    require(v.has_value() && range_holds(*range, *v) && compare_versions(*v, *best) == 0);
  }
  return 0;
}
