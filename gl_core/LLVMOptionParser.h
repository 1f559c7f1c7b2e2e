//===- LLVMOptionParser.h - Tuning options from the driver ------*- C++ -*-===//
//
// The driver tunes the compiler with LLVM-style option strings ("-name" or
// "-name=value"). They set LLVM's process-wide option objects, so what one
// call sets holds for every context and every later request.
//
// LLVM's option registry is one per process and its parser is not safe
// against concurrent use: option parsing holds the option lock exclusively,
// and every other request holds it shared while it runs, so that contexts on
// different threads may parse and compile at the same time.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LLVMOPTIONPARSER_H
#define GL_CORE_LLVMOPTIONPARSER_H

#include <string>
#include <vector>

namespace vglc {

// Parses every element of Argv (the first included) as an option. An element
// LLVM would not take without complaint is refused before LLVM sees it: one
// that is not an option or names no registered option, the options that
// would print help or a version and end the process, an option whose value
// kind cannot be told, a value missing, given where none is taken or refused
// by the option's parser (a bad number or enumeration name), and a value
// that LLVM would answer with a fatal error (a malformed regular expression,
// say). The result holds one line for each refused element, naming it. The
// other elements are parsed all the same. Nothing is printed. The IR-printing
// and pass-structure options (vgpu::isPassPrintOption) never reach LLVM:
// the library's pass managers print what they ask for through the print
// callback.
std::vector<std::string> parseLLVMCompileOptions(int Argc, char **Argv);

// Holds the process-wide option lock for a scope: exclusively while options
// are parsed, shared while any other request runs. A thread that holds it
// already (a request inside a request) does not take it again.
class OptionLockScope {
public:
  enum Mode { Shared, Exclusive };
  explicit OptionLockScope(Mode M);
  ~OptionLockScope();
  OptionLockScope(const OptionLockScope &) = delete;
  OptionLockScope &operator=(const OptionLockScope &) = delete;

private:
  Mode Held;
  bool Taken;
};

} // namespace vglc

#endif // GL_CORE_LLVMOPTIONPARSER_H
