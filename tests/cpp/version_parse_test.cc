// Version syntax and range syntax: which texts read, and what they read as.
#include <string>
#include <string_view>

#include "core/version/range.h"
#include "core/version/version.h"
#include "tests/cpp/check.h"

using rz::version::Operator;
using rz::version::parse_range;
using rz::version::parse_version;

TEST(VersionFields) {
  struct Case {
    std::string_view text;
    std::uint64_t major, minor, patch;
    std::string_view pre, build;
  };
  // "0a.00a" reads despite its leading zeros because a letter makes an identifier alphanumeric.
  // Build text such as "001" must come back with its zeros intact, and the last row holds the
  // largest 64-bit value in two fields.
  const Case cases[] = {
      {"0.0.0", 0, 0, 0, "", ""},
      {"1.2.3", 1, 2, 3, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.0.0-alpha", 1, 0, 0, "alpha", ""},
      {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
      {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
      {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
      {"1.0.0-0a.00a", 1, 0, 0, "0a.00a", ""},
      {"1.0.0+001", 1, 0, 0, "", "001"},
      {"1.0.0-rc.1+build.1.0-x", 1, 0, 0, "rc.1", "build.1.0-x"},
      {"1.0.0+a-b.c", 1, 0, 0, "", "a-b.c"},
      {"18446744073709551615.0.18446744073709551615", 18446744073709551615u, 0, 18446744073709551615u, "", ""},
  };
  for (const Case& c : cases) {
    auto v = parse_version(c.text);
    CHECK(v.has_value());
    if (!v) continue;
    CHECK_EQ(v->major, c.major);
    CHECK_EQ(v->minor, c.minor);
    CHECK_EQ(v->patch, c.patch);
    CHECK_EQ(v->pre, c.pre);
    CHECK_EQ(v->build, c.build);
  }
}

TEST(VersionRefusals) {
  // Several rows sit one step from an accepted text: 18446744073709551616 is one past the 64-bit
  // maximum, and "1.0.0-01" has a leading zero that a build identifier may carry but a numeric
  // pre-release identifier may not.
  const std::string_view refused[] = {
      "", "1", "1.0", "1.0.0.0", "v1.0.0", "=1.0.0", " 1.0.0", "1.0.0 ", "1.0.0\n", "1 .0.0",
      "01.0.0", "1.00.0", "1.0.00", "-1.0.0", "1.-1.0", "1..0", "1.0.", ".1.0.0",
      "18446744073709551616.0.0", "0.0.99999999999999999999", "1.0.0-", "1.0.0-a..b", "1.0.0-a.",
      "1.0.0-.a", "1.0.0-01", "1.0.0-a.00", "1.0.0+", "1.0.0+a..b", "1.0.0+a.", "1.0.0-a+",
      "1.0.0-a_b", "1.0.0+a b", "1.0.0-é", "1.0.0+b-a+c", "1.0.0-a+b-c+d", "1.x.0", "1.0.x",
  };
  for (std::string_view text : refused) {
    if (parse_version(text).has_value()) std::printf("accepted: [%.*s]\n", int(text.size()), text.data());
    CHECK(!parse_version(text).has_value());
  }
  // The explicit length keeps the NUL inside the view. Built from a plain literal, the view would
  // stop before it and hold "1.0.0", which is a valid version.
  CHECK(!parse_version(std::string_view("1.0.0\0", 6)).has_value());  // embedded NUL
  CHECK(!parse_version(std::string_view("1.0.0-a\0b", 9)).has_value());
}

TEST(VersionHugeInputsStayLinear) {
  // A thousand digits overflow a 64-bit component, so major and minor must refuse them, while the
  // same digits as a pre-release identifier are accepted.
  std::string digits(1000, '7');
  CHECK(!parse_version(digits + ".0.0").has_value());
  CHECK(!parse_version("0." + digits + ".0").has_value());
  CHECK(parse_version("0.0.0-" + digits).has_value());  // pre-release numbers are not bounded
  std::string many = "1.0.0-a";
  for (int i = 0; i < 10000; ++i) many += ".b";
  many += "+c";
  for (int i = 0; i < 10000; ++i) many += ".0";
  auto v = parse_version(many);
  CHECK(v.has_value());
  // The "+" is not part of the field: "c" gives 1 character and each ".0" gives 2, so 20001 in
  // total.
  if (v) CHECK_EQ(v->build.size(), std::size_t{1 + 2 * 10000});
}

// The minor and patch are signed so that -1 can mark absence, while major stays unsigned 64-bit to
// hold the largest value. Build text has no member here and is not compared.
struct RangeCase {
  std::string_view text;
  Operator op;
  std::uint64_t major;
  int minor;  // -1: absent
  int patch;  // -1: absent
  std::string_view pre;
};

TEST(RangeSingleComparator) {
  // A bare version reads as a caret, and a bare partial wildcard as kWildcard. A written operator
  // wins over the wildcard: ">=1.*" stays kGreaterOrEqual with the minor absent, just as if the
  // text had ended after the 1.
  const RangeCase cases[] = {
      {"1.2.3", Operator::kCaret, 1, 2, 3, ""},
      {"^1.2.3", Operator::kCaret, 1, 2, 3, ""},
      {"=1.2.3", Operator::kExact, 1, 2, 3, ""},
      {">1.2.3", Operator::kGreater, 1, 2, 3, ""},
      {">=1.2.3", Operator::kGreaterOrEqual, 1, 2, 3, ""},
      {"<1.2.3", Operator::kLess, 1, 2, 3, ""},
      {"<=1.2.3", Operator::kLessOrEqual, 1, 2, 3, ""},
      {"~1.2.3", Operator::kTilde, 1, 2, 3, ""},
      {"1", Operator::kCaret, 1, -1, -1, ""},
      {"1.2", Operator::kCaret, 1, 2, -1, ""},
      {"1.*", Operator::kWildcard, 1, -1, -1, ""},
      {"1.x", Operator::kWildcard, 1, -1, -1, ""},
      {"1.X.X", Operator::kWildcard, 1, -1, -1, ""},
      {"1.2.x", Operator::kWildcard, 1, 2, -1, ""},
      {">=1.*", Operator::kGreaterOrEqual, 1, -1, -1, ""},
      {"~1.2.*", Operator::kTilde, 1, 2, -1, ""},
      {"   >=   1.0.0-alpha.1+build.01   ", Operator::kGreaterOrEqual, 1, 0, 0, "alpha.1"},
      {"1.2.3+build", Operator::kCaret, 1, 2, 3, ""},
      {"18446744073709551615", Operator::kCaret, 18446744073709551615u, -1, -1, ""},
  };
  for (const RangeCase& c : cases) {
    auto r = parse_range(c.text);
    CHECK(r.has_value());
    if (!r) {
      std::printf("unreadable: [%.*s]\n", int(c.text.size()), c.text.data());
      continue;
    }
    CHECK(!r->any);
    CHECK_EQ(r->count, std::size_t{1});
    const auto& k = r->comparators[0];
    CHECK(k.op == c.op);
    CHECK_EQ(k.major, c.major);
    CHECK_EQ(k.has_minor, c.minor >= 0);
    // Compared only when a minor is expected, since casting the -1 marker to unsigned would give
    // the 64-bit maximum. The patch follows the same rule.
    if (c.minor >= 0) CHECK_EQ(k.minor, std::uint64_t(c.minor));
    CHECK_EQ(k.has_patch, c.patch >= 0);
    if (c.patch >= 0) CHECK_EQ(k.patch, std::uint64_t(c.patch));
    CHECK_EQ(k.pre, c.pre);
  }
}

TEST(RangeWholeWildcard) {
  for (std::string_view text : {"*", "x", "X", "  *", "*   "}) {
    auto r = parse_range(text);
    // The whole wildcard is carried by the flag alone, with no comparators. Testing has_value
    // first keeps an empty result from being dereferenced.
    CHECK(r.has_value() && r->any && r->count == 0);
  }
}

TEST(RangeUnreadable) {
  // Only spaces may pad a range; tabs and line feeds make it unreadable. A comma is the sole
  // separator, a lone "*" cannot join a list or take an operator, no number may follow a wildcard,
  // and a pre-release or build needs all three numbers before it.
  const std::string_view unreadable[] = {
      "", "   ", "\t1.0", "1.0\t", "*,1.0", "* ,", "x.1", "*.1", "1.x.3", "1.*.0", "1.0,", "1.0,,2.0",
      ">=1.0 <2.0", "1.0 || 2.0", "1.0.0 - 2.0.0", "v1.0", "~>1.0", "1.", "1.0.", ".1", "01", "1.01",
      "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0+a.", "1.0-alpha", "1.x-alpha", "1.0+b",
      "18446744073709551616", ">", ">=", "^", "=>1", "==1", "<>1", "1.0 ,", ",1.0", "1.0;2.0",
      ">=*", "1, *", "1.0.0-a+b+c", "1\n", "1.0.0 x",
  };
  for (std::string_view text : unreadable) {
    if (parse_range(text).has_value()) std::printf("readable: [%.*s]\n", int(text.size()), text.data());
    CHECK(!parse_range(text).has_value());
  }
}

TEST(RangeComparatorLists) {
  auto r = parse_range(">=1.0, <2.0");
  CHECK(r.has_value() && r->count == 2);
  r = parse_range(">=1.0 ,<2.0 ,   =1.5.0");
  CHECK(r.has_value() && r->count == 3);
  if (r) CHECK(r->comparators[2].op == Operator::kExact);

  std::string list = "1";
  // The initial "1" plus 31 additions makes 32 comparators, the most that are accepted. One more
  // is refused, and so is a trailing comma.
  for (int i = 1; i < 32; ++i) list += ", >=0";
  r = parse_range(list);
  CHECK(r.has_value() && r->count == 32);
  CHECK(!parse_range(list + ", >=0").has_value());
  CHECK(!parse_range(list + ",").has_value());
}

TEST(RangeHugeInputsStayLinear) {
  // Ten million spaces make any repeated rescanning of the padding show up as running time; no
  // check here measures it. Spaces alone are still unreadable.
  std::string spaces(10 * 1000 * 1000, ' ');
  CHECK(!parse_range(spaces).has_value());
  CHECK(parse_range(spaces + "1.0").has_value());
  CHECK(parse_range("1.0" + spaces).has_value());
  std::string pre = ">=1.0.0-a";
  for (int i = 0; i < 1000000; ++i) pre += ".b";
  CHECK(parse_range(pre).has_value());
  CHECK(!parse_range(std::string(1000, '9')).has_value());
  std::string commas(10 * 1000 * 1000, ',');
  // The second comma already leaves an empty list entry, so the range is unreadable however many
  // follow.
  CHECK(!parse_range("1" + commas).has_value());
}

int main() { return RUN_ALL_TESTS(); }
