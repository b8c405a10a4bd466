// Tests of rewrite_lockfile: for every text, the one-pass rewriter must give
// exactly what the reference model (tests/lockfile_model/) gives with
// parse_lockfile and its writers: the same compact and indented text, or
// the same problem message, whatever the order of members, the forms of
// records, escapes, duplicates and damage.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/lockfile_model/parse.h"
#include "tests/lockfile_model/render.h"
#include "core/lockfile/rewrite.h"
#include "tests/cpp/check.h"

using namespace rz::lockfile;
using namespace rz::lockfile::model;

namespace {

// "ERR " and the message, or the text written in `layout`.
std::string by_records(const std::string& text, Layout layout) {
  auto parsed = parse_lockfile(text);
  if (!parsed.ok()) return "ERR " + parsed.failure().message;
  if (layout == Layout::kCompact) return std::string(to_compact_json(parsed.value()).view());
  return std::string(to_pretty_json(parsed.value(), 0, "\n").view());
}

std::string by_rewrite(const std::string& text, Layout layout) {
  auto written = rewrite_lockfile(text, layout, 1, layout == Layout::kCompact ? "" : "\n");
  if (!written.ok()) {
    CHECK(written.failure().kind == rz::FailureKind::kLockfileParse);
    return "ERR " + written.failure().message;
  }
  return std::string(written.value().view());
}

// Compares both layouts; the first few mismatches are shown with their text.
void check_same(const std::string& text) {
  static int shown = 0;
  for (Layout layout : {Layout::kCompact, Layout::kIndented}) {
    const std::string expected = by_records(text, layout);
    const std::string got = by_rewrite(text, layout);
    if (got == expected) continue;
    CHECK(got == expected);
    if (++shown <= 5) std::fprintf(stderr, "text:     %s\nrewrite:  %s\nrecords:  %s\n", text.c_str(), got.c_str(), expected.c_str());
  }
}

using Rng = rz::test::Xorshift;

// A JSON string, sometimes with escapes (of plain characters, of controls,
// of non-ASCII and surrogate pairs) and non-ASCII bytes.
std::string random_string(Rng& rng, unsigned alphabet) {
  static const char* const kPieces[] = {"a", "b", "B", "ab", "\\u0061", "\\/", "\\\"", "\\\\", "\\n", "\\u001f",
                                        "\\u00e9", "\xc3\xa9", "\\ud83d\\ude00", "\x7f", "-", "\\b", "\\u0000"};
  std::string s = "\"";
  const unsigned n = rng.below(4);
  for (unsigned i = 0; i < n; ++i) s += kPieces[rng.below(alphabet)];
  return s + "\"";
}

std::string random_list(Rng& rng) {
  if (rng.chance(20)) return "null";
  std::string s = "[";
  const unsigned n = rng.below(4);
  for (unsigned i = 0; i < n; ++i) s += (i ? "," : "") + random_string(rng, 17);
  return s + "]";
}

std::string random_number(Rng& rng) {
  static const char* const kNumbers[] = {"0", "1", "-1", "0.5", "0.95", "1e16", "1E-7", "-0", "-0.0", "100",
                                         "0.30000000000000004", "123456789012345678901234567890", "1e400",
                                         "18446744073709551616", "-9223372036854775809", "2.5e-7", "0.000010"};
  return kNumbers[rng.below(17)];
}

// A record from (name, value) fields: an object with the fields shuffled,
// some left out, a few unknown members and now and then a repeated field;
// or, sometimes, the array form.
std::string random_record(Rng& rng, const std::vector<std::pair<std::string, std::string>>& fields,
                          unsigned min_array) {
  if (rng.chance(10)) {
    unsigned n = min_array + rng.below(static_cast<unsigned>(fields.size()) - min_array + 1);
    if (rng.chance(5)) n = rng.below(static_cast<unsigned>(fields.size()) + 2);
    std::string s = "[";
    for (unsigned i = 0; i < n; ++i) s += (i ? "," : "") + (i < fields.size() ? fields[i].second : "1");
    return s + "]";
  }
  std::vector<std::string> members;
  for (const auto& [name, value] : fields) {
    if (rng.chance(85)) members.push_back("\"" + name + "\":" + value);
  }
  if (rng.chance(30)) members.push_back("\"x\":{\"y\":[1,\"z\",null]}");
  if (rng.chance(3) && !fields.empty()) members.push_back("\"" + fields[0].first + "\":" + fields[0].second);
  if (rng.chance(70)) {
    for (std::size_t i = members.size(); i > 1; --i) std::swap(members[i - 1], members[rng.below(static_cast<unsigned>(i))]);
  }
  std::string s = "{";
  for (std::size_t i = 0; i < members.size(); ++i) s += (i ? ", " : "") + members[i];
  return s + "}";
}

std::string random_map(Rng& rng, unsigned max, std::string (*value)(Rng&)) {
  std::string s = "{";
  const unsigned n = rng.below(max + 1);
  for (unsigned i = 0; i < n; ++i) s += (i ? "," : "") + random_string(rng, 6) + ":" + value(rng);
  return s + "}";
}

std::string random_dependency_value(Rng& rng) { return random_string(rng, 17); }

std::string random_entry(Rng& rng) {
  const std::string network = rng.chance(20) ? "null" : random_record(rng, {{"outbound", random_list(rng)}}, 1);
  const std::string filesystem =
      rng.chance(20) ? "null" : random_record(rng, {{"read", random_list(rng)}, {"write", random_list(rng)}}, 2);
  const std::string subprocess = rng.chance(30) ? "null" : (rng.chance(50) ? "true" : "false");
  const std::string perms =
      random_record(rng, {{"network", network}, {"filesystem", filesystem}, {"subprocess", subprocess}}, 3);
  return random_record(rng,
                       {{"resolved", random_string(rng, 17)},
                        {"integrity", random_string(rng, 17)},
                        {"permissions", perms},
                        {"audit_score", rng.chance(20) ? "null" : random_number(rng)},
                        {"dependencies", random_map(rng, 3, random_dependency_value)}},
                       4);
}

std::string random_lockfile(Rng& rng) {
  return random_record(rng, {{"lockfileVersion", rng.chance(90) ? "1" : random_number(rng)},
                             {"skills", random_map(rng, 6, random_entry)}},
                       2);
}

}  // namespace

