// Tests of the reference model's parse_lockfile (tests/lockfile_model/):
// problem texts and their positions, the object and array forms of the
// records, maps, unknown members and number conversion.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "tests/lockfile_model/parse.h"
#include "tests/lockfile_model/render.h"
#include "tests/cpp/check.h"

using rz::lockfile::model::parse_lockfile;
using rz::lockfile::model::to_compact_json;

namespace {

// The compact form of `text`, or "ERR " and the problem message.
std::string outcome(const std::string& text) {
  auto r = parse_lockfile(text);
  if (!r.ok()) {
    // Checked here so that each rejected text in the tables also proves its failure kind, which
    // the returned string does not show.
    CHECK(r.failure().kind == rz::FailureKind::kLockfileParse);
    return "ERR " + r.failure().message;
  }
  return std::string(to_compact_json(r.value()).view());
}

// An entry with the given body, inside a minimal lockfile.
std::string entry(const std::string& body) {
  // The text before the body is 35 bytes long, so the first byte of the body is column 36. A body
  // of "{}" therefore ends at column 37, and "null" at column 39. Changing this wrapper shifts the
  // columns expected for errors in an entry.
  return R"({"lockfileVersion":1,"skills":{"a":)" + body + "}}";
}

// The expected text is what outcome() returns, either compact JSON or "ERR " and a message, so one
// table can mix accepted and rejected inputs.
struct Case {
  std::string text;
  std::string expected;
};

void check_cases(const Case* cases, std::size_t n) {
  // A mismatch does not stop the loop, so one run reports each failing row. The place CHECK_EQ
  // prints is this loop for all the tables; the row has to be found from the two texts printed
  // with it.
  for (std::size_t i = 0; i < n; ++i) CHECK_EQ(outcome(cases[i].text), cases[i].expected);
}

}  // namespace

