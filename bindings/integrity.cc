// verify_integrity(data, expected_integrity): the integrity string of
// `data` when it equals `expected_integrity`; ValueError otherwise.
//
// Thread safety: called with the interpreter lock held, hashing included.
#include "bindings/functions.h"
#include "bindings/results.h"
#include "bindings/runner.h"
#include "core/integrity/integrity.h"

namespace rz::py {

PyObject* verify_integrity(RZ_FASTCALL_ARGS) {
  return run<&verify_integrity, Bytes, Text>(
      args, nargs, kwnames, [](std::string_view data, std::string_view expected) {
        return value_or_raise(rz::integrity::verify_integrity(data, expected), PyExc_ValueError,
                              [](const std::string& integrity) { return new_str(integrity); });
      });
}

}  // namespace rz::py
