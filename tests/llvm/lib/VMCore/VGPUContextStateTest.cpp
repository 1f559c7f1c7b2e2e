//===- VGPUContextStateTest.cpp - Per-context state beside LLVMContext ---===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

using namespace vgpu;

namespace {

// A context made and destroyed by its owner.
struct OwnedContext {
  llvm::LLVMContext *Ctx = createContext();
  ~OwnedContext() { destroyContext(Ctx); }
  llvm::LLVMContext &operator*() { return *Ctx; }
};

// Waits until every thread of the group has arrived.
class Barrier {
public:
  explicit Barrier(unsigned Count) : Count(Count) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> L(Lock);
    unsigned Gen = Generation;
    if (++Arrived == Count) {
      Arrived = 0;
      ++Generation;
      Done.notify_all();
      return;
    }
    Done.wait(L, [&] { return Gen != Generation; });
  }

private:
  std::mutex Lock;
  std::condition_variable Done;
  unsigned Count, Arrived = 0, Generation = 0;
};

// Deleter calls, in order.
std::vector<std::pair<int *, unsigned>> DeleterLog;
unsigned DeleterTag = 0;
void logDeleter(void *P) {
  DeleterLog.push_back({static_cast<int *>(P), DeleterTag});
}

template <typename Fn> std::string fatalMessage(Fn F) {
  try {
    F();
  } catch (const FatalError &E) {
    return std::string(E.what());
  }
  return "";
}

TEST(VGPUContextState, NoCurrentContextIsAFatalAssertion) {
  // A thread that never set a context.
  std::string Message;
  llvm::LLVMContext *IfSet = reinterpret_cast<llvm::LLVMContext *>(1);
  std::thread([&] {
    IfSet = getGlobalContextIfSet();
    Message = fatalMessage([] { getGlobalContext(); });
  }).join();
  EXPECT_EQ(IfSet, nullptr);
  EXPECT_EQ(Message.rfind("Assertion failed: ", 0), 0u) << Message;
  EXPECT_NE(Message.find(", file llvm/lib/VMCore/LLVMContext, line 47"),
            std::string::npos)
      << Message;
}

TEST(VGPUContextState, CurrentContextIsClearedWhenItIsDestroyed) {
  llvm::LLVMContext *Ctx = createContext();
  setGlobalContext(Ctx);
  EXPECT_EQ(&getGlobalContext(), Ctx);
  EXPECT_EQ(getGlobalContextIfSet(), Ctx);
  destroyContext(Ctx);
  EXPECT_EQ(getGlobalContextIfSet(), nullptr);
  destroyContext(nullptr);

  OwnedContext A, B;
  setGlobalContext(A.Ctx);
  destroyContext(B.Ctx); // not the current one
  B.Ctx = nullptr;
  EXPECT_EQ(getGlobalContextIfSet(), A.Ctx);
  setGlobalContext(nullptr);
  EXPECT_EQ(getGlobalContextIfSet(), nullptr);
}

TEST(VGPUContextState, TripleSetsTheNumberFormats) {
  struct Case {
    const char *Text;
    bool KeepFlush;
    int32_t Rounding;
    bool Flush;
  } Cases[] = {
      {"mk1av1-mobile-win32", false, 3, true},
      {"pelix", false, 3, true},
      {"mk1bv17_64-mobile-win32", false, 3, true},
      {"mk2av1-mobile-win32", false, 0, true},
      {"mk4kv2_64-mobile-win32", false, 0, true},
      {"x86_64-pc-linux-gnu", false, 0, false},
      {"", false, 0, false},
  };
  for (const Case &C : Cases) {
    OwnedContext Ctx;
    setTargetTriple(*Ctx, C.Text, C.KeepFlush);
    EXPECT_EQ(getTargetTriple(*Ctx).str(), C.Text);
    EXPECT_EQ(getDefaultRoundingMode(*Ctx), C.Rounding) << C.Text;
    EXPECT_EQ(getFlushDenormals(*Ctx), C.Flush) << C.Text;
  }

  OwnedContext Ctx;
  EXPECT_TRUE(getTargetTriple(*Ctx).empty());
  EXPECT_FALSE(getTargetTriple(*Ctx).isGPUTarget());
  EXPECT_EQ(getDefaultRoundingMode(*Ctx), 0);
  EXPECT_FALSE(getFlushDenormals(*Ctx));

  // Keeping the flush flag keeps it across a triple of another kind.
  setTargetTriple(*Ctx, "mk1av1-mobile-win32");
  setTargetTriple(*Ctx, "x86_64-pc-linux-gnu", /*KeepFlushDenormals=*/true);
  EXPECT_TRUE(getFlushDenormals(*Ctx));
  EXPECT_EQ(getDefaultRoundingMode(*Ctx), 0);

  // A triple that traps leaves the previous one and its formats in place.
  setTargetTriple(*Ctx, "mk1av1-mobile-win32");
  EXPECT_THROW(setTargetTriple(*Ctx, "vgpu-mobile-win32"), FatalError);
  EXPECT_EQ(getTargetTriple(*Ctx).str(), "mk1av1-mobile-win32");
  EXPECT_EQ(getDefaultRoundingMode(*Ctx), 3);
  EXPECT_TRUE(getFlushDenormals(*Ctx));
}