// Lines count from 1 and columns count bytes, with column 0 meaning that nothing of the line has
// been read, as after a lone newline. At the end of input the column is that of the last byte, and
// otherwise that of the byte that settled the problem. In the "nul," row the value starts at
// column 20 and the comma at column 23 is the first byte that does not fit.
TEST(syntax_problems_are_placed_at_the_last_byte_examined) {
  // Numbers fail as early as they can. 1E400 is refused at its last digit, column 24, but the long
  // exponent at its tenth digit, column 31, with more digits still to come. In the array form, a
  // comma after the second element is followed by a look at the next byte: "]" makes it a trailing
  // comma, while another value makes it trailing characters, both at column 7.
  const Case cases[] = {
      {"", "ERR EOF while parsing a value at line 1 column 0"},
      {"   ", "ERR EOF while parsing a value at line 1 column 3"},
      {"\n", "ERR EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "ERR expected value at line 1 column 1"},
      {R"({"lockfileVersion":1,"skills":{}} x)", "ERR trailing characters at line 1 column 35"},
      {R"({"lockfileVersion":1,"skills":{},})", "ERR trailing comma at line 1 column 34"},
      {R"({"lockfileVersion":1,"skills":{} "a":1})", "ERR expected `,` or `}` at line 1 column 34"},
      {R"({"lockfileVersion":1,"skills":{})", "ERR EOF while parsing an object at line 1 column 32"},
      {R"({"lockfileVersion":1,"skills":)", "ERR EOF while parsing a value at line 1 column 30"},
      {R"({"lockfileVersion":1,"skills")", "ERR EOF while parsing an object at line 1 column 29"},
      {R"({"lockfileVersion":1,"skills" 5)", "ERR expected `:` at line 1 column 31"},
      {R"({"lockfileVersion":1,)", "ERR EOF while parsing a value at line 1 column 21"},
      {R"({,)", "ERR key must be a string at line 1 column 2"},
      {R"({1:2})", "ERR key must be a string at line 1 column 2"},
      {R"({"lockfileVersion":nul,"skills":{}})", "ERR expected ident at line 1 column 23"},
      {R"({"lockfileVersion":tru)", "ERR EOF while parsing a value at line 1 column 22"},
      {R"({"lockfileVersion":-,"skills":{}})", "ERR invalid number at line 1 column 21"},
      {R"({"lockfileVersion":01,"skills":{}})", "ERR invalid number at line 1 column 21"},
      {R"({"lockfileVersion":1.,"skills":{}})", "ERR invalid number at line 1 column 22"},
      {R"({"lockfileVersion":1e+,"skills":{}})", "ERR invalid number at line 1 column 23"},
      {R"({"lockfileVersion":1.)", "ERR EOF while parsing a value at line 1 column 21"},
      {R"({"lockfileVersion":1E400,"skills":{}})", "ERR number out of range at line 1 column 24"},
      {R"({"lockfileVersion":1e99999999999,"skills":{}})", "ERR number out of range at line 1 column 31"},
      {"[1,{},]", "ERR trailing comma at line 1 column 7"},
      {"[1,{},2]", "ERR trailing characters at line 1 column 7"},
      {"[1,{} 2]", "ERR trailing characters at line 1 column 7"},
      {"[1,", "ERR EOF while parsing a value at line 1 column 3"},
      {"[", "ERR EOF while parsing a list at line 1 column 1"},
      {"[1 {}]", "ERR expected `,` or `]` at line 1 column 4"},
      {"{\n  \"lockfileVersion\": 1,\n  \"skills\": {}\n}\n}", "ERR trailing characters at line 5 column 1"},
  };
  check_cases(cases, std::size(cases));
}

TEST(string_problems) {
  const Case cases[] = {
      {entry(R"({"resolved":"\ud800","integrity":"i","permissions":{}})"),
       "ERR unexpected end of hex escape at line 1 column 55"},
      {entry(R"({"resolved":"\ud800x","integrity":"i","permissions":{}})"),
       "ERR unexpected end of hex escape at line 1 column 55"},
      {entry(R"({"resolved":"\udc00","integrity":"i","permissions":{}})"),
       "ERR lone leading surrogate in hex escape at line 1 column 54"},
      {entry(R"({"resolved":"\ud800\u0041","integrity":"i","permissions":{}})"),
       "ERR lone leading surrogate in hex escape at line 1 column 60"},
      {entry(R"({"resolved":"\x","integrity":"i","permissions":{}})"), "ERR invalid escape at line 1 column 50"},
      {entry(R"({"resolved":"\u12G4","integrity":"i","permissions":{}})"),
       "ERR invalid escape at line 1 column 54"},
      {R"({"lockfileVersion":1,"skills":{"a":{"resolved":"\u12)", "ERR EOF while parsing a string at line 1 column 52"},
      {R"({"lockfileVersion":1,"skills":{"a":{"resolved":"abc)", "ERR EOF while parsing a string at line 1 column 51"},
      {entry("{\"resolved\":\"a\nb\"}"),
       "ERR control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {entry("{\"resolved\":\"a\tb\"}"),
       "ERR control character (\\u0000-\\u001F) found while parsing a string at line 1 column 50"},
  };
  check_cases(cases, std::size(cases));
}

// A missing field is reported at the closing brace, and when several are missing the first in
// declaration order is named, so "{}" names lockfileVersion and not skills. A scalar of the wrong
// type is placed at its last byte, for example the closing quote of a string. The message
// distinguishes a wrong type from an integer that is merely out of range, which is an invalid
// value.
TEST(record_problems) {
  // The integer rows stand at the edges of the ranges: 4294967296 is one more than a u32 holds,
  // and the longer ones lie on both sides of the 64-bit limits, where the message must still say
  // integer and keep every digit. A fraction or an exponent makes a number floating point even
  // when its value is whole, so 1e5 is shown as 100000.0. So is -0, since an integer cannot carry
  // the sign of zero.
  const Case cases[] = {
      {"{}", "ERR missing field `lockfileVersion` at line 1 column 2"},
      {R"({"skills":{}})", "ERR missing field `lockfileVersion` at line 1 column 13"},
      {R"({"lockfileVersion":1})", "ERR missing field `skills` at line 1 column 21"},
      {entry("{}"), "ERR missing field `resolved` at line 1 column 37"},
      {entry(R"({"resolved":"r","integrity":"i"})"), "ERR missing field `permissions` at line 1 column 67"},
      // A duplicate is reported once its name is read, at its closing quote.
      {R"({"lockfileVersion":1 , "lockfileVersion" : 2})", "ERR duplicate field `lockfileVersion` at line 1 column 40"},
      {R"({"lockfileVersion":1,"skills":{},"skills":{}})", "ERR duplicate field `skills` at line 1 column 41"},
      {entry(R"({"resolved":"r","resolved":5})"), "ERR duplicate field `resolved` at line 1 column 61"},
      {R"({"lockfileVersion":-1,"skills":{}})", "ERR invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"lockfileVersion":4294967296,"skills":{}})",
       "ERR invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"lockfileVersion":1.0,"skills":{}})",
       "ERR invalid type: floating point `1.0`, expected u32 at line 1 column 22"},
      {R"({"lockfileVersion":1e5,"skills":{}})",
       "ERR invalid type: floating point `100000.0`, expected u32 at line 1 column 22"},
      {R"({"lockfileVersion":-0,"skills":{}})",
       "ERR invalid type: floating point `-0.0`, expected u32 at line 1 column 21"},
      {R"({"lockfileVersion":18446744073709551615,"skills":{}})",
       "ERR invalid value: integer `18446744073709551615`, expected u32 at line 1 column 39"},
      {R"({"lockfileVersion":18446744073709551616,"skills":{}})",
       "ERR invalid value: integer `18446744073709551616`, expected u32 at line 1 column 39"},
      {R"({"lockfileVersion":-9223372036854775808,"skills":{}})",
       "ERR invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 39"},
      {R"({"lockfileVersion":-9223372036854775809,"skills":{}})",
       "ERR invalid value: integer `-9223372036854775809`, expected u32 at line 1 column 39"},
      {R"({"lockfileVersion":"a\"b","skills":{}})",
       "ERR invalid type: string \"a\\\"b\", expected u32 at line 1 column 25"},
      {R"({"lockfileVersion":true,"skills":{}})",
       "ERR invalid type: boolean `true`, expected u32 at line 1 column 23"},
      // An array or object of the wrong type is recognised by its first byte, before it.
      {R"({"lockfileVersion":[],"skills":{}})", "ERR invalid type: sequence, expected u32 at line 1 column 19"},
      {R"({"lockfileVersion":1,"skills":[]})", "ERR invalid type: sequence, expected a map at line 1 column 30"},
      {R"({"lockfileVersion":1,"skills":null})", "ERR invalid type: null, expected a map at line 1 column 34"},
      {entry("null"), "ERR invalid type: null, expected struct LockEntry at line 1 column 39"},
      {entry(R"({"resolved":"r","integrity":"i","permissions":null})"),
       "ERR invalid type: null, expected struct Permissions at line 1 column 85"},
      {entry(R"({"resolved":"r","integrity":"i","permissions":{},"dependencies":null})"),
       "ERR invalid type: null, expected a map at line 1 column 103"},
      {entry(R"({"resolved":"r","integrity":"i","permissions":{},"dependencies":{"x":1}})"),
       "ERR invalid type: integer `1`, expected a string at line 1 column 105"},
      {entry(R"({"resolved":"r","integrity":"i","permissions":{},"audit_score":"x"})"),
       "ERR invalid type: string \"x\", expected f64 at line 1 column 101"},
      {entry(R"({"resolved":"r","integrity":"i","permissions":{"subprocess":1}})"),
       "ERR invalid type: integer `1`, expected a boolean at line 1 column 96"},
      {entry(R"({"resolved":"r","integrity":"i","permissions":{"network":{"outbound":"x"}}})"),
       "ERR invalid type: string \"x\", expected a sequence at line 1 column 107"},
      {entry(R"({"resolved":"r","integrity":"i","permissions":{"network":{"outbound":[null]}}})"),
       "ERR invalid type: null, expected a string at line 1 column 109"},
      {entry(R"({"resolved":"r","integrity":"i","permissions":{"filesystem":5}})"),
       "ERR invalid type: integer `5`, expected struct FilesystemPermissions at line 1 column 96"},
      {"null", "ERR invalid type: null, expected struct Lockfile at line 1 column 4"},
      {"-5", "ERR invalid type: integer `-5`, expected struct Lockfile at line 1 column 2"},
      {"1.5", "ERR invalid type: floating point `1.5`, expected struct Lockfile at line 1 column 3"},
  };
  check_cases(cases, std::size(cases));
}