TEST(texts_from_the_record_tests_agree) {
  const char* const texts[] = {
      "", "   ", "\n", "{}", "[1,{}]", "[1]", "null", "-5", "1.5",
      R"({"lockfileVersion":1,"skills":{}})",
      R"({"skills":{},"lockfileVersion":7})",
      R"({"lockfileVersion":1,"skills":{}} x)",
      R"({"lockfileVersion":1,"skills":{},"skills":{}})",
      R"({"lockfileVersion":18446744073709551616,"skills":{}})",
      R"({"lockfileVersion":1,"skills":100000000000000000000})",
      R"({"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{},"audit_score":1e400}}})",
      R"({"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{},"audit_score":-1)"
      R"(00000000000000000000}}})",
      R"({"lockfileVersion":1,"skills":{"b":["2","",{},null],"a":["1","",{},null],"B":["0","",{},null],)"
      R"("a":["3","",{},null]},"w":"\ud800"})",
      R"({"lockfileVersion":1,"skills":{"\u0061":["1","",{},null],"a":["2","",{},null],"\u00e9":["3","",{},null]}})",
      "{\n  \"lockfileVersion\": 1,\n  \"skills\": {}\n}\n}",
  };
  for (const char* text : texts) check_same(text);
}

TEST(repeated_fields_are_placed_where_the_second_name_ends) {
  // For each record: the text up to the end of a repeated field name, then
  // what may follow it. Both readers place the problem at the name's
  // closing quote, whatever blanks, line breaks or bytes come after.
  struct Record {
    const char* field;
    std::string head;
  };
  const std::string skill = R"({"lockfileVersion":1,"skills":{"a":)";
  const Record records[] = {
      {"skills", R"({"lockfileVersion":1,"skills":{},"skills")"},
      {"lockfileVersion", "{\n  \"lockfileVersion\": 1,\r\n  \"skills\": {},\n  \"lockfileVersion\""},
      {"resolved", skill + R"({"resolved":"r","\u0072esolved")"},
      {"dependencies", skill + R"({"resolved":"r","integrity":"i","permissions":{},"dependencies":{},"dependencies")"},
      {"subprocess", skill + R"({"resolved":"r","integrity":"i","permissions":{"subprocess":true,"subprocess")"},
      {"outbound", skill + R"({"resolved":"r","integrity":"i","permissions":{"network":{"outbound":[],"outbound")"},
      {"read", skill + R"(["r","i",{"filesystem":{"read":null,"write":[],"read")"},
  };
  const char* const tails[] = {
      R"(:1}}}})", R"( : 1}}}})", "\n\n   : 1}}}}", "\r\n: 1}}}}", "\t\r\n  \n:", "}", " x", "", "\r\n",
  };
  for (const Record& record : records) {
    const std::size_t line_start = record.head.rfind('\n') + 1;  // 0 when there is none
    const std::string place = " at line " + std::to_string(1 + std::count(record.head.begin(), record.head.end(), '\n')) +
                              " column " + std::to_string(record.head.size() - line_start);
    const std::string expected = "ERR duplicate field `" + std::string(record.field) + "`" + place;
    for (const char* tail : tails) {
      const std::string text = record.head + tail;
      CHECK_EQ(by_records(text, Layout::kCompact), expected);
      CHECK_EQ(by_rewrite(text, Layout::kCompact), expected);
      CHECK_EQ(by_rewrite(text, Layout::kIndented), expected);
    }
  }
}