TEST(VGPUContextState, ThreadsSeeTheirOwnContexts) {
  constexpr unsigned NumThreads = 4;
  const char *Triples[NumThreads] = {
      "mk1av1-mobile-win32", "mk2av1-mobile-win32", "mk4kv2_64-mobile-win32",
      "x86_64-pc-linux-gnu"};
  Barrier Sync(NumThreads);
  std::atomic<unsigned> Failures{0};
  std::vector<std::thread> Threads;
  for (unsigned I = 0; I != NumThreads; ++I) {
    Threads.emplace_back([&, I] {
      llvm::LLVMContext *Ctx = createContext();
      setGlobalContext(Ctx);
      setTargetTriple(getGlobalContext(), Triples[I]);
      setSlot(getGlobalContext(), SlotCompileStats, 100 + I);
      int Owned = int(I);
      setOwnedSlot(getGlobalContext(), OwnedBuiltInCache, &Owned, nullptr);
      Sync.arriveAndWait(); // every thread has set its context up
      for (unsigned Round = 0; Round != 1000; ++Round) {
        llvm::LLVMContext &C = getGlobalContext();
        VGPUTriple Expected(Triples[I]);
        bool OK = &C == Ctx && getTargetTriple(C).str() == Triples[I] &&
                  getDefaultRoundingMode(C) == Expected.getGPURoundingMode() &&
                  getFlushDenormals(C) == Expected.isGPUTarget() &&
                  getSlot(C, SlotCompileStats) == 100 + I &&
                  getOwnedSlot(C, OwnedBuiltInCache) == &Owned;
        if (!OK) {
          ++Failures;
          break;
        }
      }
      Sync.arriveAndWait(); // nobody destroys while others still read
      destroyContext(Ctx);
    });
  }
  for (std::thread &T : Threads)
    T.join();
  EXPECT_EQ(Failures.load(), 0u);
}

TEST(VGPUContextState, OwnedSlotDeleters) {
  int A = 0, B = 0, C = 0, D = 0;
  DeleterLog.clear();
  llvm::LLVMContext *Ctx = createContext();

  // Replacing a value calls the previous deleter once, with that value.
  DeleterTag = 1;
  setOwnedSlot(*Ctx, OwnedAttributeTable, &A, logDeleter);
  setOwnedSlot(*Ctx, OwnedAttributeTable, &B, logDeleter);
  ASSERT_EQ(DeleterLog.size(), 1u);
  EXPECT_EQ(DeleterLog[0].first, &A);
  EXPECT_EQ(getOwnedSlot(*Ctx, OwnedAttributeTable), &B);

  // Storing the value already held frees nothing; null values and null
  // deleters are never called.
  setOwnedSlot(*Ctx, OwnedAttributeTable, &B, logDeleter);
  setOwnedSlot(*Ctx, 1, nullptr, logDeleter);
  setOwnedSlot(*Ctx, 1, &D, nullptr);
  setOwnedSlot(*Ctx, 1, nullptr, logDeleter);
  EXPECT_EQ(DeleterLog.size(), 1u);

  // Destruction calls each remaining deleter once, in index order.
  setOwnedSlot(*Ctx, OwnedBuiltInCache, &C, logDeleter);
  setOwnedSlot(*Ctx, OwnedPassTimers, &D, logDeleter);
  DeleterTag = 2;
  destroyContext(Ctx);
  ASSERT_EQ(DeleterLog.size(), 4u);
  EXPECT_EQ(DeleterLog[1], std::make_pair(&B, 2u));
  EXPECT_EQ(DeleterLog[2], std::make_pair(&D, 2u));
  EXPECT_EQ(DeleterLog[3], std::make_pair(&C, 2u));
}

