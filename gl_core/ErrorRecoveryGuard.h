//===- ErrorRecoveryGuard.h - Recovery points of the trap -------*- C++ -*-===//
//
// A fatal error below a request (an assertion, an LLVM fatal error, a compile
// error raised by the backend) ends that request, not the process. The error
// is stored in the thread's slot of a process-wide 16-slot recovery table and
// unwinds to the request's recovery point as a vgpu::FatalError. An
// ErrorRecoveryGuard claims the slot for the duration of a request; nested
// guards of one thread share the slot and put the outer point back when they
// are released.
//
// An ErrorRecoveryGuard must live inside the try block that catches
// vgpu::FatalError: Context::runRequest is the one place that arms the trap.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_ERRORRECOVERYGUARD_H
#define GL_CORE_ERRORRECOVERYGUARD_H

namespace vglc {

constexpr unsigned NumRecoverySlots = 16;
// Longest message a slot keeps (without the terminating NUL).
constexpr unsigned RecoveryMessageLength = 256;

class ErrorRecoveryGuard {
public:
  ErrorRecoveryGuard();
  ~ErrorRecoveryGuard() { release(); }
  ErrorRecoveryGuard(const ErrorRecoveryGuard &) = delete;
  ErrorRecoveryGuard &operator=(const ErrorRecoveryGuard &) = delete;

  // False when all slots belonged to other threads: the request still
  // unwinds to its recovery point, but its message is not kept.
  bool isArmed() const { return Armed; }
  // Undoes the registration; idempotent.
  void release();

private:
  bool Released = false;
  const void *PreviousTarget = nullptr;
  bool Armed = false;
};

// Puts Target into the calling thread's slot (its own, else the first free
// one). False, with nothing changed, when every slot belongs to another
// thread.
bool claimRecoverySlot(const void *Target);
// The innermost recovery point of the calling thread, or null without a slot.
const void *getRecoveryTarget();
// The message buffer of the calling thread's slot, or null without a slot.
const char *getRecoveryMessage();
// Whether the calling thread is inside a recovery point (armed or not).
bool hasRecoveryPoint();

// End the running request with Message (null gives "Unknown error").
[[noreturn]] void raiseCompileError(const char *Message);
// The entry the backend uses; same as raiseCompileError.
[[noreturn]] void reportFatalCompileError(const char *Message);

// Routes LLVMAssert and LLVM's fatal-error and out-of-memory reports into
// the trap. Runs its work once per process; later calls do nothing.
void installFatalErrorHandlers();

} // namespace vglc

#endif // GL_CORE_ERRORRECOVERYGUARD_H
