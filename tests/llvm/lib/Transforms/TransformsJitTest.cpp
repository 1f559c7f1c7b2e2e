// The GPU mid-level passes on the host: each function runs before and after
// a pass, and both must compute the same results.
#include "llvm/VGPU/VGPUCommon.h"

#include "AnalysisManagersTestSupport.h"
#include "JitHarness.h"
#include "SmallStackThread.h"

#include "llvm/VGPU/VGPUADCE.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUGVN.h"
#include "llvm/VGPU/VGPULoopPasses.h"
#include "llvm/VGPU/VGPULoopUnroll.h"
#include "llvm/VGPU/VGPUMemCpyOpt.h"
#include "llvm/VGPU/VGPUArrayToVector.h"
#include "llvm/VGPU/VGPUPromote.h"

#include "llvm/Analysis/MemorySSA.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Scalar/LoopPassManager.h"
#include "llvm/Transforms/Scalar/SROA.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/Mem2Reg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

using namespace llvm;
using namespace vglc_test;

namespace {

// Runs IR functions in a JIT before and after GPU passes and compares return values and written
// memory. prepare parses the text, clones it, runs the passes on the clone and verifies it;
// kernels then compiles the same-named function from both modules, with a harness for each side.
// Tests also check instruction counts, block counts or value names in the transformed module,
// because a pass that did nothing would give equal results too. GPU intrinsics met during a run
// are first bound to host handlers. A few tests skip execution and look at names, cached analyses
// or printed IR instead.
class PassJit : public ::testing::Test {
protected:
  PassJit() : Ctx(vgpu::createContext()) {
    vgpu::setTargetTriple(*Ctx, "mk3av1-mobile-win32");
  }
  // Both modules live in the context, so they are released before it. The members' own destructors
  // would run after this body, which is too late.
  ~PassJit() override {
    Before.reset();
    After.reset();
    vgpu::destroyContext(Ctx);
  }

  // Parses Text into Before and a copy that Add's passes transform.
  void prepare(const char *Text, std::function<void(ModulePassManager &)> Add) {
    // An ASSERT in here leaves this helper, not the test that called it. Callers therefore check
    // HasFatalFailure before they touch After.
    SMDiagnostic Err;
    Before = parseAssemblyString(Text, Err, *Ctx);
    ASSERT_TRUE(Before) << Err.getMessage().str();
    // The clone is made before any pass runs, so Before stays as parsed, and functions keep their
    // names, which is how the two sides are paired later.
    After = CloneModule(*Before);
    vgpu_test::AnalysisManagers AM;
    ModulePassManager MPM;
    Add(MPM);
    MPM.run(*After, AM.MAM);
    std::string Msg;
    raw_string_ostream OS(Msg);
    // verifyModule returns true for a broken module and writes the reason to the stream.
    ASSERT_FALSE(verifyModule(*After, &OS)) << Msg;
  }

  // The returned value of function Name, before and after.
  std::pair<JitKernel, JitKernel> kernels(JitHarness &B, JitHarness &A,
                                          StringRef Name) {
    // Takes the first return in block order, so tested functions have one return. A void function
    // gives null.
    auto Ret = [](Function &F) -> const Value * {
      for (BasicBlock &BB : F)
        if (auto *R = dyn_cast<ReturnInst>(BB.getTerminator()))
          return R->getReturnValue();
      return nullptr;
    };
    Function &FB = *Before->getFunction(Name), &FA = *After->getFunction(Name);
    // A void function leaves its list empty; such tests compare the buffers that the kernels wrote
    // instead of a result.
    std::vector<const Value *> RB, RA;
    if (const Value *V = Ret(FB))
      RB.push_back(V);
    if (const Value *V = Ret(FA))
      RA.push_back(V);
    // The order is before, then after, as the tests unpack it.
    return {B.compile(FB, RB), A.compile(FA, RA)};
  }

  // Counts in the transformed module. Expected numbers in the tests are therefore what the pass
  // left behind, not what the text contains.
  size_t count(StringRef Function, unsigned Opcode) const {
    size_t N = 0;
    for (BasicBlock &BB : *After->getFunction(Function))
      for (Instruction &I : BB)
        N += I.getOpcode() == Opcode;
    return N;
  }

  // A raw pointer obtained in the constructor and given back in the destructor.
  LLVMContext *Ctx;
  std::unique_ptr<Module> Before, After;
};

using GVNJit = PassJit;
using ADCEJit = PassJit;
using LoopPassesJit = PassJit;
using MemCpyJit = PassJit;
using ScalarReplJit = PassJit;
using PromoteJit = PassJit;

// The immediate constant buffer of the host: element k is k * 0.25 - 3.
float icbElement(uint32_t K) { return float(K) * 0.25f - 3.0f; }

// Builds a 32-entry table and a function that reads it through two buffer loads. The table holds
// i32, so the floats are written as their bit patterns. The load in %a starts at element 4 * 3 + 2
// = 14, which is 0.5, the one in %b at 4 * 6 + 1 = 25; its last lane is element 28, still inside
// the table.
std::string icbModule() {
  std::string S = "@__vorx_DX11ICBInfo = constant [32 x i32] [";
  for (uint32_t K = 0; K < 32; ++K)
    S += (K ? ", i32 " : "i32 ") + std::to_string(int32_t(floatBits(icbElement(K))));
  S += "]\n";
  // The private array is filled with constants before the branch, so its fixed-index loads can be
  // folded. Only %d has an index that depends on an input, masked with 3 to stay within the four
  // elements. For a positive %s the branch gives 0.5 * 8.0 + 1.25 = 5.25, before %d and %x are
  // added.
  S += R"(
declare <4 x float> @llvm.vgpu.fldc.v4f32(ptr, i32, i32, i32)

define float @f(ptr %cb, float %x, i32 %s) {
entry:
  %tab = alloca [4 x float]
  %t1 = getelementptr [4 x float], ptr %tab, i32 0, i32 1
  %t2 = getelementptr [4 x float], ptr %tab, i32 0, i32 2
  %t3 = getelementptr [4 x float], ptr %tab, i32 0, i32 3
  store float 1.5, ptr %tab
  store float -2.0, ptr %t1
  store float 8.0, ptr %t2
  store float 0.125, ptr %t3
  %c = icmp sgt i32 %s, 0
  br i1 %c, label %a, label %b
a:
  %v = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %cb, i32 3, i32 15, i32 2)
  %e0 = extractelement <4 x float> %v, i32 0
  %e3 = extractelement <4 x float> %v, i32 3
  %l2 = load float, ptr %t2
  %m = fmul float %e0, %l2
  %n = fadd float %m, %e3
  br label %j
b:
  %w = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %cb, i32 6, i32 15, i32 1)
  %e1 = extractelement <4 x float> %w, i32 1
  %l3 = load float, ptr %t3
  %l1 = load float, ptr %t1
  %o = fmul float %e1, %l3
  %p = fsub float %o, %l1
  br label %j
j:
  %r = phi float [ %n, %a ], [ %p, %b ]
  %ix = and i32 %s, 3
  %g = getelementptr [4 x float], ptr %tab, i32 0, i32 %ix
  %d = load float, ptr %g
  %q = fadd float %r, %d
  %z = fadd float %q, %x
  ret float %z
}
)";
  return S;
}

