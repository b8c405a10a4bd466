// Failure values and internal faults to Python exceptions.
//
// A failure value is raised as exc_type(message) with the message as the
// only argument; an operation stopped by a signal handler's exception
// leaves that exception. An internal fault (a failure of kind kInternal, or
// a C++ exception escaping an operation) is reported on standard error and
// raised as native_runtime.InternalFault, a BaseException subclass created
// once per process. std::bad_alloc becomes MemoryError.
//
// Thread safety: called with the interpreter lock held; the one-time class
// creation releases the lock while it waits for another thread's creation.
#ifndef RZ_BINDINGS_ERRORS_H_
#define RZ_BINDINGS_ERRORS_H_

#include <exception>
#include <new>
#include <string_view>

#include "bindings/python.h"
#include "core/failure.h"

namespace rz::py {

// Raises `failure`; always returns nullptr. A failure of kind kInterrupted
// leaves the exception that a signal handler raised (python_signal_raised)
// as it is.
PyObject* raise_failure(PyObject* exc_type, const Failure& failure);

// The interrupt check (core/interrupt.h) that operations get: runs the
// handlers of the signals that arrived, as the interpreter's own blocking
// calls do, and answers true when one of them raised (KeyboardInterrupt
// from SIGINT), the exception then being set.
inline bool python_signal_raised() { return PyErr_CheckSignals() != 0; }

// Reports an internal fault on standard error and raises InternalFault
// (a fixed text when `message` is empty); always returns nullptr.
PyObject* raise_internal_fault(std::string_view message, const char* where);

// The InternalFault class (borrowed), created on first use; nullptr with an
// exception set if it cannot be created.
PyObject* internal_fault_class();

// Runs `body`, which returns a new reference or nullptr with an exception
// set, and turns any C++ exception escaping it into a Python exception.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    return raise_internal_fault(e.what(), "an escaped C++ exception");
  } catch (...) {
    return raise_internal_fault({}, "an escaped C++ exception");
  }
}

}  // namespace rz::py

#endif  // RZ_BINDINGS_ERRORS_H_
