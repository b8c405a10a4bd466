// read_lockfile and write_lockfile: the module functions of the lockfile.
// read_lockfile raises OSError for every failure, JSON and schema problems
// included; write_lockfile raises ValueError for JSON and schema problems and
// OSError for file problems.
//
// A signal that interrupts a blocked open, read or write (a FIFO at the
// path) has its Python handler run at once, as the interpreter's own open
// does; an exception from the handler ends the call.
//
// Thread safety: called with the interpreter lock held, which is kept for
// the whole call, file input and output included.
#include "bindings/functions.h"
#include "bindings/results.h"
#include "bindings/runner.h"
#include "core/lockfile/operations.h"

namespace rz::py {

PyObject* read_lockfile(RZ_FASTCALL_ARGS) {
  return run<&read_lockfile, Text>(args, nargs, kwnames, [](std::string_view path) {
    return value_or_raise(rz::lockfile::read_lockfile(path, python_signal_raised), PyExc_OSError,
                          [](const rz::memory::OwnedText& text) { return new_str(text.view()); });
  });
}

PyObject* write_lockfile(RZ_FASTCALL_ARGS) {
  return run<&write_lockfile, Text, Text>(args, nargs, kwnames, [](std::string_view path, std::string_view json) {
    const Status status = rz::lockfile::write_lockfile(path, json, python_signal_raised);
    const bool content = !status.ok() && status.failure().kind == FailureKind::kLockfileParse;
    return none_or_raise(status, content ? PyExc_ValueError : PyExc_OSError);
  });
}

}  // namespace rz::py