// Folding the buffer loads needs the pass to compute the same element numbers as the handler bound
// below, so a wrong stride or offset shows as a different sum.
TEST_F(GVNJit, FoldsAndForwardingKeepTheResults) {
  std::string Text = icbModule();
  prepare(Text.c_str(), [](ModulePassManager &MPM) {
    MPM.addPass(createModuleToFunctionPassAdaptor(vgpu::VGPUGVNPass()));
  });
  // Stops here if prepare gave up early, since After may be missing or invalid then.
  ASSERT_FALSE(HasFatalFailure());
  // The loads of the buffer and of the constant elements are gone; the
  // variable-index load stays.
  EXPECT_EQ(count("f", Instruction::Call), 0u);
  EXPECT_EQ(count("f", Instruction::Load), 1u);
  JitHarness HB, HA;
  // The buffer load of the unchanged function reads the same table, at the
  // stride of the chip.
  HB.bind("llvm.vgpu.fldc", [](JitHostCall &C) {
    // Just the slot used in the IR is served; a call with another one is turned down instead of
    // being answered with table values.
    if (C.u(2) != 15)
      return false;
    // Operand 1 is the register, four elements wide, and operand 3 the offset within it; further
    // lanes take the elements that follow.
    uint32_t Base = 4 * uint32_t(C.u(1)) + uint32_t(C.u(3));
    for (unsigned L = 0; L < C.numResultLanes(); ++L)
      C.setF(icbElement(Base + L), L);
    return true;
  });
  auto [KB, KA] = kernels(HB, HA, "f");
  ASSERT_TRUE(KB.valid() && KA.valid());
  // The fixed seed makes the extra selectors repeat from run to run.
  std::mt19937 Rng(7);
  std::uniform_real_distribution<float> X(-100.0f, 100.0f);
  // The values around 0 take both sides of the signed test, and the extremes check the index mask:
  // -1 gives element 3 and INT32_MIN element 0.
  std::vector<int32_t> Selectors = {INT32_MIN, -1, 0, 1, 2, 3, INT32_MAX};
  for (int K = 0; K < 50; ++K)
    Selectors.push_back(int32_t(Rng()));
  for (int32_t S : Selectors)
    for (float V : {0.0f, -0.0f, 1.0f, X(Rng)}) {
      // Arguments in order: buffer pointer, %x, %s. A null buffer will do, because the handler
      // does not look at it and the transformed function has no call left.
      std::vector<uint64_t> In = {0, floatBits(V), uint32_t(S)};
      EXPECT_EQ(KB.run(In), KA.run(In)) << S << " " << V;
    }
}

// Mixes live and dead values. The result needs %a through %acc1 and %c1; %b, %dx and %unused feed
// nothing that is returned. %junk and %junk1 use each other around the loop, so neither ever runs
// out of uses, and they go only if liveness is traced back from the result. %c0 is unused too, but
// its global is one of the listed array elements.
const char *const ADCEModule = R"(
@in = global float 2.5
@dead = global float 4.0
@"arr[0]" = global float 0.5
@"arr[1]" = global float 0.75
@arr = global [2 x float] zeroinitializer

declare float @llvm.vgpu.global.fget.reg.f32(ptr)
declare float @llvm.vgpu.dsx.f32(float)

define float @f(float %x, i32 %n) {
entry:
  %a = call float @llvm.vgpu.global.fget.reg.f32(ptr @in)
  %b = call float @llvm.vgpu.global.fget.reg.f32(ptr @dead)
  %c0 = call float @llvm.vgpu.global.fget.reg.f32(ptr @"arr[0]")
  %c1 = call float @llvm.vgpu.global.fget.reg.f32(ptr @"arr[1]")
  %dx = call float @llvm.vgpu.dsx.f32(float %x)
  %unused = fmul float %b, %dx
  br label %h
h:
  %i = phi i32 [ 0, %entry ], [ %i1, %h ]
  %acc = phi float [ %x, %entry ], [ %acc1, %h ]
  %junk = phi float [ 0.0, %entry ], [ %junk1, %h ]
  %acc1 = fadd float %acc, %a
  %junk1 = fmul float %junk, %dx
  %i1 = add i32 %i, 1
  %k = icmp slt i32 %i1, %n
  br i1 %k, label %h, label %out
out:
  %r = fadd float %acc1, %c1
  ret float %r
}

!vgpu.symbols.input = !{!0, !1}
!0 = !{ptr @"arr[0]", i32 1, i32 0, i64 0}
!1 = !{ptr @"arr[1]", i32 1, i32 0, i64 0}
)";

