//===- PassPrinting.cpp - IR dumps and pass structure for the client ------===//
//
// The banners and the structure listing are LLVM's own, so that a dump reads
// as LLVM's would. Two listing details differ: passes a manager schedules on
// its own (required analyses) are listed but get no printers, and the
// function managers a module pass runs on the fly are not listed.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/PassPrinting.h"
#include "llvm/VGPU/IRUnitTypeIds.h"

#include "llvm/VGPU/ClientMessages.h"

#include "llvm/ADT/Any.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/LazyCallGraph.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LegacyPassManagers.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassInstrumentation.h"
#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/raw_ostream.h"

#include <atomic>
#include <mutex>
#include <vector>

using namespace llvm;

namespace vgpu {
namespace {

struct Settings {
  bool BeforeAll = false, AfterAll = false;
  std::vector<std::string> Before, After;
  unsigned Structure = 0;
};

std::mutex &settingsLock() {
  static std::mutex *M = new std::mutex; // outlives static destructors
  return *M;
}

Settings &settings() {
  static Settings *S = new Settings;
  return *S;
}

// Whether any setting is on: the pass callbacks of every request ask, and
// take no lock while nothing is.
std::atomic<bool> AnySetting{false};

void noteSettings(const Settings &S) {
  AnySetting.store(S.BeforeAll || S.AfterAll || !S.Before.empty() ||
                   !S.After.empty() || S.Structure);
}

bool parseBool(StringRef V, bool &Out) {
  if (V.empty() || V == "true" || V == "TRUE" || V == "True" || V == "1") {
    Out = true;
    return true;
  }
  if (V == "false" || V == "FALSE" || V == "False" || V == "0") {
    Out = false;
    return true;
  }
  return false;
}

bool named(const std::vector<std::string> &List, StringRef Name) {
  return !Name.empty() &&
         any_of(List, [&](const std::string &S) { return S == Name; });
}

// The text gathered on one thread for its client channel.
class ClientPrintStream : public raw_ostream {
public:
  ClientPrintStream() { SetUnbuffered(); }
  ~ClientPrintStream() override = default;
  void send() {
    if (Pending.empty())
      return;
    std::string Text;
    Text.swap(Pending);
    printToClient(Text.c_str());
  }

private:
  void write_impl(const char *Ptr, size_t Size) override {
    Pending.append(Ptr, Size);
    Written += Size;
    // A dump of a large module goes out in pieces of whole lines.
    if (Pending.size() >= (size_t(1) << 20)) {
      size_t End = Pending.rfind('\n');
      if (End != std::string::npos) {
        std::string Text = Pending.substr(0, End + 1);
        Pending.erase(0, End + 1);
        printToClient(Text.c_str());
      }
    }
  }
  uint64_t current_pos() const override { return Written; }

