//===- ErrorRecoveryGuard.cpp - Recovery points of the fatal-error trap ---===//
//
// The 16-slot recovery table, the guard that claims a slot for a request,
// and the handlers that turn assertions and LLVM's fatal errors into a
// vgpu::FatalError unwinding to that request. Unwinding (rather than a
// non-local jump) runs the destructors of our own frames on the way out.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/ErrorRecoveryGuard.h"

#include "llvm/Support/ErrorHandling.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

namespace vglc {
namespace {

// A slot belongs to the thread whose id it holds; 0 marks a free slot. Only
// the owner writes the target and the message of a claimed slot, so lookups
// and message stores by the owner need no lock; the owner word itself is
// read by every thread that looks for its own slot.
static_assert(std::is_integral_v<pthread_t>,
              "recovery slots keep the whole pthread_t in one word");
struct RecoverySlot {
  std::atomic<pthread_t> Owner{0};
  const void *Target = nullptr;
  char Message[RecoveryMessageLength + 1] = {};
};

RecoverySlot RecoveryTable[NumRecoverySlots];

// Guards claiming and freeing slots. A leaf lock: nothing else is taken
// while it is held.
std::recursive_mutex &recoveryTableMutex() {
  static std::recursive_mutex M;
  return M;
}
struct RecoveryTableMutexInit {
  RecoveryTableMutexInit() { (void)recoveryTableMutex(); }
} TheRecoveryTableMutexInit;

// Live guards of this thread; a fatal error can unwind only when it is
// non-zero.
thread_local unsigned RecoveryDepth = 0;
// Set while the assertion callback runs, so that a failing callback cannot
// recurse into itself.
thread_local bool InAssertionCallback = false;

bool isOwnedBy(const RecoverySlot &S, pthread_t Self) {
  pthread_t Owner = S.Owner.load(std::memory_order_acquire);
  return Owner != 0 && pthread_equal(Owner, Self);
}

RecoverySlot *findOwnSlot() {
  pthread_t Self = pthread_self();
  for (RecoverySlot &S : RecoveryTable)
    if (isOwnedBy(S, Self))
      return &S;
  return nullptr;
}

void freeOwnSlot() {
  std::lock_guard<std::recursive_mutex> Lock(recoveryTableMutex());
  if (RecoverySlot *S = findOwnSlot()) {
    S->Target = nullptr;
    S->Message[0] = '\0';
    S->Owner.store(0, std::memory_order_release);
  }
}

void storeMessage(const char *Message) {
  RecoverySlot *S = findOwnSlot();
  if (!S)
    return;
  size_t N = strnlen(Message, RecoveryMessageLength);
  std::memcpy(S->Message, Message, N);
  S->Message[N] = '\0';
}

// Every vgpu::raiseFatalError (LLVMAssert among them) passes here before it
// throws: keep the message and show it to the context's assertion callback.
void onRaisedFatalError(const char *Message, const char *AssertionText) {
  storeMessage(Message);
  if (!AssertionText || InAssertionCallback)
    return;
  llvm::LLVMContext *Ctx = vgpu::getGlobalContextIfSet();
  if (!Ctx)
    return;
  auto *CB = vgpu::getSlotPtr<vgpu::AssertionCallback>(
      *Ctx, vgpu::SlotAssertionCallback);
  if (!CB || !CB->Callback)
    return;
  struct CallbackScope {
    CallbackScope() { InAssertionCallback = true; }
    ~CallbackScope() { InAssertionCallback = false; }
  } Scope;
  CB->Callback(CB->UserData, AssertionText);
}

void writeStderr(const std::string &Text) {
  ssize_t Ignored = ::write(STDERR_FILENO, Text.data(), Text.size());
  (void)Ignored;
}

// LLVM ends the process when this returns; it does only when no request is
// running on this thread.
void onLLVMFatalError(void *, const char *Reason, bool) {
  if (hasRecoveryPoint())
    reportFatalCompileError(Reason);
  writeStderr(std::string("LLVM ERROR: ") + (Reason ? Reason : "") + "\n");
}

void onLLVMBadAlloc(void *, const char *Reason, bool) {
  if (hasRecoveryPoint())
    reportFatalCompileError(Reason ? Reason : "out of memory");
  writeStderr("LLVM ERROR: out of memory\n");
  std::abort();
}

} // namespace

bool claimRecoverySlot(const void *Target) {
  std::lock_guard<std::recursive_mutex> Lock(recoveryTableMutex());
  if (RecoverySlot *S = findOwnSlot()) {
    S->Target = Target;
    return true;
  }
  for (RecoverySlot &S : RecoveryTable) {
    if (S.Owner.load(std::memory_order_acquire) != 0)
      continue;
    S.Target = Target;
    S.Message[0] = '\0';
    S.Owner.store(pthread_self(), std::memory_order_release);
    return true;
  }
  return false;
}

const void *getRecoveryTarget() {
  RecoverySlot *S = findOwnSlot();
  return S ? S->Target : nullptr;
}

const char *getRecoveryMessage() {
  RecoverySlot *S = findOwnSlot();
  return S ? S->Message : nullptr;
}

bool hasRecoveryPoint() { return RecoveryDepth != 0; }

ErrorRecoveryGuard::ErrorRecoveryGuard() {
  ++RecoveryDepth;
  PreviousTarget = getRecoveryTarget();
  Armed = claimRecoverySlot(this);
}

void ErrorRecoveryGuard::release() {
  if (Released)
    return;
  if (PreviousTarget)
    claimRecoverySlot(PreviousTarget);
  else
    freeOwnSlot();
  --RecoveryDepth;
  Released = true;
}

void raiseCompileError(const char *Message) {
  if (!Message)
    Message = "Unknown error";
  storeMessage(Message);
  throw vgpu::FatalError(Message);
}

void reportFatalCompileError(const char *Message) {
  raiseCompileError(Message);
}

void installFatalErrorHandlers() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    vgpu::setFatalErrorHook(onRaisedFatalError);
    llvm::install_fatal_error_handler(onLLVMFatalError, nullptr);
    llvm::install_bad_alloc_error_handler(onLLVMBadAlloc, nullptr);
  });
}

} // namespace vglc