// An array gives the fields by position, and what may be left out differs from the object form. An
// entry of three elements is refused for want of audit_score, which an object may omit, but four
// elements are enough and leave dependencies empty. Permissions need all three positions even when
// the values are null.
TEST(array_forms) {
  // The full row shows how nested arrays unfold: [["d"]] is a network whose outbound list is
  // ["d"], and [null,[]] is a filesystem with read null and write empty. Null and an empty list
  // must stay distinct in the output.
  const Case cases[] = {
      {"[1,{}]", R"({"lockfileVersion":1,"skills":{}})"},
      {"[1]", "ERR invalid length 1, expected struct Lockfile with 2 elements at line 1 column 3"},
      {"[]", "ERR invalid length 0, expected struct Lockfile with 2 elements at line 1 column 2"},
      {entry("[]"), "ERR invalid length 0, expected struct LockEntry with 5 elements at line 1 column 37"},
      {entry(R"(["r","i",{}])"), "ERR invalid length 3, expected struct LockEntry with 5 elements at line 1 column 47"},
      {entry(R"(["r","i",{},null])"),
       R"({"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{"network":null,"filesystem":null,"subprocess":null},"audit_score":null,"dependencies":{}}}})"},
      {entry(R"(["r","i",[[["d"]],[null,[]],true],0.5,{"b":"v"}])"),
       R"({"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{"network":{"outbound":["d"]},"filesystem":{"read":null,"write":[]},"subprocess":true},"audit_score":0.5,"dependencies":{"b":"v"}}}})"},
      {entry(R"(["r","i",{},null,{},1])"), "ERR trailing characters at line 1 column 56"},
      {entry(R"(["r","i",{},null,{},])"), "ERR trailing comma at line 1 column 56"},
      {entry(R"(["r","i",{},null,])"), "ERR trailing comma at line 1 column 53"},
      {entry(R"(["r","i",{},null})"), "ERR expected `,` or `]` at line 1 column 52"},
      {entry(R"(["r","i",[null,null]])"),
       "ERR invalid length 2, expected struct Permissions with 3 elements at line 1 column 55"},
      {entry(R"(["r","i",{"network":[]}])"),
       "ERR invalid length 0, expected struct NetworkPermissions with 1 element at line 1 column 57"},
      {entry(R"(["r","i",{"filesystem":[null]}])"),
       "ERR invalid length 1, expected struct FilesystemPermissions with 2 elements at line 1 column 64"},
  };
  check_cases(cases, std::size(cases));
}