TEST(random_lockfiles_agree) {
  Rng rng{20261214};
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string text = random_lockfile(rng);
    check_same(text);
    accepted += parse_lockfile(text).ok();
  }
  // The generator reaches both outcomes often.
  CHECK(accepted > 400 && accepted < 3600);
}

TEST(damaged_lockfiles_agree) {
  // Random edits of random lockfiles: both readers must report the same
  // problem at the same place, or write the same text.
  Rng rng{777};
  static const char kAlphabet[] = "{}[],:\"\\0123456789.eE-+ntfu \n\t";
  for (int i = 0; i < 4000; ++i) {
    std::string text = random_lockfile(rng);
    for (unsigned edits = 1 + rng.below(3); edits > 0 && !text.empty(); --edits) {
      const std::size_t pos = rng.below(static_cast<unsigned>(text.size()));
      switch (rng.below(3)) {
        case 0: text[pos] = kAlphabet[rng.below(sizeof kAlphabet - 1)]; break;
        case 1: text.insert(pos, 1, kAlphabet[rng.below(sizeof kAlphabet - 1)]); break;
        default: text.erase(pos, 1 + rng.below(6)); break;
      }
    }
    check_same(text);
  }
}

TEST(audit_scores_agree_with_the_number_rule) {
  // Plain decimals of every length (the rewriter lays out short ones from
  // their digits), with leading and trailing zeros, signs and long runs of
  // zeros that move the exponent far out, and some with exponents.
  Rng rng{4242};
  for (int i = 0; i < 20000; ++i) {
    std::string number = rng.chance(30) ? "-" : "";
    const unsigned int_digits = rng.below(4) == 0 ? 0 : 1 + rng.below(rng.chance(10) ? 30 : 8);
    if (int_digits == 0) {
      number += '0';
    } else {
      number += static_cast<char>('1' + rng.below(9));
      for (unsigned k = 1; k < int_digits; ++k) number += static_cast<char>('0' + (rng.chance(40) ? 0 : rng.below(10)));
    }
    if (rng.chance(70)) {
      number += '.';
      const unsigned zeros = rng.chance(20) ? rng.below(rng.chance(10) ? 330 : 12) : 0;
      number.append(zeros, '0');
      for (unsigned k = 1 + rng.below(18); k > 0; --k) number += static_cast<char>('0' + (rng.chance(30) ? 0 : rng.below(10)));
    }
    if (rng.chance(5)) number += "e" + std::to_string(static_cast<int>(rng.below(40)) - 20);
    check_same(R"({"lockfileVersion":1,"skills":{"a":{"resolved":"","integrity":"","permissions":{},"audit_score":)" +
               number + "}}}");
  }
}

TEST(long_decimals_agree_with_the_number_rule) {
  // Decimals of more significant digits than a double needs: written with
  // 17 digits (by %.17g, say) for values whose shortest form is short, with
  // exact expansions, with digits that round up through a run of nines,
  // and values whose shortest form needs 16 or 17 digits.
  const char* const numbers[] = {
      "0.94999999999999996", "0.72999999999999998", "0.10000000000000001", "0.1000000000000000055511151231257827",
      "0.30000000000000004", "0.29999999999999999", "1.0000000000000002", "0.99999999999999994", "0.99999999999999999",
      "9999999999999999.5", "999999999999999.94", "123456789012345.67", "1234567890123456.7", "-0.70999999999999996",
      "0.000012339999999999999", "0.0000099999999999999991", "0.00000099999999999999995", "100000000000000.016",
      "999999999999999.99", "0.84442185152504812", "0.57576969849010945", "2.2250738585072014000001",
      "12345678901234567890.123", "0.00000000000000000000001234567890123456789", "-1999999999999999.99999",
  };
  for (const char* number : numbers) {
    check_same(R"({"lockfileVersion":1,"skills":{"a":{"resolved":"","integrity":"","permissions":{},"audit_score":)" +
               std::string(number) + "}}}");
  }
}

