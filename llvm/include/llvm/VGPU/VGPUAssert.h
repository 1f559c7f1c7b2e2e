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
// message() is what the recovery slot keeps; for an assertion, text() is the
// full "Assertion failed: ..." line, which what() prefers.
class FatalError : public std::exception {
public:
  explicit FatalError(std::string Message, std::string Text = {})
      : Message(std::move(Message)), Text(std::move(Text)) {}
  const char *what() const noexcept override {
    return Text.empty() ? Message.c_str() : Text.c_str();
  }
  const std::string &message() const { return Message; }
  const std::string &text() const { return Text; }

private:
  std::string Message;
  std::string Text;
};

// Called before the trap unwinds: the recovery table records Message, and an
// assertion's text (null for other fatal errors) goes to the per-context
// assertion callback. May be null.
using FatalErrorHook = void (*)(const char *Message, const char *AssertionText);
void setFatalErrorHook(FatalErrorHook Hook);

// Ends the running request with Message: runs the hook, then throws.
[[noreturn]] void raiseFatalError(const std::string &Message);

// Builds the assertion text: "Assertion failed: " + message + ", file " + file
// + ", line " + line. A null file leaves out the ", file" part.
std::string buildAssertionText(const char *Msg, const char *File, int Line);

} // namespace vgpu

// The assertion handler: traps with the message itself (null becomes
// "LLVMAssert fired") and hands the built text to the assertion callback.
[[noreturn]] void LLVMAssert(const char *Msg, const char *File, int Line);

#define VGPU_ASSERT(Cond, Msg)                                                 \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), __FILE__, __LINE__);                                 \
  } while (false)

#define VGPU_UNREACHABLE(Msg) ::LLVMAssert((Msg), __FILE__, __LINE__)

#endif // LLVM_VGPU_VGPUASSERT_H
