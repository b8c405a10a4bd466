// resolve_version(available, range): the highest entry of `available` that
// satisfies `range`, as a new str, or None.
//
// Thread safety: called with the interpreter lock held.
#include "bindings/functions.h"
#include "bindings/results.h"
#include "bindings/runner.h"
#include "core/version/select.h"

namespace rz::py {
namespace {

constexpr const char* kParams[] = {"available", "range"};
constexpr Signature kSig{"resolve_version()", kParams, 2, 2};

}  // namespace

PyObject* resolve_version(RZ_FASTCALL_ARGS) {
  return run<Texts, Text>(kSig, args, nargs, kwnames, [](const TextList& available, std::string_view range) {
    const auto chosen = rz::version::resolve(available.texts(), range);
    if (!chosen) Py_RETURN_NONE;
    return new_str(*chosen);
  });
}

}  // namespace rz::py