TEST(large_maps_out_of_order_agree) {
  // Skills in reverse and shuffled order, with repeated names, and enough of
  // them that the output grows past its first block.
  Rng rng{99};
  std::string text = R"({"skills":{)";
  for (int i = 0; i < 3000; ++i) {
    const int n = 3000 - i + static_cast<int>(rng.below(40));
    text += (i ? "," : "") + std::string("\"skill-") + std::to_string(n) + "\":" +
            R"({"permissions":{"subprocess":true},"integrity":"sha512-x","resolved":"r)" + std::to_string(i) + "\"}";
  }
  text += R"(},"lockfileVersion":3})";
  check_same(text);
}

TEST(large_maps_put_in_order_by_whole_names) {
  // Skills are put in order by the first sixteen bytes of their names and,
  // where those agree, by the rest: names that share long prefixes, end
  // within or just past those bytes, hold zero bytes (escaped) where a
  // shorter name is padded, are prefixes of one another, or repeat.
  static const char* const kStems[] = {
      "", "a", "ab", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq", "abcdefghijklmnop\\u0000",
      "abcdefghijklmno\\u0000", "abcdefghijklmno\\u0000\\u0000", "\\u0000", "\\u0000\\u0000", "b\\u0000a",
      "\xc3\xa9t\xc3\xa9", "\\u00e9t\\u00e9-long-name-beyond", "z",
  };
  Rng rng{2024};
  for (int round = 0; round < 20; ++round) {
    std::string text = R"({"lockfileVersion":1,"skills":{)";
    const int count = 17 + static_cast<int>(rng.below(60));
    for (int i = 0; i < count; ++i) {
      std::string name = kStems[rng.below(sizeof kStems / sizeof *kStems)];
      if (rng.chance(60)) name += std::to_string(rng.below(rng.chance(50) ? 10 : 100000));
      text += (i ? "," : "") + std::string("\"") + name + "\":" + R"({"resolved":"r)" + std::to_string(i) +
              R"(","integrity":"","permissions":{}})";
    }
    check_same(text + "}}");
  }
}

TEST(skills_out_of_order_whatever_room_their_order_needs) {
  // Once skills come out of order, the room for them in name order is
  // judged from what the map's text has written so far: entries after that
  // point may write far more than their text (fields left out come back as
  // null) or far less (blanks and members that are not fields go), the
  // order may break at the first skill or only at the last, a map may stay
  // small, and names may come again on either side of that point.
  const std::string wordy = R"({"resolved":"r","integrity":"i","permissions":{"network":{"outbound":["a","b"]},)"
                            R"("filesystem":{"read":["c"],"write":["d"]},"subprocess":true},"audit_score":0.5,)"
                            R"("dependencies":{"x":"1","y":"2"},"other":{"tool":[1,2,3,{"deep":"value"}]}})";
  const std::string terse = R"(["r","i",{},null])";  // writes about six times its text
  const auto text = [&](const std::vector<std::pair<int, bool>>& skills) {
    std::string s = R"({"lockfileVersion":1,"skills":{)";
    for (std::size_t k = 0; k < skills.size(); ++k) {
      s += (k ? "," : "") + std::string("\"skill-") + std::to_string(skills[k].first) + "\":" +
           (skills[k].second ? wordy : terse);
    }
    return s + "}}";
  };
  std::vector<std::pair<int, bool>> late_break, terse_after, small, repeated;
  for (int k = 0; k < 300; ++k) late_break.push_back({1000 + k, k % 3 != 0});
  late_break.push_back({999, true});
  for (int k = 0; k < 300; ++k) terse_after.push_back({k < 2 ? 2000 - k : 1000 + k, k < 2});
  for (int k = 0; k < 10; ++k) small.push_back({100 - k, k % 2 == 0});
  for (int k = 0; k < 200; ++k) repeated.push_back({k % 2 == 0 ? 5000 + k : 5000 - k, k % 5 != 0});
  for (int k = 0; k < 200; ++k) repeated.push_back({5000 + (k * 7) % 200, k % 3 == 0});
  for (const auto* skills : {&late_break, &terse_after, &small, &repeated}) check_same(text(*skills));
}

int main() { return RUN_ALL_TESTS(); }