// Checks both halves: what must disappear, including the global whose last reader went, and what
// must not.
TEST_F(ADCEJit, DeadGPUCallsGoAndTheResultStays) {
  prepare(ADCEModule, [](ModulePassManager &MPM) {
    MPM.addPass(vgpu::VGPUADCEPass());
  });
  ASSERT_FALSE(HasFatalFailure());
  // @dead was read by %b alone, so removing that call leaves the global without users and it is
  // dropped as well.
  EXPECT_EQ(After->getGlobalVariable("dead"), nullptr);
  EXPECT_NE(After->getGlobalVariable("arr[0]"), nullptr);
  // The read of @in, both array reads and the loop's own values stay.
  EXPECT_EQ(count("f", Instruction::Call), 3u);
  // Of three phis the counter and the accumulator remain; the one for %junk is gone.
  EXPECT_EQ(count("f", Instruction::PHI), 2u);
  JitHarness HB, HA;
  // Both sides need the register read, since three such calls survive the pass. The derivative is
  // reached from the unchanged function alone.
  for (JitHarness *H : {&HB, &HA}) {
    H->bind("llvm.vgpu.global.fget.reg", [](JitHostCall &C) {
      float V;
      // The argument is the host address of the global, so the value comes from the global's own
      // storage.
      std::memcpy(&V, reinterpret_cast<const void *>(uintptr_t(C.u(0))), 4);
      C.setF(V);
      return true;
    });
    H->bind("llvm.vgpu.dsx", [](JitHostCall &C) {
      C.setF(C.f(0) * 0.5);
      return true;
    });
  }
  auto [KB, KA] = kernels(HB, HA, "f");
  ASSERT_TRUE(KB.valid() && KA.valid());
  std::mt19937 Rng(11);
  // The loop tests its condition at the end, so a count of 1 or less, INT32_MIN included, still
  // adds @in once.
  for (int32_t N : {INT32_MIN, -1, 0, 1, 2, 7, 100})
    for (float X : {0.0f, -1.5f, 1e30f, float(Rng() % 1000) / 8.0f}) {
      std::vector<uint64_t> In = {floatBits(X), uint32_t(N)};
      EXPECT_EQ(KB.run(In), KA.run(In)) << N << " " << X;
    }
}

// Only instructions and globals go: the dominator tree and loops of every
// function stay cached, its memory SSA does not.
TEST_F(ADCEJit, AChangeKeepsEachFunctionsCFGAnalyses) {
  // Parses its own module instead of calling prepare, whose analysis managers are gone when it
  // returns; here the cache has to be inspected after the run.
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(ADCEModule, Err, *Ctx);
  ASSERT_TRUE(M) << Err.getMessage().str();
  Function &F = *M->getFunction("f");
  vgpu_test::AnalysisManagers AM;
  // Caching the proxy links the function analyses to the module. Invalidation after a module pass
  // travels through this result, so without it the cached function analyses would not hear of the
  // change.
  AM.MAM.getResult<FunctionAnalysisManagerModuleProxy>(*M);
  // Computing the loops computes the dominator tree too, which is why that is expected in the
  // cache below without having been requested here.
  AM.FAM.getResult<LoopAnalysis>(F);
  AM.FAM.getResult<MemorySSAAnalysis>(F);
  ModulePassManager MPM;
  MPM.addPass(vgpu::VGPUADCEPass());
  MPM.run(*M, AM.MAM);
  // Makes sure that the pass changed the module. A run without changes would keep the cache whole
  // and prove nothing.
  ASSERT_EQ(M->getGlobalVariable("dead"), nullptr);
  EXPECT_NE(AM.FAM.getCachedResult<DominatorTreeAnalysis>(F), nullptr);
  EXPECT_NE(AM.FAM.getCachedResult<LoopAnalysis>(F), nullptr);
  // Memory SSA refers to the calls that were deleted, so it must not outlive them.
  EXPECT_EQ(AM.FAM.getCachedResult<MemorySSAAnalysis>(F), nullptr);
}

// The callee names of a register read and of a removable GPU call: the base
// name and its overloads, not a longer name, another name nor a non-call.
TEST(ADCENames, RegisterReadsAndRemovableCalls) {
  // Name checks need neither a target triple nor a GPU context, so this test does without the
  // fixture.
  LLVMContext Ctx;
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(R"(
@g = global float 0.0
declare float @llvm.vgpu.global.fget.reg(ptr)
declare i32 @llvm.vgpu.global.iget.reg.i32(ptr)
declare float @llvm.vgpu.global.fget.regs(ptr)
declare float @llvm.vgpu.global.fget(ptr)
declare float @llvm.vgpu.dsx.f32(float)
declare float @llvm.vgpu.dsxx(float)
declare float @vgpu.dsx(float)
define float @f(float %x) {
  %read = call float @llvm.vgpu.global.fget.reg(ptr @g)
  %iread = call i32 @llvm.vgpu.global.iget.reg.i32(ptr @g)
  %longer = call float @llvm.vgpu.global.fget.regs(ptr @g)
  %shorter = call float @llvm.vgpu.global.fget(ptr @g)
  %dsx = call float @llvm.vgpu.dsx.f32(float %x)
  %dsxx = call float @llvm.vgpu.dsxx(float %x)
  %plain = call float @vgpu.dsx(float %x)
  %sum = fadd float %read, %x
  ret float %sum
}
)",
                                                  Err, Ctx);
  ASSERT_TRUE(M);
  // A register read is also removable, but not the other way round: %dsx is removable and reads no
  // register. %longer and %dsxx extend a known name without a dot, %shorter cuts one off, and
  // %plain lacks the llvm prefix; all of these must be rejected.
  const struct {
    const char *Name;
    bool Read, Removable;
  } Cases[] = {{"read", true, true},     {"iread", true, true},
               {"longer", false, false}, {"shorter", false, false},
               {"dsx", false, true},     {"dsxx", false, false},
               {"plain", false, false},  {"sum", false, false}};
  Function *F = M->getFunction("f");
  for (const auto &C : Cases) {
    auto It = llvm::find_if(instructions(*F), [&](const Instruction &I) {
      return I.getName() == C.Name;
    });
    // Fatal on purpose, because the iterator is dereferenced right after it.
    ASSERT_NE(It, inst_end(*F)) << C.Name;
    EXPECT_EQ(vgpu::isGlobalRegisterRead(*It), C.Read) << C.Name;
    EXPECT_EQ(vgpu::isRemovableGPUIntrinsic(*It), C.Removable) << C.Name;
  }
  // The return has no name to look up, so this other non-call is checked apart from the table.
  const Instruction &Ret = F->getEntryBlock().back();
  EXPECT_FALSE(vgpu::isGlobalRegisterRead(Ret));
  EXPECT_FALSE(vgpu::isRemovableGPUIntrinsic(Ret));
}

// Every table element against its expression: the loops store each value
// of the expression at the induction value's slot.
const char *const TableModule = R"(
define void @cube(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %a = mul i32 %i, %i
  %b = mul i32 %a, %i
  %c = mul i32 %b, 7
  %d = add i32 %c, 1
  %p = getelementptr i32, ptr %o, i32 %i
  store i32 %d, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, 4096
  br i1 %k, label %h, label %x
x:
  ret void
}

