// Tests of the value text forms: the number rule, the string rule, the shown
// form of strings in problem texts, and the scan for special bytes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

#include "core/lockfile/json_text.h"
#include "core/lockfile/scan.h"
#include "tests/cpp/check.h"

using namespace rz::lockfile;

namespace {

std::string number(double v) {
  std::string out;
  append_number(out, v);
  return out;
}

std::string quoted(std::string_view s) {
  rz::memory::OutputBuffer out(1);  // a small start exercises the growth
  append_quoted(out, s);
  return std::string(out.take().view());
}

std::string shown(std::string_view s) {
  std::string out;
  append_shown(out, s);
  return out;
}

}  // namespace

TEST(number_rule) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.95, "0.95"},
      {1, "1.0"},
      {100, "100.0"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {0.00000025, "2.5e-7"},
      {-12.5, "-12.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123456.789, "123456.789"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740993.0, "9007199254740992.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {-0.000123, "-0.000123"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) CHECK_EQ(number(c.value), std::string(c.text));
}

TEST(number_rule_fast_road_agrees_with_the_general_one) {
  auto general = [](double v) {
    char buf[kNumberChars];
    return std::string(buf, format_number_general(v, buf));
  };
  rz::test::Xorshift next(99);
  // Short decimals of every scale, their neighbours one ulp away, and
  // arbitrary bit patterns.
  for (int i = 0; i < 200000; ++i) {
    const int decimals = static_cast<int>(next() % 18);
    const double scale = std::pow(10.0, decimals);
    const double v = static_cast<double>(next() % 100000000000ull) / scale;
    for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300), -v}) CHECK_EQ(number(w), general(w));
    double bits;
    const std::uint64_t raw = next();
    std::memcpy(&bits, &raw, sizeof bits);
    if (std::isfinite(bits)) CHECK_EQ(number(bits), general(bits));
  }
  for (double v : {1e-5, 0.00001000000000000001, 9.999999999999999e-6, 1125899906842623.0, 1125899906842624.0,
                   999999999999999.9, 0.1, 0.2, 0.30000000000000004, 5e-324, 1.7976931348623157e308}) {
    CHECK_EQ(number(v), general(v));
  }
}

TEST(string_rule) {
  CHECK_EQ(quoted(""), std::string("\"\""));
  CHECK_EQ(quoted("a\"b\\c/d"), std::string("\"a\\\"b\\\\c/d\""));
  CHECK_EQ(quoted(std::string("\b\t\n\f\r\x1f\x7f", 7)), std::string("\"\\b\\t\\n\\f\\r\\u001f\x7f\""));
  CHECK_EQ(quoted(std::string("\0\x01\x0b", 3)), std::string("\"\\u0000\\u0001\\u000b\""));
  CHECK_EQ(quoted("\xC3\xA9\xF0\x9F\x98\x80"), std::string("\"\xC3\xA9\xF0\x9F\x98\x80\""));
  // Long runs cross the sixteen-byte scanning blocks.
  const std::string long_text = std::string(40, 'x') + "\"" + std::string(17, 'y') + "\n";
  CHECK_EQ(quoted(long_text), "\"" + std::string(40, 'x') + "\\\"" + std::string(17, 'y') + "\\n\"");
}

TEST(shown_strings) {
  CHECK_EQ(shown("abc"), std::string("\"abc\""));
  CHECK_EQ(shown(std::string("a\"\\\n\r\t\0", 7)), std::string("\"a\\\"\\\\\\n\\r\\t\\0\""));
  CHECK_EQ(shown("\x01\x1f\x7f"), std::string("\"\\u{1}\\u{1f}\\u{7f}\""));
  CHECK_EQ(shown("\xC2\x85\xC3\xA9"), std::string("\"\\u{85}\xC3\xA9\""));
}

TEST(find_string_special_matches_a_byte_loop_at_every_length_and_offset) {
  // Every special byte kind at every position of strings of 0..48 bytes,
  // with plain bytes around that sit near the special ranges; the portable
  // word loop (what runs without a vector unit) must agree, and both must note a
  // byte of 0x80 or above before the special one.
  const char specials[] = {'"', '\\', '\0', '\x1f', '\n'};
  const char plain[] = {' ', '#', '[', ']', '\x7f', '\x80', '\xff', 'a'};
  for (std::size_t n = 0; n <= 48; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (char special : specials) {
        for (bool ascii : {false, true}) {
          std::string s(n + 16, 'x');
          for (std::size_t i = 0; i < n; ++i) s[i] = plain[(i * 7 + n) % (ascii ? 5 : std::size(plain))];
          if (at < n) s[at] = special;
          if (at + 1 < n) s[at + 1] = special;  // a second one just after must not matter
          s[n] = '"';                           // bytes past the end must not be seen
          bool high_before = false;
          for (std::size_t i = 0; i < at; ++i) high_before = high_before || static_cast<unsigned char>(s[i]) >= 0x80;
          unsigned high = 0;
          CHECK_EQ(find_string_special(s.data(), n, &high), at);
          CHECK(!high_before || high != 0);
          unsigned word_high = 0;
          CHECK_EQ(scan_detail::find_special_words(s.data(), n, &word_high), at);
          CHECK(!high_before || word_high != 0);
          if (ascii) CHECK(high == 0 && word_high == 0);
        }
      }
    }
  }
}

TEST(copy_plain_run_copies_up_to_the_first_special_byte_of_whole_blocks) {
  // The copy stops at the same byte as the scan when that byte lies in a
  // whole block (sixteen bytes on the vector unit, eight in the portable word loop),
  // and leaves the rest to the caller otherwise; everything before that
  // byte is copied, and a byte of 0x80 or above there is noted.
  for (std::size_t n = 0; n <= 48; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (bool ascii : {false, true}) {
        std::string s(n + 16, 'x');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(ascii || i % 5 != 3 ? 'a' + i % 26 : 0xC3);
        if (at < n) s[at] = at % 2 == 0 ? '"' : '\\';
        s[n] = '"';  // bytes past the end must not be seen
        bool high_before = false;
        for (std::size_t i = 0; i < at; ++i) high_before = high_before || static_cast<unsigned char>(s[i]) >= 0x80;
        constexpr std::size_t kBlock = kCopyBlock;
        std::string out(n + 16, '?');
        unsigned high = 0;
        const std::size_t run = copy_plain_run(s.data(), n, out.data(), &high);
        std::string word_out(n + 16, '?');
        unsigned word_high = 0;
        const std::size_t word_run = scan_detail::copy_plain_words(s.data(), n, word_out.data(), &word_high);
        for (const auto& [block, got, copied, noted] :
             {std::tuple{kBlock, run, out, high}, std::tuple{std::size_t{8}, word_run, word_out, word_high}}) {
          if (at < n / block * block) {
            CHECK_EQ(got, at);
            CHECK_EQ(copied.substr(0, at), s.substr(0, at));
            CHECK(!high_before || noted != 0);
          } else {
            CHECK_EQ(got, kNoSpecial);
          }
          if (ascii) CHECK_EQ(noted, 0u);
        }
      }
    }
  }
}

int main() { return RUN_ALL_TESTS(); }
