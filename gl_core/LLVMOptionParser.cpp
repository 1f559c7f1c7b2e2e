//===- LLVMOptionParser.cpp - Tuning options from the driver -------------===//
//
// LLVM's parser takes the first element as the program name, reports an
// unknown name or a malformed value on the standard error stream, and ends
// the process for -help or -version; a few options answer a bad value with a
// fatal error from inside their handler. A library must do none of that: the
// elements are checked against the registered options first, and only those
// LLVM would accept are handed to it behind a program name of our own. Every
// other element is refused with a line that says why.
//
// The option lock is a reader-writer lock that lets a waiting writer in
// before new readers, so that option parsing is not starved by threads that
// compile without pause.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/LLVMOptionParser.h"

#include "gl_core/GLPassManagerBuilder.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Regex.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/PassPrinting.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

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

template <typename T>
bool isIntegerOption(const cl::Option &O, StringRef Value, bool &Checked) {
  if (!isOptionOf<T>(O))
    return true;
  Checked = true;
  return isInteger<T>(Value);
}

// The names an enumeration option takes (empty for other kinds). LLVM's
// enumeration parsers list their names as extra option names only for an
// option without a name of its own, so the name is set aside for the call;
// the option lock is held exclusively, and nothing else reads it meanwhile.
SmallVector<StringRef, 16> enumerationNames(cl::Option &O) {
  SmallVector<StringRef, 16> Names;
  if (!O.hasArgStr())
    return Names;
  StringRef Own = O.ArgStr;
  O.ArgStr = StringRef();
  O.getExtraOptionNames(Names);
  O.ArgStr = Own;
  return Names;
}

std::string listOfNames(ArrayRef<StringRef> Names) {
  constexpr size_t Shown = 12;
  std::string List;
  for (size_t I = 0; I < Names.size() && I < Shown; ++I)
    List += (I ? ", " : "") + Names[I].str();
  if (Names.size() > Shown)
    List += ", ... (" + std::to_string(Names.size()) + " in all)";
  return List;
}

// Why the option's parser would refuse Value, or an empty text when it
// takes it. Scalar and enumeration options are checked here because LLVM
// prints its complaint about a bad value itself; strings take anything.
std::string refusedValue(cl::Option &O, StringRef Value) {
  if (isOptionOf<bool>(O)) {
    bool Good = Value.empty() || Value == "true" || Value == "TRUE" ||
                Value == "True" || Value == "1" || Value == "false" ||
                Value == "FALSE" || Value == "False" || Value == "0";
    return Good ? "" : "the value is not a boolean (true, false, 1 or 0)";
  }
  bool Checked = false;
  bool Good = isIntegerOption<int>(O, Value, Checked) &&
              isIntegerOption<unsigned>(O, Value, Checked) &&
              isIntegerOption<long>(O, Value, Checked) &&
              isIntegerOption<long long>(O, Value, Checked) &&
              isIntegerOption<unsigned long>(O, Value, Checked) &&
              isIntegerOption<unsigned long long>(O, Value, Checked);
  if (Checked)
    return Good ? "" : "the value is not an integer the option can hold";
  if (isOptionOf<double>(O) || isOptionOf<float>(O)) {
    double Ignored;
    return to_float(Value, Ignored) ? "" : "the value is not a number";
  }
  SmallVector<StringRef, 16> Names = enumerationNames(O);
  if (Names.empty())
    return "";
  // A list option may take several names at once, split at commas.
  SmallVector<StringRef, 4> Values;
  if (O.getMiscFlags() & cl::CommaSeparated)
    Value.split(Values, ',');
  else
    Values.push_back(Value);
  for (StringRef V : Values)
    if (!is_contained(Names, V))
      return "the value is not one of " + listOfNames(Names);
  return "";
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

// Why LLVM would not take Arg without complaint, or an empty text when it
// would.
std::string refusal(StringMap<cl::Option *> &Options, StringRef Arg) {
  if (!Arg.consume_front("-"))
    return "not an option (an option begins with '-')";
  Arg.consume_front("-");
  auto [Name, Value] = Arg.split('=');
  bool HasValue = Name.size() != Arg.size();
  if (Name.empty())
    return "not an option (no option name)";
  if (endsProcess(Name))
    return "the option prints and ends the process";
  // Output and input files are the driver's business, not an option
  // string's ("-info-output-file", "-vglc-timer-file", ...).
  if (Name.ends_with("file") || Name.ends_with("filename") ||
      Name.ends_with("file-path"))
    return "the option names a file, which options may not do";
  // LLVM's graph viewers write a graph file and start a viewer program
  // ("-view-isel-dags", "-view-cfg", their settings).
  if (Name.starts_with("view-"))
    return "the option writes a graph file and starts a viewer, which "
           "options may not do";
  auto It = Options.find(Name);
  if (It == Options.end())
    return "no such option";
  cl::Option &O = *It->second;
  if (!hasTypeInfo(O))
    return "the option's kind cannot be told, so its value cannot be checked";
  switch (O.getValueExpectedFlag()) {
  case cl::ValueRequired:
    // A value in the next element is not supported: every element is an
    // option of its own.
    if (!HasValue)
      return "the option needs a value (-" + Name.str() + "=value)";
    break;
  case cl::ValueDisallowed:
    if (HasValue)
      return "the option takes no value";
    break;
  case cl::ValueOptional:
    break;
  }
  for (const FatalValueCheck &C : FatalValueChecks) {
    std::string Why;
    if (Name != C.Name || C.Check(Value, Why))
      continue;
    std::string Line = std::string("the value is not ") + C.Expected;
    if (!Why.empty())
      Line += " (" + Why + ")";
    return Line;
  }
  return refusedValue(O, Value);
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
  // Before any value is set: a handler's fatal error may end the parse.
  noteLLVMOptionsChanged();
  StringMap<cl::Option *> &Options = cl::getRegisteredOptions();
  SmallVector<const char *, 16> Args;
  Args.push_back("vglc");
  for (int I = 0; I < Argc; ++I) {
    if (!Argv[I])
      continue;
    std::string Why = refusal(Options, Argv[I]);
    StringRef Arg = Argv[I];
    Arg.consume_front("-");
    Arg.consume_front("-");
    auto [Name, Value] = Arg.split('=');
    if (Why.empty() && vgpu::isPassPrintOption(Name)) {
      // LLVM would print these to the standard error stream: the library's
      // pass managers print them through the print callback instead.
      std::optional<StringRef> Given;
      if (Name.size() != Arg.size())
        Given = Value;
      Why = vgpu::takePassPrintOption(Name, Given);
      if (Why.empty())
        continue;
    }
    if (Why.empty())
      Args.push_back(Argv[I]);
    else
      Refused.push_back("VGLCParseLLVMCompileOption: refused \"" +
                        vgpu::escapeMessageBytes(Argv[I]) + "\": " + Why);
  }
  if (Args.size() == 1)
    return Refused;
  // Whatever LLVM still reports goes nowhere: the driver asked for silence.
  raw_null_ostream Discard;
  if (!cl::ParseCommandLineOptions(static_cast<int>(Args.size()), Args.data(),
                                   "", &Discard))
    Refused.push_back("VGLCParseLLVMCompileOption: LLVM's option parser "
                      "refused the options");
  return Refused;
}
