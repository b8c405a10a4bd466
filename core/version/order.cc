// Version order.
#include "core/version/order.h"

#include <cstddef>

#include "core/version/syntax.h"

namespace rz::version {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

template <class T>
int compare_numbers(T a, T b) {
  return (a > b) - (a < b);
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Takes the identifier at the front of `*list` and removes it and its
// trailing dot.
std::string_view next_identifier(std::string_view* list) {
  const std::size_t dot = list->find('.');
  std::string_view id = list->substr(0, dot);
  list->remove_prefix(dot == std::string_view::npos ? list->size() : dot + 1);
  return id;
}

// Two all-digit texts without leading zeros, by value: the longer is larger,
// and at equal length the byte order is the numeric order.
int compare_digit_runs(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return sign(a.compare(b));
}

int compare_pre_identifier(std::string_view a, std::string_view b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) return compare_digit_runs(a, b);  // no leading zeros here
  if (a_num != b_num) return a_num ? -1 : 1;             // numeric ranks lower
  return sign(a.compare(b));
}

std::string_view strip_leading_zeros(std::string_view s) {
  const std::size_t first = s.find_first_not_of('0');
  return first == std::string_view::npos ? s.substr(s.size()) : s.substr(first);
}

int compare_build_identifier(std::string_view a, std::string_view b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    const int by_value = compare_digit_runs(strip_leading_zeros(a), strip_leading_zeros(b));
    if (by_value != 0) return by_value;
    return compare_numbers(a.size(), b.size());  // fewer characters ranks lower
  }
  if (a_num != b_num) return a_num ? -1 : 1;
  return sign(a.compare(b));
}

// Identifier lists left to right; the first difference decides, and a list
// that is a prefix of the other ranks lower.
template <class CompareIdentifier>
int compare_lists(std::string_view a, std::string_view b, CompareIdentifier compare_identifier) {
  while (!a.empty() && !b.empty()) {
    const int c = compare_identifier(next_identifier(&a), next_identifier(&b));
    if (c != 0) return c;
  }
  return compare_numbers(!a.empty(), !b.empty());
}

}  // namespace

int compare_prerelease(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return compare_numbers(a.empty(), b.empty());
  if (a == b) return 0;
  return compare_lists(a, b, compare_pre_identifier);
}

int compare_build(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return compare_numbers(!a.empty(), !b.empty());
  if (a == b) return 0;
  return compare_lists(a, b, compare_build_identifier);
}

int compare_versions(const Version& a, const Version& b) {
  if (int c = compare_numbers(a.major, b.major)) return c;
  if (int c = compare_numbers(a.minor, b.minor)) return c;
  if (int c = compare_numbers(a.patch, b.patch)) return c;
  if (int c = compare_prerelease(a.pre, b.pre)) return c;
  return compare_build(a.build, b.build);
}

}  // namespace rz::version
