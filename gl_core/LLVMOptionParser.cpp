//===- LLVMOptionParser.cpp - Tuning options from the driver -------------===//
//
// LLVM's parser takes the first element as the program name, reports an
// unknown name or a malformed value on the standard error stream, and ends
// the process for -help or -version; a few options answer a bad value with a
// fatal error from inside their handler. A library must do none of that: the
// elements are checked against the registered options first, and only those
// LLVM would accept are handed to it behind a program name of our own.
//
// The option lock is a reader-writer lock that lets a waiting writer in
// before new readers, so that option parsing is not starved by threads that
// compile without pause.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/LLVMOptionParser.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Regex.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/ClientMessages.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace llvm;

namespace {

// Options of LLVM's own that print and then end the process.
bool endsProcess(StringRef Name) {
  return Name == "help" || Name == "h" || Name.starts_with("help-") ||
         Name == "version" || Name == "print-options" ||
         Name == "print-all-options";
}

// Whether the option's class carries run-time type information. Classes
// built without it (some of the options libLLVM carries) have a null type
// slot in their virtual table, and a dynamic_cast on them crashes.
bool hasTypeInfo(const cl::Option &O) {
  const void *const *VTable;
  std::memcpy(&VTable, static_cast<const void *>(&O), sizeof(VTable));
  return VTable[-1] != nullptr;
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

bool isRegularExpression(StringRef Value, std::string &Why) {
  // An empty pattern switches the remarks off.
  return Value.empty() || Regex(Value).isValid(Why);
}

// "-sve-tail-folding": an optional base (disabled, all, default, simple)
// followed by '+'-separated flags.
bool isTailFoldingChoice(StringRef Value, std::string &Why) {
  SmallVector<StringRef, 4> Parts;
  Value.split(Parts, '+', -1, /*KeepEmpty=*/false);
  if (Parts.empty()) {
    Why = "no tail-folding choice given";
    return false;
  }
  static const StringRef Bases[] = {"disabled", "all", "default", "simple"};
  static const StringRef Flags[] = {"reductions",    "recurrences",
                                    "reverse",       "noreductions",
                                    "norecurrences", "noreverse"};
  for (size_t I = 0; I < Parts.size(); ++I) {
    if (is_contained(Flags, Parts[I]) ||
        (I == 0 && is_contained(Bases, Parts[I])))
      continue;
    Why = ("'" + Parts[I] + "' is not a tail-folding choice here").str();
    return false;
  }
  return true;
}

// Options whose handler ends the process (a fatal error) on a bad value,
// with the check that handler makes.
struct FatalValueCheck {
  const char *Name;
  const char *Expected;
  bool (*Check)(StringRef Value, std::string &Why);
};
const FatalValueCheck FatalValueChecks[] = {
    {"pass-remarks", "a regular expression", isRegularExpression},
    {"pass-remarks-missed", "a regular expression", isRegularExpression},
    {"pass-remarks-analysis", "a regular expression", isRegularExpression},
    {"sve-tail-folding", "a tail-folding choice", isTailFoldingChoice},
};

enum class Verdict { Accepted, Skipped, Refused };

// Whether LLVM would take Arg without complaint; a refusal gets its line.
Verdict checkOption(StringMap<cl::Option *> &Options, StringRef Arg,
                    std::string &Line) {
  const StringRef Whole = Arg;
  if (!Arg.consume_front("-"))
    return Verdict::Skipped;
  Arg.consume_front("-");
  auto [Name, Value] = Arg.split('=');
  bool HasValue = Name.size() != Arg.size();
  if (Name.empty() || endsProcess(Name))
    return Verdict::Skipped;
  auto It = Options.find(Name);
  if (It == Options.end())
    return Verdict::Skipped;
  const cl::Option &O = *It->second;
  if (!hasTypeInfo(O))
    return Verdict::Skipped;
  switch (O.getValueExpectedFlag()) {
  case cl::ValueRequired:
    // A value in the next element is not supported: every element is an
    // option of its own.
    if (!HasValue)
      return Verdict::Skipped;
    break;
  case cl::ValueDisallowed:
    if (HasValue)
      return Verdict::Skipped;
    break;
  case cl::ValueOptional:
    break;
  }
  for (const FatalValueCheck &C : FatalValueChecks) {
    std::string Why;
    if (Name != C.Name || C.Check(Value, Why))
      continue;
    Line = "VGLCParseLLVMCompileOption: refused \"" +
           vgpu::escapeMessageBytes(Whole) + "\": the value is not " +
           C.Expected;
    if (!Why.empty())
      Line += " (" + Why + ")";
    return Verdict::Refused;
  }
  return acceptsValue(O, Value) ? Verdict::Accepted : Verdict::Skipped;
}

// The option lock: readers and writers, a waiting writer first.
class OptionLock {
public:
  void lockShared() {
    std::unique_lock<std::mutex> L(M);
    Changed.wait(L, [&] { return !Writing && WritersWaiting == 0; });
    ++Readers;
  }
  void unlockShared() {
    std::lock_guard<std::mutex> L(M);
    if (--Readers == 0)
      Changed.notify_all();
  }
  void lock() {
    std::unique_lock<std::mutex> L(M);
    ++WritersWaiting;
    Changed.wait(L, [&] { return !Writing && Readers == 0; });
    --WritersWaiting;
    Writing = true;
  }
  void unlock() {
    std::lock_guard<std::mutex> L(M);
    Writing = false;
    Changed.notify_all();
  }

private:
  std::mutex M;
  std::condition_variable Changed;
  unsigned Readers = 0;
  unsigned WritersWaiting = 0;
  bool Writing = false;
};

OptionLock &optionLock() {
  static OptionLock *L = new OptionLock; // outlives static destructors
  return *L;
}

thread_local bool ThreadHoldsOptionLock = false;

} // namespace

vglc::OptionLockScope::OptionLockScope(Mode M)
    : Held(M), Taken(!ThreadHoldsOptionLock) {
  if (!Taken)
    return;
  if (Held == Exclusive)
    optionLock().lock();
  else
    optionLock().lockShared();
  ThreadHoldsOptionLock = true;
}

vglc::OptionLockScope::~OptionLockScope() {
  if (!Taken)
    return;
  ThreadHoldsOptionLock = false;
  if (Held == Exclusive)
    optionLock().unlock();
  else
    optionLock().unlockShared();
}

std::vector<std::string> vglc::parseLLVMCompileOptions(int Argc,
                                                       char **Argv) {
  std::vector<std::string> Refused;
  if (Argc <= 0 || !Argv)
    return Refused;
  StringMap<cl::Option *> &Options = cl::getRegisteredOptions();
  SmallVector<const char *, 16> Args;
  Args.push_back("vglc");
  for (int I = 0; I < Argc; ++I) {
    if (!Argv[I])
      continue;
    std::string Line;
    switch (checkOption(Options, Argv[I], Line)) {
    case Verdict::Accepted:
      Args.push_back(Argv[I]);
      break;
    case Verdict::Refused:
      Refused.push_back(std::move(Line));
      break;
    case Verdict::Skipped:
      break;
    }
  }
  if (Args.size() == 1)
    return Refused;
  // Whatever LLVM still reports goes nowhere: the driver asked for silence.
  raw_null_ostream Discard;
  cl::ParseCommandLineOptions(static_cast<int>(Args.size()), Args.data(), "",
                              &Discard);
  return Refused;
}
