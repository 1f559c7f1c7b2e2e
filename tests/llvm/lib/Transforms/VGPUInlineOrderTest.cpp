//===- VGPUInlineOrderTest.cpp - The inliner's queue against LLVM's -------===//
#include "llvm/VGPU/VGPUInlineOrder.h"
#include "llvm/VGPU/InstructionCount.h"

#include "AnalysisManagersTestSupport.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace llvm;

namespace {

using Entry = std::pair<CallBase *, int>;

// Callees of one, two (three of them: ties), three and six instructions;
// main calls them and g in a mixed order, g and late call some of them too.
// A pseudo probe, as a debug intrinsic, is no instruction of the size.
const char *IR = R"(
declare void @llvm.pseudoprobe(i64, i64, i32, i64)
define i32 @one(i32 %x) {
  ret i32 %x
}
define i32 @two.a(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}
define i32 @two.b(i32 %x) {
  %y = add i32 %x, 2
  call void @llvm.pseudoprobe(i64 1, i64 1, i32 0, i64 -1)
  ret i32 %y
}
define i32 @two.c(i32 %x) {
  %y = add i32 %x, 3
  ret i32 %y
}
define i32 @three(i32 %x) {
  %y = add i32 %x, 4
  %z = mul i32 %y, 5
  ret i32 %z
}
define i32 @six(i32 %x) {
  %a = add i32 %x, 1
  %b = add i32 %a, 2
  %c = add i32 %b, 3
  %d = add i32 %c, 4
  %e = add i32 %d, 5
  ret i32 %e
}
define i32 @g(i32 %x) {
  %a = call i32 @two.b(i32 %x)
  %b = call i32 @two.c(i32 %a)
  %c = call i32 @two.a(i32 %b)
  %d = call i32 @one(i32 %c)
  ret i32 %d
}
define i32 @late(i32 %x) {
  %a = call i32 @two.c(i32 %x)
  %b = call i32 @two.a(i32 %a)
  %c = call i32 @three(i32 %b)
  ret i32 %c
}
define i32 @main(i32 %x) {
  %a0 = call i32 @two.a(i32 %x)
  %a1 = call i32 @three(i32 %a0)
  %a2 = call i32 @two.b(i32 %a1)
  %a3 = call i32 @two.c(i32 %a2)
  %a4 = call i32 @two.b(i32 %a3)
  %a5 = call i32 @one(i32 %a4)
  %a6 = call i32 @two.a(i32 %a5)
  %a7 = call i32 @two.c(i32 %a6)
  %a8 = call i32 @two.c(i32 %a7)
  %a9 = call i32 @three(i32 %a8)
  %b0 = call i32 @two.b(i32 %a9)
  %b1 = call i32 @g(i32 %b0)
  %b2 = call i32 @two.a(i32 %b1)
  %b3 = call i32 @two.b(i32 %b2)
  %b4 = call i32 @one(i32 %b3)
  %b5 = call i32 @two.c(i32 %b4)
  %b6 = call i32 @two.a(i32 %b5)
  %b7 = call i32 @six(i32 %b6)
  %b8 = call i32 @six(i32 %b7)
  ret i32 %b8
}
)";

std::vector<CallBase *> callsIn(Function &F) {
  std::vector<CallBase *> Calls;
  for (Instruction &I : instructions(F))
    if (auto *CB = dyn_cast<CallBase>(&I))
      Calls.push_back(CB);
  return Calls;
}

// Makes F one instruction longer.
void grow(Function &F) {
  Instruction &First = F.getEntryBlock().front();
  First.clone()->insertAfter(&First);
}

