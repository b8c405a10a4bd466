// One-time creation of process-wide Python objects (type objects and the
// InternalFault class). A thread that must wait for another thread's
// creation releases the interpreter lock while it waits.
//
// Thread safety: call with the interpreter lock held.
#ifndef RZ_BINDINGS_ONCE_H_
#define RZ_BINDINGS_ONCE_H_

#include <atomic>
#include <mutex>

#include "bindings/python.h"

namespace rz::py {

// Returns the object in `slot` (borrowed), creating it with `make` (which
// returns a new reference or nullptr with an exception set) on first use.
template <class Make>
PyObject* create_once(std::atomic<PyObject*>& slot, std::mutex& mutex, Make&& make) {
  if (PyObject* existing = slot.load(std::memory_order_acquire)) return existing;
  // Take the mutex without the interpreter lock, so that a creating thread
  // that gives up the interpreter lock midway can always finish.
  Py_BEGIN_ALLOW_THREADS
  mutex.lock();
  Py_END_ALLOW_THREADS
  std::lock_guard<std::mutex> guard(mutex, std::adopt_lock);
  PyObject* obj = slot.load(std::memory_order_acquire);
  if (obj == nullptr) {
    obj = make();
    if (obj != nullptr) slot.store(obj, std::memory_order_release);
  }
  return obj;
}

}  // namespace rz::py

#endif  // RZ_BINDINGS_ONCE_H_
