// The path rule and the domain rule: whether one requested path or domain is
// covered by a list of allowed patterns. Pure byte comparisons of UTF-8
// text; nothing is resolved against a real filesystem or name service.
//
// Path patterns: an exact path, or "base/**" for base and everything beneath
// it. Backslashes count as forward slashes on both sides, and a request that
// contains ".." anywhere is never allowed.
// Domain patterns: an exact domain, or "*.suffix" for the suffix itself and
// every name ending in "." + suffix.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_PERMISSIONS_RULES_H_
#define RZ_CORE_PERMISSIONS_RULES_H_

#include <cstring>
#include <string_view>

namespace rz::permissions {

namespace detail {

inline char slash(char c) { return c == '\\' ? '/' : c; }

// a == b once every backslash in either is read as "/".
inline bool equal_as_paths(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (slash(a[i]) != slash(b[i])) return false;
  }
  return true;
}

// Whether `request` (already free of "..") is allowed by one path pattern.
inline bool path_matches(std::string_view request, std::string_view pattern) {
  if (equal_as_paths(pattern, request)) return true;
  std::size_t n = pattern.size();
  if (n < 3 || pattern[n - 1] != '*' || pattern[n - 2] != '*' || slash(pattern[n - 3]) != '/') return false;
  std::string_view base = pattern.substr(0, n - 3);
  if (request.size() < base.size()) return false;
  if (!equal_as_paths(base, request.substr(0, base.size()))) return false;
  return request.size() == base.size() || slash(request[base.size()]) == '/';
}

// Whether `domain` is allowed by one domain pattern.
inline bool domain_matches(std::string_view domain, std::string_view pattern) {
  if (pattern == domain) return true;
  if (pattern.size() < 2 || pattern[0] != '*' || pattern[1] != '.') return false;
  std::string_view suffix = pattern.substr(2);
  if (domain == suffix) return true;
  return domain.size() > suffix.size() && domain.ends_with(suffix) &&
         domain[domain.size() - suffix.size() - 1] == '.';
}

}  // namespace detail

// `Patterns` is any range of std::string or std::string_view.
template <class Patterns>
bool is_path_allowed(std::string_view request, const Patterns& patterns) {
  if (request.find("..") != std::string_view::npos) return false;
  for (const auto& pattern : patterns) {
    if (detail::path_matches(request, pattern)) return true;
  }
  return false;
}

template <class Patterns>
bool is_domain_allowed(std::string_view domain, const Patterns& patterns) {
  for (const auto& pattern : patterns) {
    if (detail::domain_matches(domain, pattern)) return true;
  }
  return false;
}

}  // namespace rz::permissions

#endif  // RZ_CORE_PERMISSIONS_RULES_H_
