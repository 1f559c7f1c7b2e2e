//===- PassDisabling.h - Turning passes off by name -------------*- C++ -*-===//
//
// The "turn-off" option names passes by their registered argument: "licm"
// turns off every occurrence, "licm:1" only the second one (occurrences count
// from 0). The map built from the option lives in the context's state, built
// at its first query, so occurrence counts run across every pass manager of
// one context.
//
// Legacy managers count a pass when it is offered to add(). The new pass
// manager has no hook at add time; it asks before each run, so there an
// occurrence is a pipeline position: the n-th time a pass is about to run on
// one IR unit (module, function, loop, SCC) within one set of registered
// callbacks. Passes the new pass manager marks as required never ask and
// cannot be turned off.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_PASSDISABLING_H
#define LLVM_VGPU_PASSDISABLING_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace llvm {
class LLVMContext;
class Pass;
class PassInstrumentationCallbacks;
} // namespace llvm

namespace vgpu {

struct TurnOffRecord {
  uint32_t Count = 0;             // occurrences offered so far in this context
  bool All = false;               // every occurrence is off
  std::set<uint32_t> Occurrences; // occurrences that are off
};
using TurnOffMap = std::map<std::string, TurnOffRecord>;

// Builds the map from Entries; an entry that ends in ":" ends the list.
TurnOffMap buildTurnOffMap(llvm::ArrayRef<std::string> Entries);
// Builds the map from the current values of "turn-off".
TurnOffMap buildTurnOffMap();

// The context's map, built from "turn-off" at the first call.
TurnOffMap &getTurnOffMap(llvm::LLVMContext &Ctx);
// Replaces the context's map (tests and drivers that build it themselves).
void setTurnOffMap(llvm::LLVMContext &Ctx, TurnOffMap Map);

// Counts one occurrence of the pass with argument PassArg and says whether it
// is turned off. Arguments the map does not name count nothing.
bool isPassTurnedOff(llvm::LLVMContext &Ctx, llvm::StringRef PassArg);
// The same for a legacy pass, by its registered argument; a pass without
// registered information or argument is never turned off.
bool isPassTurnedOff(llvm::LLVMContext &Ctx, const llvm::Pass *P);

// Makes optional new-pass-manager passes ask the context's map before each
// run. The pass arguments come from the class names PassBuilder recorded in
// PIC, so PIC must be the one handed to the PassBuilder. The returned call
// starts the numbering afresh, for callbacks kept across pipeline runs.
std::function<void()>
registerPassDisabling(llvm::PassInstrumentationCallbacks &PIC);

} // namespace vgpu

#endif // LLVM_VGPU_PASSDISABLING_H
