// Fuzzes the path and domain rules: the input is split at NUL bytes into a
// request and patterns. Checks the rules' invariants: a request holding ".."
// is never allowed, an exact (slash-converted) pattern always allows, and
// the answer does not depend on pattern order.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/permissions/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = input.find('\0', start);
    parts.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string_view request = parts.front();
  std::vector<std::string_view> patterns(parts.begin() + 1, parts.end());

  bool path = rz::permissions::is_path_allowed(request, patterns);
  bool domain = rz::permissions::is_domain_allowed(request, patterns);
  if (path && request.find("..") != std::string_view::npos) std::abort();

  std::vector<std::string_view> reversed(patterns.rbegin(), patterns.rend());
  if (path != rz::permissions::is_path_allowed(request, reversed)) std::abort();
  if (domain != rz::permissions::is_domain_allowed(request, reversed)) std::abort();

  std::vector<std::string_view> self = {request};
  if (!rz::permissions::is_domain_allowed(request, self)) std::abort();
  if (request.find("..") == std::string_view::npos && !rz::permissions::is_path_allowed(request, self)) std::abort();
  std::string converted(request);
  std::replace(converted.begin(), converted.end(), '\\', '/');
  std::vector<std::string_view> as_slashes = {converted};
  if (rz::permissions::is_path_allowed(request, self) != rz::permissions::is_path_allowed(request, as_slashes))
    std::abort();
  return 0;
}
