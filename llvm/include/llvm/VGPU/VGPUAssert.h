//===- VGPUAssert.h - Assertions and fatal errors of vglc -------*- C++ -*-===//
//
// vglc never calls assert(): its checks report through LLVMAssert, which hands
// the message to the fatal-error trap of the running request. The trap unwinds
// with a FatalError exception that the request's recovery point catches.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUASSERT_H
#define LLVM_VGPU_VGPUASSERT_H

#include <exception>
#include <string>

namespace vgpu {

// Thrown by the fatal-error trap; caught at a request's recovery point.
class FatalError : public std::exception {
public:
  explicit FatalError(std::string Message) : Message(std::move(Message)) {}
  const char *what() const noexcept override { return Message.c_str(); }
  const std::string &message() const { return Message; }

private:
  std::string Message;
};

// Called with the full message before the trap unwinds (the recovery table
// records it, the per-context assertion callback sees it). May be null.
using FatalErrorHook = void (*)(const char *Message);
void setFatalErrorHook(FatalErrorHook Hook);

// Ends the running request with Message: runs the hook, then throws.
[[noreturn]] void raiseFatalError(const std::string &Message);

} // namespace vgpu

// Builds "Assertion failed: <Msg>, file <File>, line <Line>" and traps.
[[noreturn]] void LLVMAssert(const char *Msg, const char *File, unsigned Line);

#define VGPU_ASSERT(Cond, Msg)                                                 \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), __FILE__, __LINE__);                                 \
  } while (false)

#define VGPU_UNREACHABLE(Msg) ::LLVMAssert((Msg), __FILE__, __LINE__)

#endif // LLVM_VGPU_VGPUASSERT_H