// What an owned slot frees may still use its context.
llvm::LLVMContext *ContextSeenByDeleter = nullptr;
bool DeleterCouldUseContext = false;
void useContextDeleter(void *) {
  llvm::LLVMContext &Ctx = *ContextSeenByDeleter;
  DeleterCouldUseContext = &llvm::Type::getInt32Ty(Ctx)->getContext() == &Ctx &&
                           getSlot(Ctx, SlotInfoSink) == 7;
}

TEST(VGPUContextState, DeletersRunBeforeTheContextIsDeleted) {
  llvm::LLVMContext *Ctx = createContext();
  static int Value;
  setSlot(*Ctx, SlotInfoSink, 7);
  setOwnedSlot(*Ctx, OwnedDisabledPasses, &Value, useContextDeleter);
  ContextSeenByDeleter = Ctx;
  destroyContext(Ctx);
  EXPECT_TRUE(DeleterCouldUseContext);
}

TEST(VGPUContextState, PlainSlots) {
  OwnedContext Ctx;
  for (unsigned I = 0; I != NumPlainSlots; ++I)
    EXPECT_EQ(getSlot(*Ctx, I), 0u);
  setSlot(*Ctx, SlotAssertionCallback, 0x1234);
  EXPECT_EQ(getSlot(*Ctx, SlotAssertionCallback), 0x1234u);

  int Stats = 0, Nested = 0;
  setSlotPtr(*Ctx, SlotCompileStats, &Stats);
  {
    SlotScope Scope(*Ctx, SlotCompileStats,
                    reinterpret_cast<uintptr_t>(&Nested));
    EXPECT_EQ(getSlotPtr<int>(*Ctx, SlotCompileStats), &Nested);
  }
  EXPECT_EQ(getSlotPtr<int>(*Ctx, SlotCompileStats), &Stats);

  // Slots are per context.
  OwnedContext Other;
  EXPECT_EQ(getSlot(*Other, SlotCompileStats), 0u);

  EXPECT_THROW(getSlot(*Ctx, NumPlainSlots), FatalError);
  EXPECT_THROW(setSlot(*Ctx, NumPlainSlots, 1), FatalError);
  EXPECT_THROW(getOwnedSlot(*Ctx, NumOwnedSlots), FatalError);
  EXPECT_THROW(setOwnedSlot(*Ctx, NumOwnedSlots, nullptr, nullptr), FatalError);
}

TEST(VGPUContextState, MachineCodeMaps) {
  OwnedContext Ctx;
  llvm::Module M("m", *Ctx);
  llvm::Module M2("m2", *Ctx);
  auto *FTy = llvm::FunctionType::get(llvm::Type::getVoidTy(*Ctx), false);
  llvm::Function *F =
      llvm::Function::Create(FTy, llvm::GlobalValue::ExternalLinkage, "f", M);
  llvm::Function *G =
      llvm::Function::Create(FTy, llvm::GlobalValue::ExternalLinkage, "g", M);
  int MFObject = 0, MMObject = 0;
  auto *MF = reinterpret_cast<llvm::MachineFunction *>(&MFObject);
  auto *MM = reinterpret_cast<llvm::MachineModule *>(&MMObject);

  // A lookup of a missing key records a null entry.
  EXPECT_FALSE(hasMachineFunction(*Ctx, F));
  EXPECT_EQ(getMachineFunction(*Ctx, F), nullptr);
  EXPECT_TRUE(hasMachineFunction(*Ctx, F));
  EXPECT_FALSE(hasMachineFunction(*Ctx, G));

  setMachineFunction(*Ctx, G, MF);
  EXPECT_EQ(getMachineFunction(*Ctx, G), MF);
  setMachineFunction(*Ctx, G, nullptr); // overwrite
  EXPECT_EQ(getMachineFunction(*Ctx, G), nullptr);
  EXPECT_TRUE(hasMachineFunction(*Ctx, G));
  eraseMachineFunction(*Ctx, G);
  EXPECT_FALSE(hasMachineFunction(*Ctx, G));
  eraseMachineFunction(*Ctx, G); // absent: nothing happens

  EXPECT_EQ(getMachineModule(*Ctx, &M), nullptr);
  EXPECT_TRUE(hasMachineModule(*Ctx, &M));
  setMachineModule(*Ctx, &M2, MM);
  EXPECT_EQ(getMachineModule(*Ctx, &M2), MM);
  eraseMachineModule(*Ctx, &M2);
  EXPECT_FALSE(hasMachineModule(*Ctx, &M2));
  EXPECT_TRUE(hasMachineModule(*Ctx, &M));

  // The maps are per context.
  OwnedContext Other;
  EXPECT_FALSE(hasMachineFunction(*Other, F));
}

