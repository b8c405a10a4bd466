// Comparator matching per operator and range matching with the pre-release
// admission rule, as tables of (range, version, holds).
#include <string_view>

#include "core/version/match.h"
#include "core/version/range.h"
#include "core/version/version.h"
#include "tests/cpp/check.h"

namespace {

// The views point into string literals, which live for the whole program, so the tables can be
// copied or passed by pointer freely.
struct Case {
  std::string_view range;
  std::string_view version;
  bool holds;
};

// Walks the half-open span from begin to end, so each test can pass a table of its own length. A
// row counts only when both of its texts parse; a parse failure is reported as a failed check, not
// as a range that does not hold.
void check_table(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    auto r = rz::version::parse_range(c->range);
    auto v = rz::version::parse_version(c->version);
    CHECK(r.has_value() && v.has_value());
    // Dereferencing an empty optional is undefined, so a row that failed to parse is left here and
    // the walk goes on with the next one.
    if (!r || !v) continue;
    const bool holds = rz::version::range_holds(*r, *v);
    if (holds != c->holds) {
      // A string_view need not end in a zero byte, so each text is printed with an explicit
      // length, which printf requires as an int. The line identifies the table row behind the
      // failed check that follows.
      std::printf("range [%.*s] version [%.*s]: expected %d\n", int(c->range.size()), c->range.data(),
                  int(c->version.size()), c->version.data(), int(c->holds));
    }
    CHECK_EQ(holds, c->holds);
  }
}

}  // namespace

// The leftmost nonzero part must stay fixed: ^1.2.3 reaches 1.9.0 but not 2.0.0, ^0.2.3 stops
// before 0.3.0, and ^0.0.3 admits just 0.0.3 among releases. Parts left out widen the range, so ^0
// runs up to 1.0.0 and ^0.0 up to 0.1.0. A range without an operator behaves as a caret, which is
// why 1.2.3 accepts 1.99.99.
TEST(CaretRanges) {
  const Case cases[] = {
      {"^1.2.3", "1.2.3", true},   {"^1.2.3", "1.9.0", true},  {"^1.2.3", "2.0.0", false},
      {"^1.2.3", "1.2.2", false},  {"^1.2.3", "1.1.9", false}, {"1.2.3", "1.99.99", true},
      {"^0.2.3", "0.2.3", true},   {"^0.2.3", "0.2.9", true},  {"^0.2.3", "0.3.0", false},
      {"^0.2.3", "0.2.2", false},  {"^0.0.3", "0.0.3", true},  {"^0.0.3", "0.0.4", false},
      {"^0.0.3", "0.1.3", false},  {"^1.2", "1.2.0", true},    {"^1.2", "1.1.9", false},
      {"^1.2", "2.0.0", false},    {"^0.2", "0.2.7", true},    {"^0.2", "0.3.0", false},
      {"^0", "0.99.1", true},      {"^0", "1.0.0", false},     {"^1", "1.0.0", true},
      {"^1", "0.9.9", false},      {"^0.0", "0.0.7", true},    {"^0.0", "0.1.0", false},
      {"^1.2.3-beta.2", "1.2.3-beta.4", true},                 {"^1.2.3-beta.2", "1.2.3-beta.1", false},
      {"^1.2.3-beta.2", "1.2.3", true},                        {"^1.2.3-beta.2", "1.2.4-beta.9", false},
      {"^0.0.3-b", "0.0.3-c", true},                           {"^0.0.3-b", "0.0.3-a", false},
  };
  check_table(std::begin(cases), std::end(cases));
}

// Major and minor stay fixed while the patch may grow; with only a major given, as in ~1, the
// minor is free too. A pre-release bound also admits later pre-releases of its own triple and the
// release itself, so ~1.2.3-rc.1 takes rc.2 and 1.2.3 but not rc.0.
TEST(TildeRanges) {
  const Case cases[] = {
      {"~1.2.3", "1.2.3", true},  {"~1.2.3", "1.2.9", true}, {"~1.2.3", "1.3.0", false},
      {"~1.2.3", "1.2.2", false}, {"~1.2", "1.2.0", true},   {"~1.2", "1.2.99", true},
      {"~1.2", "1.3.0", false},   {"~1", "1.9.9", true},     {"~1", "2.0.0", false},
      {"~0.3.1", "0.3.5", true},  {"~0.3.1", "0.4.0", false},
      {"~1.2.3-rc.1", "1.2.3-rc.2", true},                   {"~1.2.3-rc.1", "1.2.3-rc.0", false},
      {"~1.2.3-rc.1", "1.2.3", true},
  };
  check_table(std::begin(cases), std::end(cases));
}

