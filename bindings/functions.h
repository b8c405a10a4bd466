// The module functions, each declared once, in registration order: its name
// (the function of that name here, defined in the file named beside it) and
// its parameter names. Everything else is made from this one list: the
// declarations below, each function's Description (the Signature that its
// arguments are bound by, and the text signature the interpreter reports),
// and the method table of module.cc. The runner (runner.h) checks at
// compile time that a function converts exactly the parameters it declares.
//
// Thread safety: constants; the functions are called with the interpreter
// lock held.
#ifndef RZ_BINDINGS_FUNCTIONS_H_
#define RZ_BINDINGS_FUNCTIONS_H_

#include <array>
#include <cstddef>
#include <iterator>

#include "bindings/arguments.h"
#include "bindings/python.h"

#define RZ_MODULE_FUNCTIONS(X)                                                          \
  X(check_permission_budget, "budget", "skill_perms", "skill_name")       /* policy.cc */    \
  X(collect_permission_violations, "budget", "skill_perms", "skill_name") /* policy.cc */    \
  X(is_domain_allowed, "domain", "allowed_domains")                       /* policy.cc */    \
  X(is_path_allowed, "requested_path", "allowed_paths")                   /* policy.cc */    \
  X(verify_integrity, "data", "expected_integrity")                       /* integrity.cc */ \
  X(extract_tarball, "data", "dest")                                      /* archive.cc */   \
  X(resolve_version, "available", "range")                                /* version.cc */   \
  X(read_lockfile, "path")                                                /* lockfile.cc */  \
  X(write_lockfile, "path", "json_content")                               /* lockfile.cc */

namespace rz::py {

// The vectorcall form (METH_FASTCALL | METH_KEYWORDS) that every module
// function takes.
#define RZ_FASTCALL_ARGS [[maybe_unused]] PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames

// The documentation text that carries a function's text signature alone:
// "name(a, b)\n--\n\n", NUL-terminated (and padded with NULs).
template <std::size_t kName, std::size_t... kParams>
consteval auto text_signature(const char (&name)[kName], const char (&... params)[kParams]) {
  std::array<char, kName + (0 + ... + (kParams + 2)) + 8> text{};
  std::size_t n = 0;
  auto put = [&](const char* s) {
    while (*s != '\0') text[n++] = *s++;
  };
  put(name);
  put("(");
  bool first = true;
  auto put_param = [&](const char* param) {
    if (!first) put(", ");
    first = false;
    put(param);
  };
  (put_param(params), ...);
  put(")\n--\n\n");
  return text;
}

// The description of module function Fn: its name, parameter names,
// Signature and documentation text. Defined for each function of the list.
template <auto Fn>
struct Description;

#define RZ_DESCRIBE(fn, ...)                                                             \
  PyObject* fn(RZ_FASTCALL_ARGS);                                                        \
  template <>                                                                            \
  struct Description<&fn> {                                                              \
    static constexpr const char* kName = #fn;                                            \
    static constexpr const char* kParams[] = {__VA_ARGS__};                              \
    static constexpr int kCount = static_cast<int>(std::size(kParams));                  \
    static constexpr Signature kSignature{#fn "()", kParams, kCount, kCount};            \
    static constexpr auto kDoc = text_signature(#fn, __VA_ARGS__);                       \
  };
RZ_MODULE_FUNCTIONS(RZ_DESCRIBE)
#undef RZ_DESCRIBE

}  // namespace rz::py

#endif  // RZ_BINDINGS_FUNCTIONS_H_