// Contexts made outside createContext, such as opt's when it loads our
// plugin, get a state on first use.
TEST(VGPUContextState, ForeignContexts) {
  int Value = 0;
  DeleterLog.clear();
  DeleterTag = 3;
  {
    llvm::LLVMContext Ctx;
    EXPECT_EQ(getSlot(Ctx, SlotPassTiming), 0u);
    setSlot(Ctx, SlotPassTiming, 9);
    setTargetTriple(Ctx, "mk1av1-mobile-win32");
    setOwnedSlot(Ctx, OwnedPassTimers, &Value, logDeleter);
    EXPECT_EQ(getSlot(Ctx, SlotPassTiming), 9u);
    EXPECT_EQ(getDefaultRoundingMode(Ctx), 3);
    releaseForeignContextState(&Ctx);
    ASSERT_EQ(DeleterLog.size(), 1u);
    EXPECT_EQ(DeleterLog[0], std::make_pair(&Value, 3u));
    // A use after the release starts from a fresh state.
    EXPECT_EQ(getSlot(Ctx, SlotPassTiming), 0u);
    EXPECT_FALSE(getTargetTriple(Ctx).isGPUTarget());
    releaseForeignContextState(&Ctx);
  }
  EXPECT_EQ(DeleterLog.size(), 1u);
}

// The kind numbers are those each context gave the names: a foreign context
// that registered another kind first numbers them differently.
TEST(VGPUContextState, InstructionKindNumbersAreTheContextsOwn) {
  llvm::LLVMContext *Made = createContext();
  llvm::LLVMContext Foreign;
  Foreign.getMDKindID("a.kind.of.its.own");
  for (unsigned I = 0; I != std::size(contract::InstructionMetadataKinds); ++I) {
    const char *Name = contract::InstructionMetadataKinds[I];
    EXPECT_EQ(getInstructionKindID(*Made, I), Made->getMDKindID(Name)) << Name;
    EXPECT_EQ(getInstructionKindID(Foreign, I), Foreign.getMDKindID(Name))
        << Name;
    EXPECT_NE(getInstructionKindID(Foreign, I), getInstructionKindID(*Made, I))
        << Name;
  }
  releaseForeignContextState(&Foreign);
  destroyContext(Made);
}

// A context made where a destroyed one lived must not inherit its state.
TEST(VGPUContextState, ReusedAddressesGetAFreshState) {
  for (unsigned I = 0; I != 20; ++I) {
    llvm::LLVMContext *Ctx = createContext();
    EXPECT_EQ(getSlot(*Ctx, SlotIRPassSettings), 0u);
    EXPECT_TRUE(getTargetTriple(*Ctx).empty());
    setSlot(*Ctx, SlotIRPassSettings, 1 + I);
    setTargetTriple(*Ctx, "mk3av1-mobile-win32");
    destroyContext(Ctx);
  }
}

// Another thread's earlier lookups must not survive the release of a state,
// even when a new context then lives at the very same address.
TEST(VGPUContextState, ReleasedStatesAreForgottenByEveryThread) {
  alignas(llvm::LLVMContext) unsigned char Storage[sizeof(llvm::LLVMContext)];
  auto *Ctx = new (Storage) llvm::LLVMContext;
  setSlot(*Ctx, SlotPassTiming, 5);
  Barrier Sync(2);
  uintptr_t Before = 0, After = 0;
  std::thread Reader([&] {
    Before = getSlot(*Ctx, SlotPassTiming);
    Sync.arriveAndWait(); // the main thread replaces the context
    Sync.arriveAndWait();
    After = getSlot(*Ctx, SlotPassTiming);
  });
  Sync.arriveAndWait();
  releaseForeignContextState(Ctx);
  Ctx->~LLVMContext();
  Ctx = new (Storage) llvm::LLVMContext;
  Sync.arriveAndWait();
  Reader.join();
  EXPECT_EQ(Before, 5u);
  EXPECT_EQ(After, 0u);
  releaseForeignContextState(Ctx);
  Ctx->~LLVMContext();
}

} // namespace
