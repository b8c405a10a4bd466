// The one shape of every module function: bind the call's arguments to the
// parameters, convert them in parameter order, run the operation with C++
// exceptions turned into Python ones, and raise its failure as the
// function's exception class.
//
// A function names itself, declares its parameter kinds and gives its body:
//
//   return run<&extract_tarball, Bytes, Text>(args, nargs, kwnames,
//                                             [](std::string_view data, std::string_view dest) { ... });
//
// The parameters are those of the function's one declaration
// (functions.h); a function that converts a different number of them does
// not compile.
//
// The body receives the converted values and returns a new reference, or
// nullptr with an exception set.
//
// Thread safety: called with the interpreter lock held, which the call keeps
// for its whole duration.
#ifndef RZ_BINDINGS_RUNNER_H_
#define RZ_BINDINGS_RUNNER_H_

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "bindings/arguments.h"
#include "bindings/classes.h"
#include "bindings/errors.h"
#include "bindings/functions.h"
#include "bindings/python.h"
#include "core/failure.h"

namespace rz::py {

// Parameter kinds: the converted value and the conversion that makes it.
struct Text {
  using Value = std::string_view;
  static bool convert(PyObject* obj, const char* param, Value* out) { return convert_text(obj, param, out); }
};
struct Bytes {
  using Value = std::string_view;
  static bool convert(PyObject* obj, const char* param, Value* out) { return convert_bytes(obj, param, out); }
};
struct Texts {
  using Value = TextList;
  static bool convert(PyObject* obj, const char* param, Value* out) { return convert_text_list(obj, param, out); }
};
struct PermissionSet {
  using Value = ReadAccess;
  static bool convert(PyObject* obj, const char* param, Value* out) { return convert_permissions(obj, param, out); }
};

// Binds and converts the arguments of module function Fn, whose parameters
// are all required, then runs `body` on the converted values.
template <auto Fn, class... Kinds, class Body>
PyObject* run(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Body&& body) {
  constexpr const Signature& sig = Description<Fn>::kSignature;
  constexpr std::size_t kCount = sizeof...(Kinds);
  static_assert(kCount == static_cast<std::size_t>(Description<Fn>::kCount),
                "a module function converts exactly the parameters it declares");
  static_assert(static_cast<int>(kCount) <= kMaxParameters);
  BoundArguments bound;
  if (!bind_fast(sig, args, nargs, kwnames, &bound)) return nullptr;
  std::tuple<typename Kinds::Value...> values;
  const bool converted = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (Kinds::convert(bound[static_cast<int>(I)], sig.names[I], &std::get<I>(values)) && ...);
  }(std::index_sequence_for<Kinds...>{});
  if (!converted) return nullptr;
  return guarded([&]() -> PyObject* { return std::apply(body, values); });
}

// The value of `result` made into a new reference by `make`, or its failure
// raised as `exc_type`.
template <class T, class Make>
PyObject* value_or_raise(const Result<T>& result, PyObject* exc_type, Make&& make) {
  if (!result.ok()) return raise_failure(exc_type, result.failure());
  return make(result.value());
}

// None, or the failure of `status` raised as `exc_type`.
inline PyObject* none_or_raise(const Status& status, PyObject* exc_type) {
  if (!status.ok()) return raise_failure(exc_type, status.failure());
  Py_RETURN_NONE;
}

}  // namespace rz::py

#endif  // RZ_BINDINGS_RUNNER_H_
