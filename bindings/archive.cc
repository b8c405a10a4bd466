// extract_tarball(data, dest): safe extraction of a gzip-compressed tar
// archive held in a bytes object. Every failure is raised as OSError with
// its one message.
//
// Thread safety: called with the interpreter lock held, which the call keeps
// for its whole duration.
#include "bindings/arguments.h"
#include "bindings/errors.h"
#include "bindings/functions.h"
#include "bindings/results.h"
#include "core/archive/extract.h"

namespace rz::py {

namespace {
constexpr const char* kParams[] = {"data", "dest"};
constexpr Signature kSig{"extract_tarball()", kParams, 2, 2};
}  // namespace

PyObject* extract_tarball(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[2];
  if (!bind_fast(kSig, args, nargs, kwnames, bound)) return nullptr;
  std::string_view data;
  if (!convert_bytes(bound[0], "data", &data)) return nullptr;
  std::string_view dest;
  if (!convert_text(bound[1], "dest", &dest)) return nullptr;
  return guarded([&]() -> PyObject* {
    auto written = rz::archive::extract_tarball(data, dest);
    if (!written.ok()) return raise_failure(PyExc_OSError, written.failure());
    return new_str_list(written.value());
  });
}

}  // namespace rz::py