define void @mixed(ptr %o) {
e:
  br label %h
h:
  %i = phi i32 [ -40, %e ], [ %n, %h ]
  %a = mul i32 %i, -7919
  %s = sub i32 %i, 3
  %q = sdiv i32 %a, %s
  %r = srem i32 %a, %s
  %u = udiv i32 %a, %i
  %v = urem i32 %a, %i
  %sh = and i32 %i, 31
  %l = shl i32 %q, %sh
  %t = ashr i32 %r, %sh
  %x1 = xor i32 %l, %t
  %x2 = or i32 %x1, %u
  %x3 = add i32 %x2, %v
  %idx = add i32 %i, 40
  %p = getelementptr i32, ptr %o, i32 %idx
  store i32 %x3, ptr %p
  %n = add i32 %i, 3
  %k = icmp slt i32 %n, 90
  br i1 %k, label %h, label %x
x:
  ret void
}

define void @narrow(ptr %o) {
e:
  br label %h
h:
  %i = phi i16 [ 0, %e ], [ %n, %h ]
  %a = mul i16 %i, 1000
  %b = mul i16 %a, %i
  %c = udiv i16 %b, 7
  %d = sdiv i16 %b, 9
  %s = add i16 %c, %d
  %p = getelementptr i16, ptr %o, i16 %i
  store i16 %s, ptr %p
  %n = add i16 %i, 1
  %k = icmp ult i16 %n, 300
  br i1 %k, label %h, label %x
x:
  ret void
}
)";

// The three loops stress different arithmetic. @cube stores 7 * i^3 + 1, so slot 3 gets 190.
// @mixed divides by i and i - 3; starting at -40 in steps of 3 the counter skips both 0 and 3, so
// no division by zero occurs, and negative counters tell signed from unsigned operations. @narrow
// wraps in 16 bits: at i = 9, 81000 becomes 15464.
TEST_F(LoopPassesJit, TablesHoldEveryValueOfTheirExpressions) {
  prepare(TableModule, [](ModulePassManager &MPM) {
    MPM.addPass(createModuleToFunctionPassAdaptor(vgpu::PrecomputeLoopPass()));
  });
  ASSERT_FALSE(HasFatalFailure());
  for (const char *Name : {"cube", "mixed", "narrow"}) {
    // The table load is recognised by its value name. Without this check a pass that left the loop
    // alone would pass the comparison.
    bool Tabled = false;
    for (BasicBlock &BB : *After->getFunction(Name))
      for (Instruction &I : BB)
        Tabled |= I.getName().starts_with("txld");
    EXPECT_TRUE(Tabled) << Name;
    JitHarness HB, HA;
    auto [KB, KA] = kernels(HB, HA, Name);
    ASSERT_TRUE(KB.valid() && KA.valid()) << Name;
    // The fill pattern exposes stray writes and skipped slots. @cube overwrites the 4096 words
    // completely, while @mixed writes every third word up to slot 129 and @narrow the first 150
    // words, so the rest has to keep the pattern.
    std::vector<uint32_t> OB(4096, 0xDEADBEEF), OA(4096, 0xDEADBEEF);
    KB.run({uint64_t(uintptr_t(OB.data()))});
    KA.run({uint64_t(uintptr_t(OA.data()))});
    EXPECT_EQ(OB, OA) << Name;
  }
}

// Loops whose counter starts where the loop before it left off, bounded at
// run time: none is a table's loop. The pass must see that from the loop's
// shape, on a driver worker's stack: scalar evolution would work out each
// counter's range from every earlier loop's, one recursion per loop.
TEST_F(LoopPassesJit, RunTimeLoopsInARowOnASmallStack) {
  constexpr int Loops = 3000;
  // Builds the chain as text: loop J has header hJ, counter %iJ and exit block xJ, and the last
  // exit returns the final counter.
  std::string Text = "define i32 @f(i32 %n) {\ne:\n  br label %h0\n";
  std::string Start = "0", From = "e";
  for (int J = 0; J < Loops; ++J) {
    std::string N = std::to_string(J);
    Text += "h" + N + ":\n  %i" + N + " = phi i32 [ " + Start + ", %" + From +
            " ], [ %a" + N + ", %h" + N + " ]\n  %a" + N + " = add nsw i32 %i" +
            N + ", 1\n  %c" + N + " = icmp slt i32 %a" + N +
            ", %n\n  br i1 %c" + N + ", label %h" + N + ", label %x" + N +
            "\nx" + N + ":\n";
    Text += J + 1 < Loops ? "  br label %h" + std::to_string(J + 1) + "\n"
                          : "  ret i32 %a" + N + "\n}\n";
    // The next counter starts at this loop's incremented value, and its phi must name the exit
    // block as predecessor, since that is where the edge into the next header comes from.
    Start = "%a" + N;
    From = "x" + N;
  }
  // Parsing, cloning and verifying run on the small stack along with the pass, so none of them may
  // recurse once per loop either.
  bool Ran = runOnStack(DriverThreadStack, [&] {
    prepare(Text.c_str(), [](ModulePassManager &MPM) {
      MPM.addPass(
          createModuleToFunctionPassAdaptor(vgpu::PrecomputeLoopPass()));
    });
  });
  // Checked first: After can be trusted to exist just when the function on the other stack ran to
  // its end.
  ASSERT_TRUE(Ran);
  ASSERT_FALSE(HasFatalFailure());
  for (Instruction &I : instructions(*After->getFunction("f")))
    EXPECT_FALSE(I.getName().starts_with("txld"));
}

// Three addresses move with the counter around the middle pointer %b = %o + 64: %p forwards at i -
// v, %q backwards at v - i, and %r in bytes, 4 * i, which is element i. %q is used in two later
// blocks, one of them conditional, so its stepped pointer has to be right on both paths.
const char *const PostIncModule = R"(
define i32 @f(ptr %o, i32 %v, i32 %n) {
pre:
  %b = getelementptr i32, ptr %o, i32 64
  br label %h
h:
  %i = phi i32 [ 0, %pre ], [ %i1, %l ]
  %acc = phi i32 [ 0, %pre ], [ %acc1, %l ]
  %x = sub i32 %i, %v
  %p = getelementptr i32, ptr %b, i32 %x
  store i32 %i, ptr %p
  %y = sub i32 %v, %i
  %q = getelementptr i32, ptr %b, i32 %y
  %m = shl i32 %i, 2
  %r = getelementptr i8, ptr %b, i32 %m
  %w = load i32, ptr %r
  %c = icmp eq i32 %w, 0
  br i1 %c, label %z, label %l
z:
  store i32 -1, ptr %q
  br label %l
l:
  %u = load i32, ptr %q
  %acc1 = add i32 %acc, %u
  %i1 = add i32 %i, 1
  %k = icmp slt i32 %i1, %n
  br i1 %k, label %h, label %out
out:
  ret i32 %acc1
}
)";

