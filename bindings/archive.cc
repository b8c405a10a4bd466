// extract_tarball(data, dest): safe extraction of a gzip-compressed tar
// archive held in a bytes object. Every failure is raised as OSError with
// its one message, but an exception raised by a Python signal handler run
// while the call waits (for a lease on a file to break) ends it as it is.
//
// Thread safety: called with the interpreter lock held, which the call keeps
// for its whole duration.
#include "bindings/functions.h"
#include "bindings/results.h"
#include "bindings/runner.h"
#include "core/archive/extract.h"

namespace rz::py {

PyObject* extract_tarball(RZ_FASTCALL_ARGS) {
  return run<&extract_tarball, Bytes, Text>(args, nargs, kwnames, [](std::string_view data, std::string_view dest) {
    return value_or_raise(rz::archive::extract_tarball(data, dest, python_signal_raised), PyExc_OSError,
                          [](const auto& written) { return new_str_list(written); });
  });
}

}  // namespace rz::py