  std::string Pending;
  uint64_t Written = 0;
};

ClientPrintStream &threadStream() {
  thread_local ClientPrintStream S;
  return S;
}

// The members LLVM's managers keep for their own listings.
struct TopLevelAccess : PMTopLevelManager {
  static SmallVectorImpl<PMDataManager *> &managers(PMTopLevelManager &T) {
    return T.*(&TopLevelAccess::PassManagers);
  }
};
struct DataManagerAccess : PMDataManager {
  static SmallVectorImpl<Pass *> &passes(PMDataManager &D) {
    return D.*(&DataManagerAccess::PassVector);
  }
};

// Prints the arguments and the structure of the manager it runs in, as
// LLVM's -debug-pass does; it leaves itself out.
class PassStructurePrinter : public ModulePass {
public:
  static char ID;
  PassStructurePrinter() : ModulePass(ID) {}
  StringRef getPassName() const override { return "Pass structure printer"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
  }
  bool runOnModule(Module &) override {
    PMTopLevelManager &TPM = *getResolver()->getPMDataManager()
                                  .getTopLevelManager();
    raw_ostream &OS = clientPrintStream();
    OS << "Pass Arguments: ";
    for (ImmutablePass *P : TPM.getImmutablePasses())
      printArgument(TPM, P, OS);
    for (PMDataManager *M : TopLevelAccess::managers(TPM))
      printArguments(TPM, *M, OS);
    OS << "\n";
    if (passStructureLevel() >= 2) {
      for (ImmutablePass *P : TPM.getImmutablePasses())
        OS << P->getPassName() << "\n";
      for (PMDataManager *M : TopLevelAccess::managers(TPM))
        printStructure(TPM, *M, 1, OS);
    }
    flushClientPrintStream();
    return false;
  }

private:
  void printArgument(PMTopLevelManager &TPM, Pass *P, raw_ostream &OS) {
    if (P == this)
      return;
    if (const PassInfo *PI = TPM.findAnalysisPassInfo(P->getPassID()))
      if (!PI->isAnalysisGroup())
        OS << " -" << PI->getPassArgument();
  }
  void printArguments(PMTopLevelManager &TPM, PMDataManager &M,
                      raw_ostream &OS) {
    for (Pass *P : DataManagerAccess::passes(M)) {
      if (PMDataManager *Inner = P->getAsPMDataManager())
        printArguments(TPM, *Inner, OS);
      else
        printArgument(TPM, P, OS);
    }
  }
  static StringRef managerName(PMDataManager &M) {
    switch (M.getPassManagerType()) {
    case PMT_ModulePassManager:
      return "ModulePass Manager";
    case PMT_FunctionPassManager:
      return "FunctionPass Manager";
    default:
      return M.getAsPass()->getPassName();
    }
  }
  void printStructure(PMTopLevelManager &TPM, PMDataManager &M,
                      unsigned Offset, raw_ostream &OS) {
    OS.indent(Offset * 2) << managerName(M) << "\n";
    for (Pass *P : DataManagerAccess::passes(M)) {
      if (P == this)
        continue;
      if (PMDataManager *Inner = P->getAsPMDataManager()) {
        printStructure(TPM, *Inner, Offset + 1, OS);
        continue;
      }
      OS.indent((Offset + 1) * 2) << P->getPassName() << "\n";
      SmallVector<Pass *, 12> LastUses;
      TPM.collectLastUses(LastUses, P);
      for (Pass *U : LastUses)
        OS << "--" << std::string((Offset + 1) * 2, ' ') << U->getPassName()
           << "\n";
    }
  }
};

char PassStructurePrinter::ID = 0;

// Managers and adaptors of the new pass manager, and printers: no dumps
// around them, as LLVM's own printing leaves them out.
bool isIgnoredPass(StringRef ClassName) {
  return ClassName.contains("PassManager") ||
         ClassName.contains("PassAdaptor") ||
         ClassName.contains("AnalysisManagerProxy") ||
         ClassName.contains("DevirtSCCRepeatedPass") ||
         ClassName.contains("ModuleInlinerWrapperPass") ||
         ClassName == "VerifierPass" || ClassName == "PrintModulePass" ||
         ClassName == "PrintFunctionPass";
}

// LLVM's name of an IR unit in its banners, and the unit's text.
std::string unitName(const Any &IR) {
  if (any_cast<const Module *>(&IR))
    return "[module]";
  if (const auto *F = any_cast<const Function *>(&IR))
    return (*F)->getName().str();
  if (const auto *L = any_cast<const Loop *>(&IR))
    return "loop %" + (*L)->getHeader()->getName().str() + " in function " +
           (*L)->getHeader()->getParent()->getName().str();
  if (const auto *C = any_cast<const LazyCallGraph::SCC *>(&IR))
    return (*C)->getName();
  return "[unknown]";
}

void printUnit(const Any &IR, raw_ostream &OS) {
  if (const auto *M = any_cast<const Module *>(&IR)) {
    (*M)->print(OS, nullptr);
  } else if (const auto *F = any_cast<const Function *>(&IR)) {
    (*F)->print(OS);
  } else if (const auto *L = any_cast<const Loop *>(&IR)) {
    printLoop(const_cast<Loop &>(**L), OS);
  } else if (const auto *C = any_cast<const LazyCallGraph::SCC *>(&IR)) {
    for (const LazyCallGraph::Node &N : **C)
      N.getFunction().print(OS);
  }
}

void printAround(PassInstrumentationCallbacks &PIC, bool Before,
                 StringRef ClassName, const Any &IR) {
  if (!AnySetting.load() || isIgnoredPass(ClassName))
    return;
  StringRef Name = PIC.getPassNameForClassName(ClassName);
  if (Before ? !shouldPrintBefore(Name) : !shouldPrintAfter(Name))
    return;
  raw_ostream &OS = clientPrintStream();
  OS << "; *** IR Dump " << (Before ? "Before " : "After ") << ClassName
     << " on " << unitName(IR) << " ***\n";
  printUnit(IR, OS);
  OS << "\n";
  flushClientPrintStream();
}

} // namespace

bool isPassPrintOption(StringRef Name) {
  return Name == "print-before" || Name == "print-after" ||
         Name == "print-before-all" || Name == "print-after-all" ||
         Name == "debug-pass";
}

std::string takePassPrintOption(StringRef Name,
                                std::optional<StringRef> Value) {
  std::lock_guard<std::mutex> L(settingsLock());
  Settings &S = settings();
  struct Note {
    Settings &S;
    ~Note() { noteSettings(S); }
  } N{S};
  if (Name == "print-before-all" || Name == "print-after-all") {
    bool On = true;
    if (Value && !parseBool(*Value, On))
      return "the value is not a truth value";
    (Name == "print-before-all" ? S.BeforeAll : S.AfterAll) = On;
    return "";
  }
  if (Name == "print-before" || Name == "print-after") {
    std::vector<std::string> &List =
        Name == "print-before" ? S.Before : S.After;
    if (!Value || Value->empty()) {
      if (!Value)
        return "the option takes the names of passes";
      List.clear();
      return "";
    }
    SmallVector<StringRef, 4> Names;
    Value->split(Names, ',', -1, /*KeepEmpty=*/false);
    for (StringRef N : Names)
      List.push_back(N.str());
    return "";
  }
  if (Name == "debug-pass") {
    StringRef V = Value ? *Value : "";
    if (V == "Disabled")
      S.Structure = 0;
    else if (V == "Arguments")
      S.Structure = 1;
    else if (V == "Structure")
      S.Structure = 2;
    else if (V == "Executions" || V == "Details")
      return "the library does not list the runs of single passes (the "
             "values it takes: Disabled, Arguments, Structure)";
    else
      return "the value is not one of Disabled, Arguments, Structure";
    return "";
  }
  return "the option is not one of the printing options";
}

bool shouldPrintBefore(StringRef PassName) {
  if (!AnySetting.load())
    return false;
  std::lock_guard<std::mutex> L(settingsLock());
  return settings().BeforeAll || named(settings().Before, PassName);
}

bool shouldPrintAfter(StringRef PassName) {
  if (!AnySetting.load())
    return false;
  std::lock_guard<std::mutex> L(settingsLock());
  return settings().AfterAll || named(settings().After, PassName);
}

bool anyPassPrinting() { return AnySetting.load(); }

bool printBeforeAll() {
  std::lock_guard<std::mutex> L(settingsLock());
  return settings().BeforeAll;
}

bool printAfterAll() {
  std::lock_guard<std::mutex> L(settingsLock());
  return settings().AfterAll;
}

unsigned passStructureLevel() {
  std::lock_guard<std::mutex> L(settingsLock());
  return settings().Structure;
}


raw_ostream &clientPrintStream() { return threadStream(); }
void flushClientPrintStream() { threadStream().send(); }

PrintingPassManager::PrintingPassManager() {
  if (passStructureLevel())
    legacy::PassManager::add(new PassStructurePrinter());
}

void PrintingPassManager::add(Pass *P) {
  const PassInfo *PI =
      PassRegistry::getPassRegistry()->getPassInfo(P->getPassID());
  Pass *Before = nullptr, *After = nullptr;
  if (PI && !PI->isAnalysis()) {
    StringRef Arg = PI->getPassArgument();
    std::string Name = P->getPassName().str();
    if (shouldPrintBefore(Arg))
      Before = P->createPrinterPass(clientPrintStream(),
                                    "*** IR Dump Before " + Name + " (" +
                                        Arg.str() + ") ***");
    if (shouldPrintAfter(Arg))
      After = P->createPrinterPass(clientPrintStream(),
                                   "*** IR Dump After " + Name + " (" +
                                       Arg.str() + ") ***");
  }
  // The manager may delete P (an analysis it has already): the printers
  // are made first.
  if (Before)
    legacy::PassManager::add(Before);
  legacy::PassManager::add(P);
  if (After)
    legacy::PassManager::add(After);
}

bool PrintingPassManager::run(Module &M) {
  // Also when a fatal error unwinds through the passes: the text goes to
  // this request's client, not to the thread's next one.
  struct Flush {
    ~Flush() { flushClientPrintStream(); }
  } F;
  return legacy::PassManager::run(M);
}

void registerPassPrinting(PassInstrumentationCallbacks &PIC) {
  PIC.registerBeforeNonSkippedPassCallback(
      [&PIC](StringRef ClassName, Any IR) {
        printAround(PIC, true, ClassName, IR);
      });
  PIC.registerAfterPassCallback(
      [&PIC](StringRef ClassName, Any IR, const PreservedAnalyses &) {
        printAround(PIC, false, ClassName, IR);
      });
}

} // namespace vgpu