TEST(maps_and_unknown_members) {
  // In byte order "B" (0x42) comes before "a" (0x61), and the second "a" entry, with resolved "3",
  // replaces the one with "1". A comma before a closing bracket also reads differently here: the
  // skipped [1,] gives "expected value" and {"a":1,} gives "key must be a string", where known
  // structures report a trailing comma.
  const Case cases[] = {
      // Skills sorted by bytes, later duplicates win, unknown members dropped.
      {R"({"x":[[[{"y":[1,{"z":null}]}]]],"skills":{"b":["2","",{},null],"a":["1","",{},null],"B":["0","",{},null],)"
       R"("a":["3","",{},null]},"lockfileVersion":7,"w":"\ud800"})",
       R"({"lockfileVersion":7,"skills":{"B":{"resolved":"0","integrity":"","permissions":{"network":null,"filesystem":null,"subprocess":null},"audit_score":null,"dependencies":{}},)"
       R"("a":{"resolved":"3","integrity":"","permissions":{"network":null,"filesystem":null,"subprocess":null},"audit_score":null,"dependencies":{}},)"
       R"("b":{"resolved":"2","integrity":"","permissions":{"network":null,"filesystem":null,"subprocess":null},"audit_score":null,"dependencies":{}}}})"},
      {R"({"lockfileVersion":1,"skills":{},"x":[1e999,-0.0e-99999999999999,"\ud800",{"a":[{},[]]}]})",
       R"({"lockfileVersion":1,"skills":{}})"},
      // Unknown members are checked as JSON while skipped.
      {R"({"lockfileVersion":1,"skills":{},"x":[1,]})", "ERR expected value at line 1 column 41"},
      {R"({"lockfileVersion":1,"skills":{},"x":{"a":1,}})", "ERR key must be a string at line 1 column 45"},
      {R"({"lockfileVersion":1,"skills":{},"x":{"a" 1}})", "ERR expected `:` at line 1 column 43"},
      {R"({"lockfileVersion":1,"skills":{},"x":{"a":1 "b":2}})", "ERR expected `,` or `}` at line 1 column 45"},
      {R"({"lockfileVersion":1,"skills":{},"x":[1 2]})", "ERR expected `,` or `]` at line 1 column 41"},
      {R"({"lockfileVersion":1,"skills":{},"x":[-]})", "ERR invalid number at line 1 column 40"},
      {R"({"lockfileVersion":1,"skills":{},"x":{]})", "ERR key must be a string at line 1 column 39"},
      {R"({"lockfileVersion":1,"skills":{},"x":[[[)", "ERR EOF while parsing a list at line 1 column 40"},
      {R"({"lockfileVersion":1,"skills":{},"x":{"a":{"b")", "ERR EOF while parsing an object at line 1 column 46"},
      {R"({"lockfileVersion":1,"skills":{},"x":"\q"})", "ERR invalid escape at line 1 column 40"},
      {"{\"lockfileVersion\":1,\"skills\":{},\"x\":\"a\x01\"}",
       "ERR control character (\\u0000-\\u001F) found while parsing a string at line 1 column 40"},
  };
  check_cases(cases, std::size(cases));
}

