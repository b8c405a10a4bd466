// read_lockfile and write_lockfile: the module functions of the lockfile.
// read_lockfile raises OSError for every failure, JSON and schema problems
// included; write_lockfile raises ValueError for JSON and schema problems and
// OSError for file problems.
//
// Thread safety: called with the interpreter lock held, which is kept for
// the whole call, file input and output included.
#include "bindings/arguments.h"
#include "bindings/errors.h"
#include "bindings/functions.h"
#include "bindings/results.h"
#include "core/lockfile/operations.h"

namespace rz::py {
namespace {

constexpr const char* kReadParams[] = {"path"};
constexpr Signature kReadSig{"read_lockfile()", kReadParams, 1, 1};

constexpr const char* kWriteParams[] = {"path", "json_content"};
constexpr Signature kWriteSig{"write_lockfile()", kWriteParams, 2, 2};

}  // namespace

PyObject* read_lockfile(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[1];
  if (!bind_fast(kReadSig, args, nargs, kwnames, bound)) return nullptr;
  std::string_view path;
  if (!convert_text(bound[0], "path", &path)) return nullptr;
  return guarded([&]() -> PyObject* {
    Result<rz::lockfile::OwnedText> text = rz::lockfile::read_lockfile(path);
    if (!text.ok()) return raise_failure(PyExc_OSError, text.failure());
    return new_str(text.value().view());
  });
}

PyObject* write_lockfile(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[2];
  if (!bind_fast(kWriteSig, args, nargs, kwnames, bound)) return nullptr;
  std::string_view path;
  if (!convert_text(bound[0], "path", &path)) return nullptr;
  std::string_view json;
  if (!convert_text(bound[1], "json_content", &json)) return nullptr;
  return guarded([&]() -> PyObject* {
    const Status status = rz::lockfile::write_lockfile(path, json);
    if (!status.ok()) {
      PyObject* type = status.failure().kind == FailureKind::kLockfileParse ? PyExc_ValueError : PyExc_OSError;
      return raise_failure(type, status.failure());
    }
    Py_RETURN_NONE;
  });
}

}  // namespace rz::py
