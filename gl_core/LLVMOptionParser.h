//===- LLVMOptionParser.h - Tuning options from the driver ------*- C++ -*-===//
//
// The driver tunes the compiler with LLVM-style option strings ("-name" or
// "-name=value"). They set LLVM's process-wide option objects, so what one
// call sets holds for every context and every later request.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LLVMOPTIONPARSER_H
#define GL_CORE_LLVMOPTIONPARSER_H

namespace vglc {

// Parses every element of Argv (the first included) as an option. Elements
// that name no registered option, the options that would print help or a
// version and end the process, and values the option's parser would refuse
// are skipped silently. Nothing is printed.
void parseLLVMCompileOptions(int Argc, char **Argv);

} // namespace vglc

#endif // GL_CORE_LLVMOPTIONPARSER_H
