/*
 * Builds the problem texts that have a variable part; the found_ functions give the inner piece
 * that invalid_type and invalid_value wrap, and no text holds a position.
 */
#include "core/lockfile/problems.h"

#include "core/lockfile/json_text.h"

namespace rz::lockfile::problem {
namespace {

// Reserving the summed length first means the appends need no further allocation; an omitted d is
// empty and adds nothing.
std::string joined(std::string_view a, std::string_view b, std::string_view c, std::string_view d = {}) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size() + d.size());
  text += a;
  text += b;
  text += c;
  text += d;
  return text;
}

}  // namespace

std::string found_integer(std::string_view digits) { return joined("integer `", digits, "`"); }

// The number rule writes a fraction or an exponent for finite values, so 100 shows as 100.0,
// distinct from an integer.
std::string found_float(double value) {
  std::string text = "floating point `";
  append_number(text, value);
  text += '`';
  return text;
}

// append_shown supplies the quotes itself, so none are added here.
std::string found_string(std::string_view text) {
  std::string found = "string ";
  append_shown(found, text);
  return found;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return joined("invalid type: ", found, ", expected ", expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return joined("invalid value: ", found, ", expected ", expected);
}

std::string duplicate_field(std::string_view field) { return joined("duplicate field `", field, "`"); }

std::string missing_field(std::string_view field) { return joined("missing field `", field, "`"); }

// Only a count of exactly 1 takes the singular: n = 0 and count = 1 end in "with 1 element".
std::string invalid_length(std::size_t n, std::string_view record, std::size_t count) {
  std::string text = "invalid length " + std::to_string(n) + ", expected ";
  text += record;
  text += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
  return text;
}

}  // namespace rz::lockfile::problem