TEST_F(LoopPassesJit, PostIncrementedAddressesReachTheSameElements) {
  prepare(PostIncModule, [](ModulePassManager &MPM) {
    MPM.addPass(createModuleToFunctionPassAdaptor(vgpu::PostIncrementPass()));
  });
  ASSERT_FALSE(HasFatalFailure());
  // Two phis were there already, the counter and the sum. The other three match the three moving
  // addresses.
  EXPECT_EQ(count("f", Instruction::PHI), 5u);
  JitHarness HB, HA;
  auto [KB, KA] = kernels(HB, HA, "f");
  ASSERT_TRUE(KB.valid() && KA.valid());
  // These values keep all accesses inside the 160 elements. With a counter up to 39, v = -20 gives
  // the extremes: %p reaches 64 + 59 = 123 and %q goes down to 64 - 59 = 5.
  for (int32_t V : {0, 5, 31, -20})
    for (int32_t N : {0, 1, 2, 17, 40}) {
      std::vector<int32_t> OB(160), OA(160);
      // A repeating 0, 1, 2 makes the loaded word zero for some counters and nonzero for others,
      // so the conditional store is both taken and skipped.
      for (size_t K = 0; K < OB.size(); ++K)
        OB[K] = OA[K] = int32_t(K % 3);
      auto RB = KB.run({uint64_t(uintptr_t(OB.data())), uint32_t(V), uint32_t(N)});
      auto RA = KA.run({uint64_t(uintptr_t(OA.data())), uint32_t(V), uint32_t(N)});
      // The sum and the buffer are both compared: a wrong load address can show in the sum alone,
      // a wrong store address in the buffer alone.
      EXPECT_EQ(RB, RA) << V << " " << N;
      EXPECT_EQ(OB, OA) << V << " " << N;
    }
}

// A block of Groups groups of Period instructions after an anchor store:
// each reads in[k] (k the group), scales it Period - 5 times by %x, adds it
// to the running sum and stores the sum to out[k]; i16 and i8 offsets of
// the group number feed the sum too. The final sum goes to *res.
std::string rerollModule(unsigned Groups, unsigned Period, bool TwoStores = false) {
  // The store to %res in front of the first group is the anchor; the groups follow it in the same
  // block.
  std::string S = "@__vorx_gShaderLang = internal constant <4 x i32> "
                  "<i32 0, i32 8, i32 0, i32 0>\n"
                  "define void @f(ptr %in, ptr %out, ptr %res, float %x, i16 %h) {\n"
                  "entry:\n  store float 0.0, ptr %res\n";
  std::string Prev = "%x";
  for (unsigned K = 0; K < Groups; ++K) {
    std::string G = std::to_string(K);
    S += "  %g" + G + " = getelementptr float, ptr %in, i32 " + G + "\n";
    S += "  %l" + G + " = load float, ptr %g" + G + "\n";
    // The i16 offset grows by 300 per group and the i8 one by 7. The casts wrap the printed
    // constants into range: at group 19, 133 is written as -123, which is the same step modulo
    // 256.
    S += "  %w" + G + " = add i16 %h, " + std::to_string(int16_t(K * 300)) + "\n";
    S += "  %b" + G + " = trunc i16 %w" + G + " to i8\n";
    S += "  %c" + G + " = xor i8 %b" + G + ", " + std::to_string(int8_t(K * 7)) + "\n";
    S += "  %e" + G + " = sitofp i8 %c" + G + " to float\n";
    std::string Last = "%l" + G;
    // The other instructions of a one-store group number eleven, so a period of 24 leaves 13
    // multiplications. Adding on the left keeps the unsigned comparison from wrapping when Period
    // is below 11.
    for (unsigned J = 0; J + 11 < Period; ++J) {
      std::string N = "%m" + G + "_" + std::to_string(J);
      S += "  " + N + " = fmul float " + Last + ", %x\n";
      Last = N;
    }
    S += "  %t" + G + " = fadd float " + Last + ", %e" + G + "\n";
    if (TwoStores) {
      // The second store goes 64 elements further on, clear of the first range as long as there
      // are at most 64 groups.
      S += "  %u" + G + " = getelementptr float, ptr %out, i32 " + std::to_string(K + 64) + "\n";
      S += "  store float %t" + G + ", ptr %u" + G + "\n";
    }
    S += "  %s" + G + " = fadd float " + Prev + ", %t" + G + "\n";
    // What goes to out[k] is half of the running sum, while the sum itself is carried on unhalved
    // to the next group and in the end to %res.
    S += "  %q" + G + " = fmul float %s" + G + ", 0.5\n";
    S += "  %o" + G + " = getelementptr float, ptr %out, i32 " + G + "\n";
    S += "  store float %q" + G + ", ptr %o" + G + "\n";
    Prev = "%s" + G;
  }
  S += "  store float " + Prev + ", ptr %res\n  ret void\n}\n";
  return S;
}

// Groups of one store, and groups of two stores (the period spans every
// second store).
class RerollShapes : public LoopPassesJit,
                     public ::testing::WithParamInterface<bool> {};