// The queue takes the sites in LLVM's own order, ties and the re-queueing
// of grown callees included: the inliner's result depends on that order.
// As the inliner does, only the function of the site taken last changes.
TEST(VGPUInlineOrder, PopsTheSitesInLLVMsOrder) {
  LLVMContext Ctx;
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(IR, Err, Ctx);
  ASSERT_TRUE(M) << Err.getMessage().str();
  vgpu_test::AnalysisManagers AM;
  InlineParams Params = getInlineParams();
  auto Ours = vgpu::createSizeInlineOrder();
  auto Theirs = getDefaultInlineOrder(AM.FAM, Params, AM.MAM, *M);

  int History = 0;
  auto push = [&](Function &F) {
    for (CallBase *CB : callsIn(F)) {
      Ours->push({CB, History});
      Theirs->push({CB, History});
      ++History;
    }
  };
  std::vector<Entry> Got, Want;
  auto pop = [&](unsigned N) {
    for (unsigned I = 0; I < N && Theirs->size(); ++I) {
      ASSERT_EQ(Ours->size(), Theirs->size());
      Got.push_back(Ours->pop());
      Want.push_back(Theirs->pop());
    }
  };
  Function *G = M->getFunction("g");
  // Takes sites up to the next one in g, which then changes as inlining
  // into it changes it.
  auto popIntoG = [&](function_ref<void()> Change) {
    while (Theirs->size()) {
      pop(1);
      if (Want.back().first->getCaller() == G)
        return Change();
    }
    FAIL() << "no site of g left";
  };

  push(*M->getFunction("main"));
  push(*G);
  pop(3);
  // Calls queued after some were taken, as the inliner queues the sites it
  // cloned.
  push(*M->getFunction("late"));
  pop(2);
  // The calls of a dead callee leave the queue. The question is put once
  // per caller: late's sites go, main's and g's stay, though they lie mixed
  // in the heap.
  Function *Late = M->getFunction("late");
  auto InLate = [&](Entry E) { return E.first->getCaller() == Late; };
  size_t Before = Ours->size();
  Ours->erase_if(InLate);
  Theirs->erase_if(InLate);
  ASSERT_EQ(Ours->size(), Theirs->size());
  EXPECT_LT(Ours->size(), Before);
  // g grows past the six-instruction callee: main's call of g is queued
  // again at its new size when it comes to the front. Then it shrinks back
  // to six and keeps its place.
  popIntoG([&] {
    grow(*G);
    grow(*G);
  });
  popIntoG(
      [&] { G->getEntryBlock().front().getNextNode()->eraseFromParent(); });
  // Nothing left to erase still rebuilds the heap.
  auto None = [](Entry) { return false; };
  Ours->erase_if(None);
  Theirs->erase_if(None);
  pop(100);

  EXPECT_EQ(Ours->size(), 0u);
  EXPECT_EQ(Theirs->size(), 0u);
  EXPECT_EQ(Got.size(), 23u);
  ASSERT_EQ(Got.size(), Want.size());
  for (size_t I = 0; I < Got.size(); ++I) {
    EXPECT_EQ(Got[I].first, Want[I].first) << "site " << I;
    EXPECT_EQ(Got[I].second, Want[I].second) << "site " << I;
  }
}

// A debug value and a pseudo probe are left out of the count, a call to
// another function is not; blocks add up.
TEST(InstructionCount, AgreesWithLLVMsCount) {
  const char *Text = R"(
declare void @llvm.pseudoprobe(i64, i64, i32, i64)
declare void @llvm.dbg.value(metadata, metadata, metadata)
declare i32 @ext(i32)
define i32 @f(i32 %x) !dbg !4 {
entry:
  call void @llvm.dbg.value(metadata i32 %x, metadata !6, metadata !DIExpression()), !dbg !8
  %y = call i32 @ext(i32 %x)
  call void @llvm.pseudoprobe(i64 1, i64 1, i32 0, i64 -1)
  br label %next
next:
  call void @llvm.dbg.value(metadata i32 %y, metadata !6, metadata !DIExpression()), !dbg !8
  ret i32 %y
}
define i32 @empty.blocks(i32 %x) {
a:
  br label %b
b:
  ret i32 %x
}
!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!3}
!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, emissionKind: FullDebug)
!1 = !DIFile(filename: "a.c", directory: "/")
!2 = !DISubroutineType(types: !{})
!3 = !{i32 2, !"Debug Info Version", i32 3}
!4 = distinct !DISubprogram(name: "f", scope: !1, file: !1, type: !2, unit: !0, spFlags: DISPFlagDefinition)
!5 = !DIBasicType(name: "int", size: 32, encoding: DW_ATE_signed)
!6 = !DILocalVariable(name: "x", scope: !4, file: !1, type: !5)
!8 = !DILocation(line: 1, scope: !4)
)";
  LLVMContext Ctx;
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Err, Ctx);
  ASSERT_TRUE(M) << Err.getMessage().str();
  // The debug values stay calls here, so the filter has them to skip.
  M->convertFromNewDbgValues();
  unsigned DebugCalls = 0;
  for (Instruction &I : instructions(*M->getFunction("f")))
    DebugCalls += isa<DbgInfoIntrinsic>(I);
  ASSERT_EQ(DebugCalls, 2u);
  struct Case {
    const char *Name;
    unsigned Count;
  } Cases[] = {{"f", 3}, {"empty.blocks", 2}, {"ext", 0}};
  for (const Case &C : Cases) {
    const Function &F = *M->getFunction(C.Name);
    EXPECT_EQ(vgpu::instructionCount(F), C.Count) << C.Name;
    EXPECT_EQ(vgpu::instructionCount(F), F.getInstructionCount()) << C.Name;
  }
}

} // namespace
