//===- PassTiming.cpp - Per-context pass timers by name -------------------===//
//
// The timers of a context live in owned slot 3. They are cleared before they
// are deleted: LLVM prints a report to stderr when the last started timer of
// a group goes away, and ours is written only on request.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "IRUnitContext.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/PassInstrumentation.h"
#include "llvm/Pass.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/Timer.h"
#include "llvm/Support/raw_ostream.h"

#include <cctype>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace vgpu {

namespace {
struct PassTimers {
  TimerGroup Group{PassTimerGroupName, PassTimerGroupName};
  StringMap<std::unique_ptr<Timer>> Timers;

  ~PassTimers() {
    for (auto &Entry : Timers)
      Entry.second->clear();
    Timers.clear();
  }
};

void deletePassTimers(void *P) { delete static_cast<PassTimers *>(P); }

PassTimers &getPassTimers(LLVMContext &Ctx) {
  auto *T = static_cast<PassTimers *>(getOwnedSlot(Ctx, OwnedPassTimers));
  if (!T) {
    T = new PassTimers();
    setOwnedSlot(Ctx, OwnedPassTimers, T, deletePassTimers);
  }
  return *T;
}

Timer *lookupTimer(LLVMContext &Ctx, StringRef Name) {
  PassTimers &T = getPassTimers(Ctx);
  std::unique_ptr<Timer> &Slot = T.Timers[Name];
  if (!Slot)
    Slot = std::make_unique<Timer>(Name, Name, T.Group);
  return Slot.get();
}

std::string reportName(StringRef Name) {
  std::string Out = Name.str();
  for (char &C : Out)
    if (std::isspace(static_cast<unsigned char>(C)) || C == ',')
      C = '_';
  return Out;
}
} // namespace

bool isPassTimingEnabled(LLVMContext &Ctx) {
  if (TimePassesIsEnabled)
    return true;
  const auto *Switch = getSlotPtr<const unsigned char>(Ctx, SlotPassTiming);
  return Switch && *Switch;
}

Timer *getPassTimerByName(LLVMContext &Ctx, StringRef Name) {
  if (!isPassTimingEnabled(Ctx))
    return nullptr;
  return lookupTimer(Ctx, Name);
}

Timer *getPassTimerByName(StringRef Name) {
  LLVMContext *Ctx = getGlobalContextIfSet();
  return Ctx ? getPassTimerByName(*Ctx, Name) : nullptr;
}

Timer *getPassTimer(LLVMContext &Ctx, Pass *P) {
  if (!isPassTimingEnabled(Ctx))
    return nullptr;
  getPassTimers(Ctx);
  if (P->getAsPMDataManager())
    return nullptr;
  return lookupTimer(Ctx, P->getPassName());
}

namespace {
TimeRecord currentTotal(Timer &Tm) {
  if (Tm.isRunning()) {
    // Fold the running interval into the total and keep the timer going.
    Tm.stopTimer();
    Tm.startTimer();
  }
  return Tm.getTotalTime();
}

bool sameTime(const TimeRecord &A, const TimeRecord &B) {
  return A.getWallTime() == B.getWallTime() &&
         A.getUserTime() == B.getUserTime() &&
         A.getSystemTime() == B.getSystemTime() &&
         A.getMemUsed() == B.getMemUsed();
}
} // namespace

PassTimeSnapshot snapshotPassTimes(LLVMContext &Ctx) {
  PassTimeSnapshot Out;
  if (auto *T = static_cast<PassTimers *>(getOwnedSlot(Ctx, OwnedPassTimers)))
    for (auto &Entry : T->Timers)
      Out[Entry.first()] = currentTotal(*Entry.second);
  return Out;
}

void writePassTimingReport(LLVMContext &Ctx, SmallVectorImpl<char> &Out,
                           const PassTimeSnapshot *Since) {
  auto *T = static_cast<PassTimers *>(getOwnedSlot(Ctx, OwnedPassTimers));
  if (!T)
    return;
  raw_svector_ostream OS(Out);
  for (auto &Entry : T->Timers) {
    Timer &Tm = *Entry.second;
    TimeRecord Time = currentTotal(Tm);
    if (Since) {
      auto It = Since->find(Entry.first());
      if (It != Since->end()) {
        if (sameTime(Time, It->second))
          continue;
        Time -= It->second;
      }
    }
    std::string Name = reportName(Tm.getName());
    OS << ",timer!wall_time!" << Name << ','
       << format("%.4f", Time.getWallTime() * 1000.0);
    if (ssize_t Mem = Time.getMemUsed())
      OS << ",timer!memory_used!" << Name << ',' << int64_t(Mem);
  }
}

void writePassTimingReport(SmallVectorImpl<char> &Out) {
  if (LLVMContext *Ctx = getGlobalContextIfSet())
    writePassTimingReport(*Ctx, Out);
}

namespace {
bool isPassContainer(StringRef ClassName) {
  return ClassName.contains("PassManager") ||
         ClassName.contains("PassAdaptor") ||
         ClassName.contains("AnalysisManagerProxy") ||
         ClassName.contains("ModuleInlinerWrapperPass") ||
         ClassName.contains("DevirtSCCRepeatedPass");
}

// Nesting of the passes being timed through one set of callbacks; null
// entries are passes that were not timed.
class NewPMTiming {
public:
  void before(StringRef ClassName, const Any &IR) {
    if (isContainer(ClassName))
      return;
    Timer *T = nullptr;
    IRUnitInfo Unit = getIRUnitInfo(IR);
    if (Unit.Ctx)
      T = getPassTimerByName(*Unit.Ctx, ClassName);
    if (!Stack.empty() && Stack.back() && Stack.back()->isRunning())
      Stack.back()->stopTimer();
    Stack.push_back(T);
    if (T && !T->isRunning())
      T->startTimer();
  }

  void after(StringRef ClassName) {
    if (isContainer(ClassName) || Stack.empty())
      return;
    if (Timer *T = Stack.back(); T && T->isRunning())
      T->stopTimer();
    Stack.pop_back();
    if (!Stack.empty() && Stack.back() && !Stack.back()->isRunning())
      Stack.back()->startTimer();
  }

private:
  // Answered once per class name: the names are long and every pass run
  // asks twice. A pass's name is static text, so its address finds the
  // answer without hashing the text; the text is compared to be sure. The
  // answers serve every set of callbacks of the thread (a request's
  // managers get a set of their own).
  static bool isContainer(StringRef ClassName) {
    thread_local DenseMap<const char *, KnownName> Containers;
    KnownName &K = Containers[ClassName.data()];
    if (!K.Known || K.Name != ClassName) {
      K.Name = ClassName.str();
      K.Container = isPassContainer(ClassName);
      K.Known = true;
    }
    return K.Container;
  }

  struct KnownName {
    std::string Name;
    bool Container = false;
    bool Known = false;
  };
  std::vector<Timer *> Stack;
};
} // namespace

void registerPassTiming(PassInstrumentationCallbacks &PIC) {
  auto State = std::make_shared<NewPMTiming>();
  PIC.registerBeforeNonSkippedPassCallback(
      [State](StringRef ClassName, Any IR) { State->before(ClassName, IR); });
  PIC.registerAfterPassCallback(
      [State](StringRef ClassName, Any, const PreservedAnalyses &) {
        State->after(ClassName);
      });
  PIC.registerAfterPassInvalidatedCallback(
      [State](StringRef ClassName, const PreservedAnalyses &) {
        State->after(ClassName);
      });
}

} // namespace vgpu