// The parameter selects one or two stores per group. Both shapes must collapse into a single loop
// and still produce the 60 groups in order, because each sum depends on the one before it.
TEST_P(RerollShapes, RerolledBlockStoresTheSameValues) {
  std::string Text = rerollModule(60, 24, GetParam());
  prepare(Text.c_str(), [](ModulePassManager &MPM) {
    MPM.addPass(createModuleToFunctionPassAdaptor(vgpu::LoopRerollPass()));
  });
  ASSERT_FALSE(HasFatalFailure());
  // One loop over one group: five blocks more.
  EXPECT_EQ(After->getFunction("f")->size(), 6u);
  JitHarness HB, HA;
  auto [KB, KA] = kernels(HB, HA, "f");
  ASSERT_TRUE(KB.valid() && KA.valid());
  std::mt19937 Rng(11);
  std::uniform_real_distribution<float> X(-2.0f, 2.0f);
  // The extreme values of H make the i16 additions wrap: INT16_MAX overflows from group 1 on. The
  // rerolled offsets have to wrap at the same groups.
  for (float V : {0.0f, 1.0f, -1.0f, 0.999f, X(Rng), X(Rng)})
    for (int16_t H : {int16_t(0), int16_t(-1), int16_t(INT16_MAX), int16_t(INT16_MIN),
                      int16_t(Rng())}) {
      // 128 outputs cover both ranges, 0 to 59 and 64 to 123. The -7 fill shows writes to the gap
      // between them, or to the upper range when there is one store per group.
      std::vector<float> In(60), OB(128, -7.0f), OA(128, -7.0f);
      for (float &F : In)
        F = X(Rng);
      float RB = -1.0f, RA = -1.0f;
      // Arguments follow the signature: in, out, res, %x as float bits, and %h cut to its 16 bits
      // so that a negative value is not sign-extended into the rest of the slot.
      KB.run({uint64_t(uintptr_t(In.data())), uint64_t(uintptr_t(OB.data())),
              uint64_t(uintptr_t(&RB)), floatBits(V), uint16_t(H)});
      KA.run({uint64_t(uintptr_t(In.data())), uint64_t(uintptr_t(OA.data())),
              uint64_t(uintptr_t(&RA)), floatBits(V), uint16_t(H)});
      EXPECT_EQ(OB, OA) << V << " " << H;
      // Compares bit patterns, which also tells 0.0 from -0.0.
      EXPECT_EQ(floatBits(RB), floatBits(RA)) << V << " " << H;
    }
}
// Instantiates the test with false and with true.
INSTANTIATE_TEST_SUITE_P(LoopPassesJit, RerollShapes, ::testing::Bool());

// %s carries the previous result into the next iteration, so a skipped, repeated or reordered copy
// changes what follows: the first four values stored are 0, 1, 0 and 3. The last value is also
// used after the loop and overwrites element 0, which tests the exit value as well. The metadata
// asks for 64 copies, and %m is known at run time only.
const char *const UnrollModule = R"(
define void @f(ptr %o, i32 %m) {
e:
  br label %h
h:
  %i = phi i32 [ 0, %e ], [ %n, %h ]
  %s = phi i32 [ 7, %e ], [ %t, %h ]
  %a = mul i32 %i, %s
  %t = xor i32 %a, %i
  %p = getelementptr i32, ptr %o, i32 %i
  store i32 %t, ptr %p
  %n = add i32 %i, 1
  %k = icmp slt i32 %n, %m
  br i1 %k, label %h, label %x, !llvm.loop !0
x:
  %r = phi i32 [ %t, %h ]
  store i32 %r, ptr %o
  ret void
}
!0 = distinct !{!0, !1}
!1 = !{!"llvm.loop.unroll.count", i32 64}
)";

// The trip count is not a multiple of the unroll factor in general, so the unrolled body and the
// leftover iterations have to share the work correctly.
TEST_F(LoopPassesJit, RuntimeUnrolledLoopRunsEveryIteration) {
  prepare(UnrollModule, [](ModulePassManager &MPM) {
    MPM.addPass(createModuleToFunctionPassAdaptor(
        createFunctionToLoopPassAdaptor(vgpu::VGPULoopUnrollPass())));
  });
  ASSERT_FALSE(HasFatalFailure());
  // A count of 64 at size 8 is halved to 32 with a remainder loop.
  EXPECT_GT(count("f", Instruction::Store), 32u);
  JitHarness HB, HA;
  auto [KB, KA] = kernels(HB, HA, "f");
  ASSERT_TRUE(KB.valid() && KA.valid());
  // Chosen around multiples of 32: 31 does not fill the unrolled body, 32 fills it once, 33 leaves
  // one iteration over, and likewise around 64. The loop tests at its end, so -5 and 0 run one
  // iteration, just as 1 does.
  for (int32_t M : {-5, 0, 1, 2, 31, 32, 33, 63, 64, 65, 100}) {
    std::vector<int32_t> OB(128, -1), OA(128, -1);
    KB.run({uint64_t(uintptr_t(OB.data())), uint32_t(M)});
    KA.run({uint64_t(uintptr_t(OA.data())), uint32_t(M)});
    EXPECT_EQ(OB, OA) << M;
  }
}

// Four private arrays for four outcomes. @consts fills one with constants and copies it element by
// element. @expanded stores element 1 twice, so index 1 must read 1.0 and not 0.25, and has a
// variable-index store to another array in between. @readback loads element 0 before the array is
// complete. @pick fills one array from either of two sources, depending on a branch.
const char *const CopiesModule = R"(
define float @consts(i32 %i, float %x) {
  %a = alloca [4 x float], align 4
  %b = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 1.5, ptr %a0, align 4
  store float -2.0, ptr %a1, align 4
  store float 3.25, ptr %a2, align 4
  store float 8.0, ptr %a3, align 4
  %b0 = getelementptr [4 x float], ptr %b, i32 0, i32 0
  %b1 = getelementptr [4 x float], ptr %b, i32 0, i32 1
  %b2 = getelementptr [4 x float], ptr %b, i32 0, i32 2
  %b3 = getelementptr [4 x float], ptr %b, i32 0, i32 3
  %x0 = load float, ptr %a0, align 4
  store float %x0, ptr %b0, align 4
  %x1 = load float, ptr %a1, align 4
  store float %x1, ptr %b1, align 4
  %x2 = load float, ptr %a2, align 4
  store float %x2, ptr %b2, align 4
  %x3 = load float, ptr %a3, align 4
  store float %x3, ptr %b3, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  %q = getelementptr [4 x float], ptr %b, i32 0, i32 %i
  %w = load float, ptr %q, align 4
  %r = fadd float %v, %w
  %z = fmul float %r, %x
  ret float %z
}

