//===- PassDisabling.cpp - Turning passes off by name ---------------------===//
//
// The "turn-off" option, the per-context map built from it, and the two ways
// passes reach the map: the legacy manager's add() and the new pass manager's
// should-run callback.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "IRUnitContext.h"
#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/ADT/StringMap.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/PassInstrumentation.h"
#include "llvm/Pass.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"

#include <map>
#include <memory>
#include <sstream>
#include <utility>

using namespace llvm;

namespace vgpu {

namespace {
// Registers "turn-off" unless the process already has an option of that name
// (a second registration aborts at load); then that option is read instead.
class TurnOffOption {
public:
  TurnOffOption() {
    StringMap<cl::Option *> &Options = cl::getRegisteredOptions();
    auto It = Options.find("turn-off");
    if (It != Options.end()) {
      Bound = dynamic_cast<cl::list<std::string> *>(It->second);
      return;
    }
    Owned = std::make_unique<cl::list<std::string>>(
        "turn-off", cl::desc("A list of OPTs to be disabled"),
        cl::value_desc("list"), cl::ZeroOrMore, cl::CommaSeparated);
    Bound = Owned.get();
  }

  std::vector<std::string> values() const {
    if (!Bound)
      return {};
    return std::vector<std::string>(Bound->begin(), Bound->end());
  }

private:
  std::unique_ptr<cl::list<std::string>> Owned;
  cl::list<std::string> *Bound = nullptr;
};

TurnOffOption TheTurnOffOption;
} // namespace

TurnOffMap buildTurnOffMap(ArrayRef<std::string> Entries) {
  TurnOffMap Map;
  for (const std::string &Entry : Entries) {
    size_t Colon = Entry.find(':');
    if (Colon != std::string::npos && Colon + 1 == Entry.size())
      break;
    bool HasNumber = Colon != std::string::npos;
    std::string Arg = HasNumber ? Entry.substr(0, Colon) : Entry;
    uint32_t Number = 0;
    if (HasNumber) {
      // Stream extraction: no leading digits reads 0, out of range (a
      // negative number included) reads the largest value.
      unsigned Value = 0;
      std::istringstream(Entry.substr(Colon + 1)) >> Value;
      Number = Value;
    }
    auto [It, Inserted] = Map.try_emplace(Arg);
    TurnOffRecord &Rec = It->second;
    if (HasNumber && !Rec.All) {
      Rec.Occurrences.insert(Number);
    } else {
      Rec.All = true;
      Rec.Occurrences.clear();
    }
  }
  return Map;
}

TurnOffMap buildTurnOffMap() {
  return buildTurnOffMap(TheTurnOffOption.values());
}

static void deleteTurnOffMap(void *P) { delete static_cast<TurnOffMap *>(P); }

TurnOffMap &getTurnOffMap(LLVMContext &Ctx) {
  auto *Map = static_cast<TurnOffMap *>(getOwnedSlot(Ctx, OwnedDisabledPasses));
  if (!Map) {
    Map = new TurnOffMap(buildTurnOffMap());
    setOwnedSlot(Ctx, OwnedDisabledPasses, Map, deleteTurnOffMap);
  }
  return *Map;
}

void setTurnOffMap(LLVMContext &Ctx, TurnOffMap Map) {
  setOwnedSlot(Ctx, OwnedDisabledPasses, new TurnOffMap(std::move(Map)),
               deleteTurnOffMap);
}

// Whether occurrence N of Rec is off.
static bool isOccurrenceOff(const TurnOffRecord &Rec, uint32_t N) {
  return Rec.All || Rec.Occurrences.count(N);
}

bool isPassTurnedOff(LLVMContext &Ctx, StringRef PassArg) {
  if (PassArg.empty())
    return false;
  TurnOffMap &Map = getTurnOffMap(Ctx);
  auto It = Map.find(PassArg.str());
  if (It == Map.end())
    return false;
  uint32_t N = It->second.Count++;
  return isOccurrenceOff(It->second, N);
}

bool isPassTurnedOff(LLVMContext &Ctx, const Pass *P) {
  const PassInfo *PI =
      PassRegistry::getPassRegistry()->getPassInfo(P->getPassID());
  if (!PI)
    return false;
  return isPassTurnedOff(Ctx, PI->getPassArgument());
}

namespace {
// Occurrence numbering for one set of callbacks. Within a pipeline run a
// pass instance meets each IR unit once, in pipeline order, so the n-th
// offer of a pass on one unit is its n-th pipeline position. Numbers start
// at the context's count when this set first meets the pass, so that
// pipelines of later requests continue the count.
class NewPMTurnOff {
public:
  explicit NewPMTurnOff(PassInstrumentationCallbacks &PIC) : PIC(PIC) {}

  bool shouldRun(StringRef ClassName, const Any &IR) {
    IRUnitInfo Unit = getIRUnitInfo(IR);
    if (!Unit.Ctx)
      return true;
    TurnOffMap &Map = getTurnOffMap(*Unit.Ctx);
    // Nothing is turned off: the pass names (a table of every pass, built
    // at the first lookup) are not needed.
    if (Map.empty())
      return true;
    StringRef Arg = PIC.getPassNameForClassName(ClassName);
    if (Arg.empty())
      return true;
    auto It = Map.find(Arg.str());
    if (It == Map.end())
      return true;
    TurnOffRecord &Rec = It->second;
    auto [BaseIt, NewArg] = Base.try_emplace(Arg, Rec.Count);
    uint32_t N = BaseIt->second + Offers[{Arg.str(), Unit.Key}]++;
    if (Rec.Count < N + 1)
      Rec.Count = N + 1;
    return !isOccurrenceOff(Rec, N);
  }

  void restart() {
    Base.clear();
    Offers.clear();
  }

private:
  PassInstrumentationCallbacks &PIC;
  StringMap<uint32_t> Base;
  std::map<std::pair<std::string, const void *>, uint32_t> Offers;
};
} // namespace

std::function<void()>
registerPassDisabling(PassInstrumentationCallbacks &PIC) {
  auto State = std::make_shared<NewPMTurnOff>(PIC);
  PIC.registerShouldRunOptionalPassCallback(
      [State](StringRef ClassName, Any IR) {
        return State->shouldRun(ClassName, IR);
      });
  return [State] { State->restart(); };
}

} // namespace vgpu