TEST(deep_nesting_in_an_unknown_member_is_skipped_without_recursion) {
  // Deep enough that a call for each level would be likely to exhaust the stack and crash the
  // program instead of failing a check.
  const std::size_t depth = 1000000;
  std::string text = R"({"lockfileVersion":1,"skills":{},"deep":)";
  const std::size_t open_at = text.size();
  text.append(depth, '[');
  text.append(depth, ']');
  text += '}';
  CHECK_EQ(outcome(text), std::string(R"({"lockfileVersion":1,"skills":{}})"));
  // Unclosed, and with objects mixed in.
  std::string unclosed = text.substr(0, open_at + depth);
  CHECK_EQ(outcome(unclosed), "ERR EOF while parsing a list at line 1 column " + std::to_string(unclosed.size()));
  std::string objects = R"({"lockfileVersion":1,"skills":{},"deep":)";
  // Each round opens an object and a list inside it, 400000 levels in all. The skipper has to
  // remember the kind of every open level to accept the right closing byte; one round alone would
  // give {"a":[]}.
  for (int i = 0; i < 200000; ++i) objects += "{\"a\":[";
  for (int i = 0; i < 200000; ++i) objects += "]}";
  objects += '}';
  CHECK_EQ(outcome(objects), std::string(R"({"lockfileVersion":1,"skills":{}})"));
}