define float @expanded(i32 %i, float %x) {
  %a = alloca [4 x float], align 4
  %c = alloca [2 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 0.5, ptr %a0, align 4
  store float 0.25, ptr %a1, align 4
  store float -4.0, ptr %a2, align 4
  store float 16.0, ptr %a3, align 4
  %j = and i32 %i, 1
  %c1 = getelementptr [2 x float], ptr %c, i32 0, i32 %j
  store float %x, ptr %c1, align 4
  store float 1.0, ptr %a1, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  %w = load float, ptr %c1, align 4
  %r = fadd float %v, %w
  ret float %r
}

define float @readback(i32 %i, float %y) {
  %a = alloca [4 x float], align 4
  %a0 = getelementptr [4 x float], ptr %a, i32 0, i32 0
  %a1 = getelementptr [4 x float], ptr %a, i32 0, i32 1
  %a2 = getelementptr [4 x float], ptr %a, i32 0, i32 2
  %a3 = getelementptr [4 x float], ptr %a, i32 0, i32 3
  store float 1.0, ptr %a0, align 4
  %x = load float, ptr %a0, align 4
  store float 2.0, ptr %a1, align 4
  store float 3.0, ptr %a2, align 4
  store float 4.0, ptr %a3, align 4
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  %r = fadd float %v, %x
  ret float %r
}

define float @pick(ptr addrspace(1) %s, ptr addrspace(1) %t, i32 %c, i32 %i) {
entry:
  %a = alloca [4 x float], align 4
  %k = icmp sgt i32 %c, 0
  br i1 %k, label %l, label %r
l:
  call void @llvm.memcpy.p0.p1.i64(ptr %a, ptr addrspace(1) %s, i64 16, i1 false)
  br label %j
r:
  call void @llvm.memcpy.p0.p1.i64(ptr %a, ptr addrspace(1) %t, i64 16, i1 false)
  br label %j
j:
  %p = getelementptr [4 x float], ptr %a, i32 0, i32 %i
  %v = load float, ptr %p, align 4
  %q = getelementptr [4 x float], ptr %a, i32 0, i32 3
  %w = load float, ptr %q, align 4
  %z = fsub float %v, %w
  ret float %z
}

declare void @llvm.memcpy.p0.p1.i64(ptr, ptr addrspace(1), i64, i1)
)";

// Checks which arrays are replaced and which are left alone, then that reads through a variable
// index give the same values in both cases.
TEST_F(MemCpyJit, AggregatedAndRedirectedArraysReadTheSameValues) {
  prepare(CopiesModule, [](ModulePassManager &MPM) {
    MPM.addPass(createModuleToFunctionPassAdaptor(vgpu::PrivateArrayMemOptPass()));
  });
  ASSERT_FALSE(HasFatalFailure());
  // The constant array and its copy read the constant; the expanded
  // one keeps its stores; the copies into the picked array are gone.
  EXPECT_EQ(count("consts", Instruction::Store), 0u);
  // Six is the full number in the text: four to fill the array, one to the other array and one
  // that repeats element 1.
  EXPECT_EQ(count("expanded", Instruction::Store), 6u);
  EXPECT_EQ(count("readback", Instruction::Store), 4u);
  EXPECT_EQ(count("pick", Instruction::Call), 0u);
  EXPECT_EQ(count("pick", Instruction::Alloca), 1u);
  // The second argument lets the lookup find a global with internal linkage too.
  EXPECT_NE(After->getGlobalVariable("aggregatedConst", true), nullptr);
  // These three share the signature index and float, so one loop can drive them; @pick takes
  // pointers and is run separately below.
  for (const char *Name : {"consts", "expanded", "readback"}) {
    JitHarness HB, HA;
    auto [KB, KA] = kernels(HB, HA, Name);
    ASSERT_TRUE(KB.valid() && KA.valid()) << Name;
    // The index is not masked in the IR, so it has to stay within the four elements.
    for (uint32_t I = 0; I < 4; ++I)
      for (float X : {0.0f, -1.0f, 3.5f}) {
        std::vector<uint64_t> In = {I, floatBits(X)};
        EXPECT_EQ(KB.run(In), KA.run(In)) << Name << " " << I << " " << X;
      }
  }
  JitHarness HB, HA;
  auto [KB, KA] = kernels(HB, HA, "pick");
  ASSERT_TRUE(KB.valid() && KA.valid());
  // The sources differ in each element, so taking the wrong one shows for indices 0 to 2: with
  // index 0 the first gives 1 - 8 = -7, the second -3 - 0.25 = -3.25. Index 3 subtracts the
  // element from itself and gives 0 for both.
  float S[4] = {1.0f, 2.0f, 4.0f, 8.0f}, T[4] = {-3.0f, 0.5f, 9.0f, 0.25f};
  for (int32_t C : {INT32_MIN, -1, 0, 1, INT32_MAX})
    for (uint32_t I = 0; I < 4; ++I) {
      std::vector<uint64_t> In = {uint64_t(uintptr_t(S)), uint64_t(uintptr_t(T)),
                                  uint32_t(C), I};
      EXPECT_EQ(KB.run(In), KA.run(In)) << C << " " << I;
    }
}

// %v is an array of vectors in which a single lane is overwritten at a variable index; %s is a
// scalar array accessed at a masked one. For i = j = 1 and y = 7 the row <1, 2, 3, 4> becomes <1,
// 2, 7, 4>, and the result is 1 + 7 + 7 = 15.
const char *const VectorArraysModule = R"(
@__vorx_gShaderLang = internal constant <4 x i32> <i32 0, i32 8, i32 0, i32 0>

define float @f(i32 %i, i32 %j, <4 x float> %x, float %y) {
  %v = alloca [4 x <4 x float>], align 16
  %s = alloca [8 x float], align 4
  %v0 = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 0
  store <4 x float> zeroinitializer, ptr %v0, align 16
  %v1 = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 1
  store <4 x float> <float 1.0, float 2.0, float 3.0, float 4.0>, ptr %v1, align 16
  %v2 = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 2
  store <4 x float> %x, ptr %v2, align 16
  %v3 = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 3
  store <4 x float> %x, ptr %v3, align 16
  %e = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 %i, i32 2
  store float %y, ptr %e, align 4
  %k = and i32 %j, 7
  %se = getelementptr [8 x float], ptr %s, i32 0, i32 %k
  store float %y, ptr %se, align 4
  %s5 = getelementptr [8 x float], ptr %s, i32 0, i32 5
  store float 6.0, ptr %s5, align 4
  %sr = getelementptr [8 x float], ptr %s, i32 0, i32 %k
  %sv = load float, ptr %sr, align 4
  %w = getelementptr [4 x <4 x float>], ptr %v, i32 0, i32 %j
  %r = load <4 x float>, ptr %w, align 16
  %r0 = extractelement <4 x float> %r, i32 0
  %r2 = extractelement <4 x float> %r, i32 2
  %a = fadd float %r0, %r2
  %b = fadd float %a, %sv
  ret float %b
}
)";

