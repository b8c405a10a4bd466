// resolve_version(available, range): the highest entry of `available` that
// satisfies `range`, as a new str, or None.
//
// Thread safety: called with the interpreter lock held.
#include "bindings/arguments.h"
#include "bindings/errors.h"
#include "bindings/functions.h"
#include "bindings/results.h"
#include "core/version/select.h"

namespace rz::py {
namespace {

constexpr const char* kParams[] = {"available", "range"};
constexpr Signature kSig{"resolve_version()", kParams, 2, 2};

}  // namespace

PyObject* resolve_version(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[2];
  if (!bind_fast(kSig, args, nargs, kwnames, bound)) return nullptr;
  TextList available;
  if (!convert_text_list(bound[0], "available", &available)) return nullptr;
  std::string_view range;
  if (!convert_text(bound[1], "range", &range)) return nullptr;
  return guarded([&]() -> PyObject* {
    const auto chosen = rz::version::resolve(available.texts(), range);
    if (!chosen) Py_RETURN_NONE;
    return new_str(*chosen);
  });
}

}  // namespace rz::py