// Overflow and underflow are treated differently: a number too large for a double is an error in
// the syntax tests, but one too small becomes zero and is accepted, with its sign kept. The rows
// cover the smallest subnormal 5e-324, a value just under the smallest normal double, the largest
// finite one, and texts with more digits than a double holds. 18446744073709551615, for instance,
// rounds to 2 to the power 64.
TEST(audit_scores_convert_with_correct_rounding) {
  struct NumberCase {
    const char* json;
    double value;
  } cases[] = {
      {"0.95", 0.95},
      {"1", 1.0},
      {"-12.5", -12.5},
      {"1e16", 1e16},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.30000000000000000000000000000000000001", 0.3},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"5e-324", 5e-324},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"18446744073709551615", 18446744073709551615.0},
      {"-9223372036854775808", -9223372036854775808.0},
  };
  for (const auto& c : cases) {
    auto r = parse_lockfile(entry(std::string(R"({"resolved":"","integrity":"","permissions":{},"audit_score":)") +
                                  c.json + "}"));
    CHECK(r.ok());
    if (!r.ok()) continue;
    const auto& skills = r.value().skills;
    CHECK(skills.size() == 1 && skills[0].first == "a");
    // CHECK does not leave the loop, so this guard keeps skills[0] from being read when the list
    // is empty.
    if (skills.size() != 1) continue;
    const auto& score = skills[0].second.audit_score;
    CHECK(score.has_value());
    if (score) {
      CHECK_EQ(*score, c.value);
      // The comparison above treats 0.0 and -0.0 as equal, so only the sign bit shows that -1e-400
      // became negative zero.
      CHECK_EQ(std::signbit(*score), std::signbit(c.value));
    }
  }
}

TEST(sort_later_wins_orders_by_bytes_and_keeps_the_last_of_equal_names) {
  // Random maps with many repeated names, against a plain model.
  rz::test::Xorshift next(12345);
  for (int round = 0; round < 400; ++round) {
    // At most 39 names in the first 200 rounds and at most 299 afterwards, so small and larger
    // inputs are both sorted. A count of 0 is possible and tests the empty map.
    const std::size_t n = next() % (round < 200 ? 40 : 300);
    // From 1 to 50, never 0, because it is a divisor below. A name has 2 possible starts, 3 runs
    // of "a" and this many numbers, so a spread of 1 allows only 6 names and forces repeats once
    // there are more insertions.
    const unsigned spread = 1 + next() % 50;
    rz::lockfile::model::NameMap<std::string> map;
    std::map<std::string, std::string> model;
    for (std::size_t i = 0; i < n; ++i) {
      // Names that often share their first eight bytes, and prefixes of one another.
      std::string name = std::string(next() % 3 == 0 ? "abcdefgh" : "") + std::string(next() % 3, 'a') +
                         std::to_string(next() % spread);
      // The insertion index makes each value unique within a round, so the value left after
      // sorting tells which of several equal names survived.
      std::string value = std::to_string(i);
      // Appending keeps the duplicates in the map under test until it is sorted, while the
      // assignment to the model overwrites at once. Both must end with the last value given for a
      // name.
      map.emplace_back(name, value);
      model[name] = value;
    }
    rz::lockfile::model::sort_later_wins(map);
    CHECK_EQ(map.size(), model.size());
    std::size_t k = 0;
    // std::map walks its keys in std::string order, which compares bytes as unsigned values, so
    // position k of the sorted map must hold the k-th key of the model.
    for (const auto& [name, value] : model) {
      // The size check above does not stop the case, so a map that came out too short must not be
      // indexed past its end.
      if (k < map.size()) {
        CHECK_EQ(map[k].first, name);
        CHECK_EQ(map[k].second, value);
      }
      ++k;
    }
  }
}

// The TEST cases registered themselves while static objects were being constructed, before main
// begins. The exit status is 1 if a case failed.
int main() { return RUN_ALL_TESTS(); }