TEST_F(ScalarReplJit, VectorisedArraysReadTheSameElements) {
  prepare(VectorArraysModule, [](ModulePassManager &MPM) {
    // The order matters: variable indices keep SROA from splitting the arrays, so they are first
    // turned into vectors, which it can then promote.
    FunctionPassManager FPM;
    FPM.addPass(vgpu::ArrayToVectorPass());
    FPM.addPass(SROAPass(SROAOptions::ModifyCFG));
    MPM.addPass(createModuleToFunctionPassAdaptor(std::move(FPM)));
  });
  ASSERT_FALSE(HasFatalFailure());
  // No alloca left means that both arrays became plain values.
  EXPECT_EQ(count("f", Instruction::Alloca), 0u);
  JitHarness HB, HA;
  auto [KB, KA] = kernels(HB, HA, "f");
  ASSERT_TRUE(KB.valid() && KA.valid());
  for (uint32_t I = 0; I < 4; ++I)
    for (uint32_t J = 0; J < 4; ++J)
      for (float Y : {-1.5f, 7.0f}) {
        // The vector argument takes four slots, one per lane, between the two indices and %y.
        std::vector<uint64_t> In = {I, J, floatBits(0.5f), floatBits(-2.0f),
                                    floatBits(8.0f), floatBits(16.0f), floatBits(Y)};
        EXPECT_EQ(KB.run(In), KA.run(In)) << I << " " << J << " " << Y;
      }
}

// Loops in a row, each with its own counter, all adding into one carried
// value; a volatile variable that must stay in memory is read and written in
// every loop.
std::string loopsInARow(unsigned Loops) {
  // Emits three blocks per loop, named pre, h and b, plus the entry and a last pre block that
  // returns. The header tests before the body, so a count of 0 or less runs no body.
  std::string S = "define i32 @f(i32 %n, i32 %x) {\nentry:\n"
                  "  %acc = alloca i32\n  %keep = alloca i32\n";
  for (unsigned K = 0; K < Loops; ++K)
    S += "  %i" + std::to_string(K) + " = alloca i32\n";
  S += "  store i32 %x, ptr %acc\n  store volatile i32 0, ptr %keep\n"
       "  br label %pre0\n";
  for (unsigned K = 0; K < Loops; ++K) {
    std::string k = std::to_string(K), i = "%i" + k;
    S += "pre" + k + ":\n  store i32 0, ptr " + i + "\n  br label %h" + k + "\n";
    // The false edge goes to the pre block of the next loop; for the last loop that is the block
    // appended after the for statement.
    S += "h" + k + ":\n  %c" + k + " = load i32, ptr " + i +
         "\n  %t" + k + " = icmp slt i32 %c" + k + ", %n\n  br i1 %t" + k +
         ", label %b" + k + ", label %pre" + std::to_string(K + 1) + "\n";
    // The body computes acc = (acc * 3 + c) ^ k. This depends on the order of iterations and on
    // the loop's own number, so a value taken from the wrong loop or edge changes the result.
    // %keep counts the iterations through volatile accesses, which must not be promoted.
    S += "b" + k + ":\n  %a" + k + " = load i32, ptr %acc\n  %m" + k +
         " = mul i32 %a" + k + ", 3\n  %s" + k + " = add i32 %m" + k + ", %c" +
         k + "\n  %d" + k + " = xor i32 %s" + k + ", " + k +
         "\n  store i32 %d" + k + ", ptr %acc\n  %v" + k +
         " = load volatile i32, ptr %keep\n  %w" + k + " = add i32 %v" + k +
         ", 1\n  store volatile i32 %w" + k + ", ptr %keep\n  %j" + k +
         " = add i32 %c" + k + ", 1\n  store i32 %j" + k + ", ptr " + i +
         "\n  br label %h" + k + "\n";
  }
  // The return value combines both: with 200 loops and n = 5, %keep ends at 1000, and for n of 0
  // or less the result is just %x.
  S += "pre" + std::to_string(Loops) +
       ":\n  %r = load i32, ptr %acc\n  %kv = load volatile i32, ptr %keep\n"
       "  %z = xor i32 %r, %kv\n  ret i32 %z\n}\n";
  return S;
}

// Past the size where the SSA updater promotes, every simple alloca goes,
// the volatile one stays, and the function computes what it did.
TEST_F(PromoteJit, LargeFunctionsKeepTheirResults) {
  // 200 loops make 3 * 200 + 2 = 602 blocks.
  std::string Text = loopsInARow(200);
  prepare(Text.c_str(), [](ModulePassManager &MPM) {
    MPM.addPass(createModuleToFunctionPassAdaptor(vgpu::VGPUPromotePass()));
  });
  ASSERT_FALSE(HasFatalFailure());
  // Guards the purpose of the test: if the limit were raised above this size, the large-function
  // path would no longer be the one under test.
  ASSERT_GT(After->getFunction("f")->size(),
            vgpu::VGPUPromotePass::LargeFunctionBlocks);
  EXPECT_EQ(count("f", Instruction::Alloca), 1u);
  // The loads left are the volatile ones: one in each of the 200 bodies and the final one.
  EXPECT_EQ(count("f", Instruction::Load), 201u);
  JitHarness HB, HA;
  auto [KB, KA] = kernels(HB, HA, "f");
  ASSERT_TRUE(KB.valid() && KA.valid());
  // Covers no iteration, one and several. The multiplications carry no overflow flags, so wrapping
  // from INT32_MAX is well defined and has to match.
  for (int32_t N : {-1, 0, 1, 2, 5})
    for (int32_t X : {0, 7, -123456, INT32_MAX}) {
      std::vector<uint64_t> In = {uint32_t(N), uint32_t(X)};
      EXPECT_EQ(KB.run(In), KA.run(In)) << N << " " << X;
    }
}

// Below that size the pass is LLVM's mem2reg, to the byte.
TEST_F(PromoteJit, SmallFunctionsAsMem2Reg) {
  // 20 loops make 62 blocks.
  std::string Text = loopsInARow(20);
  prepare(Text.c_str(), [](ModulePassManager &MPM) {
    MPM.addPass(createModuleToFunctionPassAdaptor(vgpu::VGPUPromotePass()));
  });
  ASSERT_FALSE(HasFatalFailure());
  // Cloned from the untouched module, so both passes start from the same IR and any difference in
  // the text comes from the passes.
  std::unique_ptr<Module> Plain = CloneModule(*Before);
  vgpu_test::AnalysisManagers AM;
  ModulePassManager MPM;
  MPM.addPass(createModuleToFunctionPassAdaptor(PromotePass()));
  MPM.run(*Plain, AM.MAM);
  std::string A, B;
  raw_string_ostream OA(A), OB(B);
  After->print(OA, nullptr);
  Plain->print(OB, nullptr);
  // Comparing the printed modules covers value names, phi order and instruction order too, which
  // an execution test would not notice.
  EXPECT_EQ(OA.str(), OB.str());
}

} // namespace
