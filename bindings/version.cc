// resolve_version(available, range): the highest entry of `available` that
// satisfies `range`, as a new str, or None.
//
// Thread safety: called with the interpreter lock held.
#include "bindings/functions.h"
#include "bindings/results.h"
#include "bindings/runner.h"
#include "core/version/select.h"

namespace rz::py {

PyObject* resolve_version(RZ_FASTCALL_ARGS) {
  return run<&resolve_version, Texts, Text>(
      args, nargs, kwnames, [](const TextList& available, std::string_view range) {
        const auto chosen = rz::version::resolve(available.texts(), range);
        if (!chosen) Py_RETURN_NONE;
        return new_str(*chosen);
      });
}

}  // namespace rz::py
