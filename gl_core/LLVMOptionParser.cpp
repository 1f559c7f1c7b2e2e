//===- LLVMOptionParser.cpp - Tuning options from the driver -------------===//
//
// LLVM's parser takes the first element as the program name, reports an
// unknown name or a malformed value on the standard error stream, and ends
// the process for -help or -version. A library must do none of that: the
// elements are checked against the registered options first, and only those
// LLVM would accept are handed to it behind a program name of our own.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/LLVMOptionParser.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace {

// Options of LLVM's own that print and then end the process.
bool endsProcess(StringRef Name) {
  return Name == "help" || Name == "h" || Name.starts_with("help-") ||
         Name == "version" || Name == "print-options" ||
         Name == "print-all-options";
}

template <typename T> bool isOptionOf(const cl::Option &O) {
  return dynamic_cast<const cl::opt<T, false> *>(&O) ||
         dynamic_cast<const cl::opt<T, true> *>(&O);
}

template <typename T> bool isInteger(StringRef Value) {
  T Ignored;
  return !Value.getAsInteger(0, Ignored);
}

// Whether the option's parser takes Value. Scalar options are checked here
// because LLVM prints its complaint about a bad value itself; other kinds
// (enumerations, lists, strings) are left to LLVM.
bool acceptsValue(const cl::Option &O, StringRef Value) {
  if (isOptionOf<bool>(O))
    return Value.empty() || Value == "true" || Value == "TRUE" ||
           Value == "True" || Value == "1" || Value == "false" ||
           Value == "FALSE" || Value == "False" || Value == "0";
  if (isOptionOf<int>(O))
    return isInteger<int>(Value);
  if (isOptionOf<unsigned>(O))
    return isInteger<unsigned>(Value);
  if (isOptionOf<long>(O))
    return isInteger<long>(Value);
  if (isOptionOf<long long>(O))
    return isInteger<long long>(Value);
  if (isOptionOf<unsigned long>(O))
    return isInteger<unsigned long>(Value);
  if (isOptionOf<unsigned long long>(O))
    return isInteger<unsigned long long>(Value);
  if (isOptionOf<double>(O) || isOptionOf<float>(O)) {
    double Ignored;
    return to_float(Value, Ignored);
  }
  return true;
}

// Whether LLVM would take Arg without complaint.
bool isAcceptedOption(StringMap<cl::Option *> &Options, StringRef Arg) {
  if (!Arg.consume_front("-"))
    return false;
  Arg.consume_front("-");
  auto [Name, Value] = Arg.split('=');
  bool HasValue = Name.size() != Arg.size();
  if (Name.empty() || endsProcess(Name))
    return false;
  auto It = Options.find(Name);
  if (It == Options.end())
    return false;
  const cl::Option &O = *It->second;
  switch (O.getValueExpectedFlag()) {
  case cl::ValueRequired:
    // A value in the next element is not supported: every element is an
    // option of its own.
    if (!HasValue)
      return false;
    break;
  case cl::ValueDisallowed:
    if (HasValue)
      return false;
    break;
  case cl::ValueOptional:
    break;
  }
  return acceptsValue(O, Value);
}

} // namespace

void vglc::parseLLVMCompileOptions(int Argc, char **Argv) {
  if (Argc <= 0 || !Argv)
    return;
  StringMap<cl::Option *> &Options = cl::getRegisteredOptions();
  SmallVector<const char *, 16> Args;
  Args.push_back("vglc");
  for (int I = 0; I < Argc; ++I)
    if (Argv[I] && isAcceptedOption(Options, Argv[I]))
      Args.push_back(Argv[I]);
  if (Args.size() == 1)
    return;
  // Whatever LLVM still reports goes nowhere: the driver asked for silence.
  raw_null_ostream Discard;
  cl::ParseCommandLineOptions(static_cast<int>(Args.size()), Args.data(), "",
                              &Discard);
}