// Parts left out or written as a wildcard match any number, so =1.2 accepts 1.2.7. Build metadata
// is ignored, but a pre-release tag must be equal: =1.2.3 accepts 1.2.3+b and refuses 1.2.3-a.
TEST(ExactAndWildcardRanges) {
  const Case cases[] = {
      {"=1.2.3", "1.2.3", true},        {"=1.2.3", "1.2.4", false},  {"=1.2.3", "1.2.3+b", true},
      {"=1.2", "1.2.7", true},          {"=1.2", "1.3.0", false},    {"=1", "1.5.0", true},
      {"=1.2.3-a", "1.2.3-a", true},    {"=1.2.3-a", "1.2.3", false}, {"=1.2.3", "1.2.3-a", false},
      {"1.*", "1.9.9", true},           {"1.x", "2.0.0", false},     {"1.2.x", "1.2.5", true},
      {"1.2.x", "1.3.0", false},        {"1.*", "1.0.0-a", false},
  };
  check_table(std::begin(cases), std::end(cases));
}

// A partial version stands for its whole block of releases: >1.2 starts at 1.3.0, <=1.2 still
// includes 1.2.9, and <1.2 ends before 1.2.0. Comparators joined by a comma must all hold, yet one
// with a pre-release on the same triple is enough to admit a pre-release, in either order. The
// last two rows use the largest 64-bit value, where finding the next version by adding one would
// wrap to zero.
TEST(OrderingRanges) {
  const Case cases[] = {
      {">1.2.3", "1.2.4", true},          {">1.2.3", "1.2.3", false},       {">1.2.3", "1.2.3+b", false},
      {">1.2", "1.3.0", true},            {">1.2", "1.2.9", false},         {">1", "2.0.0", true},
      {">1", "1.9.9", false},             {">=1.2.3", "1.2.3", true},       {">=1.2.3", "1.2.2", false},
      {">=1.2", "1.2.0", true},           {">=1", "1.0.0", true},           {">=1.*", "1.0.0", true},
      {">=1.*", "0.9.0", false},          {"<1.2.3", "1.2.2", true},        {"<1.2.3", "1.2.3", false},
      {"<1.2", "1.1.9", true},            {"<1.2", "1.2.0", false},         {"<1", "0.9.9", true},
      {"<1", "1.0.0", false},             {"<=1.2.3", "1.2.3", true},       {"<=1.2", "1.2.9", true},
      {"<=1.2", "1.3.0", false},          {"<=1", "1.99.0", true},          {"<=1", "2.0.0", false},
      {">=1.0.0-alpha", "1.0.0-beta", true}, {">=1.0.0-alpha", "1.0.0", true},
      {">=1.0.0-alpha", "1.0.1-beta", false}, {">=1.0.0-beta", "1.0.0-alpha", false},
      {"<1.0.0-beta", "1.0.0-alpha", true},  {"<1.0.0", "1.0.0-alpha", false},
      {">1.0.0-alpha", "1.0.0-alpha", false}, {">1.0.0-alpha", "1.0.0-alpha.1", true},
      {"<=1.0.0-alpha", "1.0.0-alpha", true},
      {">=1.0, <2.0", "1.5.0", true},     {">=1.0, <2.0", "2.0.0", false},  {">=1.0, <2.0", "0.9.0", false},
      {">=1.0.0-alpha, <2.0.0", "1.0.0-rc.1", true}, {">=1.0.0-alpha, <2.0.0", "1.5.0-rc.1", false},
      {"<2.0.0, >=1.0.0-alpha", "1.0.0-rc.1", true},
      {">=18446744073709551615", "18446744073709551615.0.0", true},
      {">18446744073709551614.18446744073709551615.18446744073709551615", "18446744073709551615.0.0", true},
  };
  check_table(std::begin(cases), std::end(cases));
}

// Ordering alone does not let a pre-release in: 1.0.0-a sorts above 0.0.0, yet >=0.0.0 refuses it
// because that comparator has no pre-release tag. The tag must also sit on the same major, minor
// and patch, so ^1.0.0-alpha refuses 1.0.1-beta.
TEST(AnyAndPreReleaseAdmission) {
  const Case cases[] = {
      {"*", "0.0.0", true},          {"*", "2.0.0-beta", false},     {"x", "9.9.9+b", true},
      {"^1", "1.2.0-beta", false},   {">=0.0.0", "1.0.0-a", false},  {"~1.0.0", "1.0.0-a", false},
      {"1.0.0-alpha", "1.0.0-beta", true},  // caret with a pre-release on the same triple
      {"^1.0.0-alpha", "1.0.1-beta", false},
  };
  check_table(std::begin(cases), std::end(cases));
}

int main() { return RUN_ALL_TESTS(); }
