// verify_integrity(data, expected_integrity): the integrity string of
// `data` when it equals `expected_integrity`; ValueError otherwise.
//
// Thread safety: called with the interpreter lock held, hashing included.
#include "bindings/arguments.h"
#include "bindings/errors.h"
#include "bindings/functions.h"
#include "bindings/results.h"
#include "core/integrity/integrity.h"

namespace rz::py {
namespace {

constexpr const char* kParams[] = {"data", "expected_integrity"};
constexpr Signature kSig{"verify_integrity()", kParams, 2, 2};

}  // namespace

PyObject* verify_integrity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[2];
  if (!bind_fast(kSig, args, nargs, kwnames, bound)) return nullptr;
  std::string_view data;
  if (!convert_bytes(bound[0], "data", &data)) return nullptr;
  std::string_view expected;
  if (!convert_text(bound[1], "expected_integrity", &expected)) return nullptr;
  return guarded([&]() -> PyObject* {
    auto result = rz::integrity::verify_integrity(data, expected);
    if (!result.ok()) return raise_failure(PyExc_ValueError, result.failure());
    return new_str(result.value());
  });
}

}  // namespace rz::py
