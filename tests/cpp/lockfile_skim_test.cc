// Tests of skim_value, the tight loop that passes over the members of a
// lockfile that are not fields: it must pass over exactly what the reader's
// skip_value accepts, ending at the same byte, and give up (0) on the rest,
// which the reader then reads again and places the problem of.
#include <string>
#include <string_view>
#include <vector>

#include "core/lockfile/json_reader.h"
#include "core/lockfile/skim.h"
#include "tests/cpp/check.h"

using namespace rz::lockfile;

namespace {

// The length skip_value passes over, or 0 when it finds a problem; with
// `check_utf8`, a reader that checks strings for UTF-8.
std::size_t skipped_by_reader(std::string_view text, bool check_utf8 = false) {
  JsonReader reader(text);
  if (check_utf8) reader.check_utf8();
  reader.skip_whitespace();
  const char* start = reader.rest();
  if (!reader.skip_value()) return 0;
  return static_cast<std::size_t>(reader.rest() - start);
}

// skim_value never passes over what skip_value refuses, nor ends elsewhere,
// whether strings are checked for UTF-8 or not.
void check_agrees(std::string_view text) {
  for (bool check_utf8 : {false, true}) {
    const std::size_t skimmed = skim_value(text.data(), text.size(), check_utf8);
    if (skimmed == 0) continue;
    const std::size_t skipped = skipped_by_reader(text, check_utf8);
    CHECK_EQ(skimmed, skipped);
    if (skimmed != skipped) std::fprintf(stderr, "text: %.*s\n", static_cast<int>(text.size()), text.data());
  }
}

using Rng = rz::test::Xorshift;

std::string blanks(Rng& rng) {
  static const char* const kBlanks[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
  return kBlanks[rng.below(7)];
}

// A well-formed value: every kind of scalar (escapes, exponents, signs),
// arrays and objects nested up to `depth`, blanks between the tokens.
std::string well_formed(Rng& rng, unsigned depth) {
  static const char* const kScalars[] = {
      "null", "true", "false", "0", "-0", "12", "-3.25", "1e5", "2E-7", "0.5e+10", "\"\"", "\"plain\"",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u00e9\\uD83D\\ude00\"", "\"\xc3\xa9 caf\xc3\xa9\"",
      "123456789012345678901234567890",
  };
  const unsigned kind = depth == 0 ? 0 : rng.below(4);
  if (kind < 2) return kScalars[rng.below(sizeof kScalars / sizeof *kScalars)];
  const bool object = kind == 3;
  std::string s(1, object ? '{' : '[');
  const unsigned n = rng.below(4);
  for (unsigned i = 0; i < n; ++i) {
    s += blanks(rng);
    if (i != 0) s += "," + blanks(rng);
    if (object) s += "\"k" + std::to_string(i) + "\"" + blanks(rng) + ":" + blanks(rng);
    s += well_formed(rng, depth - 1);
  }
  return s + blanks(rng) + (object ? '}' : ']');
}

}  // namespace

// Room after a value, so that the skimmer does not leave it to the reader
// for being near the end of the text.
const std::string kRoom(kSkimSlack + 1, ' ');

TEST(skims_what_the_reader_skips) {
  const struct {
    const char* text;
    std::size_t length;
  } cases[] = {
      {"null", 4},
      {"true,", 4},
      {"false}", 5},
      {"-12.5e+3 ", 8},
      {"0", 1},
      {"\"a\\u0041\\n\" :", 11},
      {"[]", 2},
      {"{ }", 3},
      {"[1, [2, {\"a\": [null]}], \"x\"]]", 28},
      {"{\"a\":{\"b\":{\"c\":[true,false]}},\"d\":[]} , ", 37},
      {"{\n  \"a\" : 1 ,\r\n  \"b\" :\t\"x\"\n}", 28},
  };
  for (const auto& c : cases) {
    const std::string text = c.text + kRoom;
    CHECK_EQ(skim_value(text.data(), text.size(), false), c.length);
    CHECK_EQ(skipped_by_reader(text), c.length);
  }
}

TEST(gives_up_on_every_problem_and_at_the_end_of_the_text) {
  // Each of these is a problem for the reader, or runs into the end of the
  // text: the skimmer leaves all of them to it.
  const char* const texts[] = {
      "", "nul", "nulL", "tru", "fals", "-", "-a", "01", "1.", "1.e3", "1e", "1e+", ".5", "+1", "\"abc",
      "\"a\\", "\"a\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"tab\there\"", "[", "[1", "[1,", "[1,]", "[1 2]",
      "{", "{\"a\"", "{\"a\":", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "{\"a\":1]", "[1}", "]", "}", ",",
      "[\"a\" : 1]", "{\"a\":1 \"b\":2}",
  };
  for (const char* text : texts) {
    CHECK_EQ(skim_value(text, std::string_view(text).size(), false), std::size_t{0});
    check_agrees(text);
    if (std::string_view(text).empty()) continue;
    // The same within a longer text whose next bytes would mend some of them.
    const std::string longer = text + std::string("e\"]}1") + kRoom;
    check_agrees(longer);
  }
  // A value that ends near the end of the text, well formed or not, is left
  // to the reader; so is an escape there.
  for (const char* text : {"12", "null", "[1,2]", "{\"a\":[]}", "\"abc\"", "\"\\n\"", "1,"}) {
    for (std::string near = text; near.size() <= kSkimSlack; near += ' ') {
      CHECK_EQ(skim_value(near.data(), near.size(), false), std::size_t{0});
    }
  }
  CHECK_EQ(skim_value("\"a\\n\"          ", 6, false), std::size_t{0});  // the text ends inside the string
  const std::string escape_near_end = "[\"aaaaaaaaaaaa\\u0041\"]";
  CHECK_EQ(skim_value(escape_near_end.data(), escape_near_end.size(), false), std::size_t{0});
  CHECK_EQ(skipped_by_reader(escape_near_end), escape_near_end.size());
}

TEST(strings_that_are_not_utf8_are_left_to_the_reader_when_checked) {
  // Strings anywhere in the value (names and values, before and after
  // escapes, long enough to be scanned in blocks): bytes that are UTF-8
  // pass either way; bytes that are not pass only unchecked, and the
  // reader, checking, refuses them as well.
  const std::string good[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "caf\xc3\xa9 au lait, encore une fois"};
  const std::string bad[] = {"\xff", "\xc3", "\xc3(", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80",
                             "long enough to need two blocks \x80"};
  const auto places = [](const std::string& bytes) {
    return std::vector<std::string>{
        "\"" + bytes + "\"", "[\"a\\n" + bytes + "\", 1]", "{\"" + bytes + "\": null}",
        "{\"k\": [\"x\", \"" + bytes + "\\\"\"]}"};
  };
  for (const std::string& bytes : good) {
    for (const std::string& value : places(bytes)) {
      const std::string text = value + kRoom;
      CHECK_EQ(skim_value(text.data(), text.size(), true), value.size());
      CHECK_EQ(skipped_by_reader(text, true), value.size());
    }
  }
  for (const std::string& bytes : bad) {
    for (const std::string& value : places(bytes)) {
      const std::string text = value + kRoom;
      CHECK_EQ(skim_value(text.data(), text.size(), false), value.size());
      CHECK_EQ(skim_value(text.data(), text.size(), true), std::size_t{0});
      CHECK_EQ(skipped_by_reader(text, true), std::size_t{0});
    }
  }
}

TEST(nesting_beyond_its_depth_is_left_to_the_reader) {
  for (std::size_t depth : {kSkimDepth - 1, kSkimDepth, kSkimDepth + 1, 3 * kSkimDepth}) {
    for (const char* open_close : {"[]", "{}"}) {
      std::string text;
      for (std::size_t i = 0; i < depth; ++i) text += open_close[0] == '[' ? "[" : "{\"k\":";
      text += "1";
      text.append(depth, open_close[1]);
      text += kRoom;
      const std::size_t length = text.size() - kRoom.size();
      const std::size_t skimmed = skim_value(text.data(), text.size(), false);
      CHECK_EQ(skimmed, depth <= kSkimDepth ? length : 0);
      CHECK_EQ(skipped_by_reader(text), length);
    }
  }
}

TEST(random_values_and_their_damage_agree) {
  Rng rng{31337};
  static const char kAlphabet[] = "{}[],:\"\\0123456789.eE-+ntfalsru \n\t\x01\xc3";
  int skimmed_whole = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = well_formed(rng, 1 + rng.below(5));
    const std::string tail = (rng.chance(50) ? "" : ",\"next\":1}") + kRoom;
    if (rng.chance(50)) {
      // Well formed: the skimmer takes it whole.
      const std::size_t skimmed = skim_value((text + tail).data(), text.size() + tail.size(), false);
      CHECK_EQ(skimmed, text.size());
      skimmed_whole += skimmed == text.size();
      check_agrees(text + tail);
      continue;
    }
    for (unsigned edits = 1 + rng.below(3); edits > 0 && !text.empty(); --edits) {
      const std::size_t pos = rng.below(static_cast<unsigned>(text.size()));
      switch (rng.below(3)) {
        case 0: text[pos] = kAlphabet[rng.below(sizeof kAlphabet - 1)]; break;
        case 1: text.insert(pos, 1, kAlphabet[rng.below(sizeof kAlphabet - 1)]); break;
        default: text.erase(pos, 1 + rng.below(4)); break;
      }
    }
    check_agrees(text + tail);
    check_agrees(text);
  }
  CHECK(skimmed_whole > 5000);
}

int main() { return RUN_ALL_TESTS(); }
