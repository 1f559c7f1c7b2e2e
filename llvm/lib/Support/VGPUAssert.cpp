//===- VGPUAssert.cpp - Assertion reporting ------------------------------===//
//
// The message format of a failed vglc assertion and the hand-over to the
// request's fatal-error trap.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include <atomic>

namespace vgpu {

static std::atomic<FatalErrorHook> TheHook{nullptr};

void setFatalErrorHook(FatalErrorHook Hook) { TheHook.store(Hook); }

void raiseFatalError(const std::string &Message) {
  if (FatalErrorHook Hook = TheHook.load())
    Hook(Message.c_str(), nullptr);
  throw FatalError(Message);
}

// A source path of the build (__FILE__, whose name has an extension) shows
// only its file name, wherever the tree was built; the component names that
// checks give themselves ("gl_core/Compiler") keep their form.
static std::string shownFileName(const char *File) {
  std::string Path = File;
  size_t Slash = Path.find_last_of("/\\");
  if (Slash == std::string::npos)
    return Path;
  std::string Name = Path.substr(Slash + 1);
  return Name.find('.') != std::string::npos ? Name : Path;
}

std::string buildAssertionText(const char *Msg, const char *File, int Line) {
  std::string Text = "Assertion failed: ";
  Text += Msg ? Msg : "";
  if (File) {
    Text += ", file ";
    Text += shownFileName(File);
  }
  Text += ", line ";
  Text += std::to_string(Line);
  return Text;
}

} // namespace vgpu

void LLVMAssert(const char *Msg, const char *File, int Line) {
  std::string Message = Msg ? Msg : "LLVMAssert fired";
  std::string Text = vgpu::buildAssertionText(Msg, File, Line);
  if (vgpu::FatalErrorHook Hook = vgpu::TheHook.load())
    Hook(Message.c_str(), Text.c_str());
  throw vgpu::FatalError(std::move(Message), std::move(Text));
}
