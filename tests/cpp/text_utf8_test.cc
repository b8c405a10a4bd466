// UTF-8 validation and lossy decoding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text/utf8.h"
#include "tests/cpp/check.h"

using rz::text::is_valid_utf8;
using rz::text::utf8_lossy;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

TEST(utf8_validation) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii text that is longer than sixteen bytes", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {std::string(20, 'a') + "\xE9", false},  // Latin-1 e-acute
      {"\xC0\x80", false},                     // overlong NUL
      {"\xE0\x9F\xBF", false},                 // overlong
      {"\xED\xA0\x80", false},                 // surrogate
      {"\xF4\x90\x80\x80", false},             // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"\xC3", false},                         // truncated
      {"\xE2\x82", false},
      {"\xE2\x28\xA1", false},
      {std::string("\0", 1), true},
  };
  for (const auto& c : cases) CHECK_EQ(is_valid_utf8(c.bytes), c.valid);
}

TEST(utf8_lossy_matches_maximal_subpart_replacement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"", ""},
      {"\xE9", kFffd},
      {"\xF0\x9F\x98", kFffd},                    // cut 4-byte sequence: one replacement
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},   // valid
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},    // surrogate
      {"\xE0\x80\x80", kFffd + kFffd + kFffd},    // overlong
      {"\xC0\xAF", kFffd + kFffd},
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"a\xE2\x82" "b", "a" + kFffd + "b"},
      {"\xFF\xFE", kFffd + kFffd},
      {"\xE2\x82\xAC\x80", "\xE2\x82\xAC" + kFffd},
      {"\xF1\x80\x80\xC3\xA9", kFffd + "\xC3\xA9"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) CHECK_EQ(utf8_lossy(c.in), c.out);
}

// The two readers share the lead-byte table: a text is valid exactly when
// lossy decoding leaves it unchanged. Random texts over the bytes where the
// rules change, at lengths that cross the sixteen- and sixty-four-byte runs.
TEST(validation_agrees_with_lossy_decoding) {
  const unsigned char interesting[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                       0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1,
                                       0xF3, 0xF4, 0xF5, 0xFF};
  rz::test::Xorshift next(0x9E3779B97F4A7C15ull);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    const std::size_t ascii = next() % 80;
    text.append(ascii, 'x');
    const std::size_t tail = next() % 6;
    for (std::size_t k = 0; k < tail; ++k) text.push_back(static_cast<char>(interesting[next() % sizeof interesting]));
    CHECK_EQ(is_valid_utf8(text), utf8_lossy(text) == text);
  }
}

int main() { return RUN_ALL_TESTS(); }
