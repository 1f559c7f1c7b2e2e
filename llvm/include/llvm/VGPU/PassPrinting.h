//===- PassPrinting.h - IR dumps and pass structure for the client -*- C++ -*-===//
//
// LLVM writes what its IR-printing options ("print-before", "print-after",
// "print-before-all", "print-after-all") and "debug-pass" ask for to the
// process's standard error stream. The driver's option string hands these
// options here instead of to LLVM, and the library's pass managers print
// what they ask for through the calling thread's client channel: the
// legacy managers through PrintingPassManager, the new ones through the
// callbacks registerPassPrinting installs.
//
// The settings are one per process, as LLVM's options are.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_PASSPRINTING_H
#define LLVM_VGPU_PASSPRINTING_H

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/LegacyPassManager.h"

#include <optional>
#include <string>

namespace llvm {
class Module;
class Pass;
class PassInstrumentationCallbacks;
class raw_ostream;
} // namespace llvm

namespace vgpu {

// Whether Name (without dashes) is one of the options taken here.
bool isPassPrintOption(llvm::StringRef Name);

// Takes "-Name" (no Value) or "-Name=Value" for an option of
// isPassPrintOption whose value LLVM's parser would accept. A list option
// adds its comma-separated names; an empty value clears the list. Returns
// "" when taken, else why it is refused.
std::string takePassPrintOption(llvm::StringRef Name,
                                std::optional<llvm::StringRef> Value);

// The settings as the options left them. A pass is named by its
// registered argument (legacy managers) or its pass name (new ones).
bool shouldPrintBefore(llvm::StringRef PassName);
bool shouldPrintAfter(llvm::StringRef PassName);
// Whether any of the settings asks for printing or the pass structure.
bool anyPassPrinting();
bool printBeforeAll();
bool printAfterAll();
// 0 off, 1 the pass arguments, 2 and the structure of each manager run.
unsigned passStructureLevel();

// A stream whose text goes to the calling thread's client channel: at
// flushClientPrintStream, and on the way whenever much has gathered. Text
// without a channel is dropped.
llvm::raw_ostream &clientPrintStream();
void flushClientPrintStream();

// A legacy manager that places the printers of the settings around the
// passes offered to add() and, with the pass structure asked for, prints
// its arguments and structure when it runs.
class PrintingPassManager : public llvm::legacy::PassManager {
public:
  PrintingPassManager();
  void add(llvm::Pass *P) override;
  bool run(llvm::Module &M);
};

// The IR dumps of the settings around the passes of a new pass manager.
void registerPassPrinting(llvm::PassInstrumentationCallbacks &PIC);

} // namespace vgpu

#endif // LLVM_VGPU_PASSPRINTING_H
