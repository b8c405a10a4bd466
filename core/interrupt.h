// Signals that interrupt a blocking system call: opening a FIFO that has no
// reader or writer yet, reading or writing a pipe, waiting for another
// process's lease on a file to break. Such a call fails with EINTR; the
// operation then asks the caller's check, which may run the caller's own
// handlers for the signal. The check answers false to have the call made
// again, or true to stop the operation, which then returns a failure of
// kind kInterrupted: the caller already holds the error that made it stop
// (in the module, the exception that a Python signal handler raised).
//
// Thread safety: the check runs on the thread of the operation that asks it.
#ifndef RZ_CORE_INTERRUPT_H_
#define RZ_CORE_INTERRUPT_H_

namespace rz {

// Asked after each interrupted system call: true stops the operation.
using InterruptCheck = bool (*)();

// The check of callers that have no handlers to run: every interrupted call
// is made again.
inline bool never_interrupted() { return false; }

}  // namespace rz

#endif  // RZ_CORE_INTERRUPT_H_
