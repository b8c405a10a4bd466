// Every problem text of the lockfile, in one place: the syntax problems of
// JSON text, the schema problems with the names of what was expected and
// what was found, and the text for a file that is not UTF-8. The reader
// places a problem and adds " at line {line} column {column}"
// (core/lockfile/json_reader.h); the names of the records come from their
// table (core/lockfile/schema.h).
//
// Thread safety: constants and pure functions.
#ifndef RZ_CORE_LOCKFILE_PROBLEMS_H_
#define RZ_CORE_LOCKFILE_PROBLEMS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace rz::lockfile::problem {

// --- syntax: the text is not one JSON value ---------------------------------

inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";

// --- schema: the value does not fit the records -----------------------------

// What a value should be ("expected {what}"); a record is named by its table.
namespace expected {
inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kMap = "a map";
inline constexpr std::string_view kBoolean = "a boolean";
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kF64 = "f64";
}  // namespace expected

// What a value is ("invalid type: {found}"); numbers and strings below.
namespace found {
inline constexpr std::string_view kNull = "null";
inline constexpr std::string_view kTrue = "boolean `true`";
inline constexpr std::string_view kFalse = "boolean `false`";
inline constexpr std::string_view kSequence = "sequence";
inline constexpr std::string_view kMap = "map";
}  // namespace found

// "integer `{digits}`", digits as written for one beyond 64 bits.
std::string found_integer(std::string_view digits);
// "floating point `{value}`", the value by the number rule.
std::string found_float(double value);
// "string {text}", the text quoted as problems show a string.
std::string found_string(std::string_view text);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);
// "duplicate field `{field}`"
std::string duplicate_field(std::string_view field);
// "missing field `{field}`"
std::string missing_field(std::string_view field);
// "invalid length {n}, expected {record} with {count} elements" ("1 element").
std::string invalid_length(std::size_t n, std::string_view record, std::size_t count);

// --- the file ---------------------------------------------------------------

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

}  // namespace rz::lockfile::problem

#endif  // RZ_CORE_LOCKFILE_PROBLEMS_H_
