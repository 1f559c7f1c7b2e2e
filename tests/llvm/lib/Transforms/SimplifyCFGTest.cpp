// The parts of the CFG simplifier that opt cannot reach directly: the
// settings record and its sources, the speculation price of single
// instructions and the kill merging on one block.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/ModuleTuningFlags.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

// Checks the CFG simplifier's helper functions one at a time on small IR modules parsed from text.
// The fixtures derive from one base that owns a context and the current module; a test parses IR,
// picks instructions or blocks by name or position, and calls a helper on them. Parsing again
// replaces the module, so pointers into the earlier one, such as the module pointer of a settings
// record, must be fetched anew. The target triple is set on the context and outlives a parse, so
// it decides under which platform later calls run. Kill tests search printed IR and so depend on
// operand order and value numbering.
const char *GPU = "mk3av1-mobile-win32";

// Owns one context and at most one module at a time. Test bodies work on M, which parse fills, so
// a lookup helper is valid once parse has run.
class SimplifyCFGBase : public ::testing::Test {
protected:
  SimplifyCFGBase() : Ctx(vgpu::createContext()) {}
  // A module must die before the context its types and constants live in. Members are destroyed
  // after this body, so without the reset M would be freed after the context had gone.
  ~SimplifyCFGBase() override {
    M.reset();
    vgpu::destroyContext(Ctx);
  }

  // Replaces M, which frees the module parsed before it together with its functions, blocks and
  // instructions. References kept from an earlier parse dangle from here on.
  Module &parse(const std::string &Text) {
    SMDiagnostic Err;
    M = parseAssemblyString(Text, Err, *Ctx);
    EXPECT_TRUE(M) << Err.getMessage().str();
    return *M;
  }

  // Searches the functions in module order and returns the first match. Names are unique within a
  // function, not across a module, so test IR keeps its named instructions in @f.
  Instruction &inst(StringRef Name) {
    for (Function &F : *M)
      for (Instruction &I : instructions(F))
        if (I.getName() == Name)
          return I;
    // A miss is recorded as a failure, and the first entry instruction stands in so that a
    // reference can still be returned and the test runs on to its other checks.
    ADD_FAILURE() << "no " << Name.str();
    return entry().front();
  }

  // The helpers fix the name of the tested function: IR given to parse has to define @f with a
  // body.
  BasicBlock &entry() {
    Function *F = M->getFunction("f");
    EXPECT_TRUE(F);
    return F->getEntryBlock();
  }

  // Prints the whole module, so a substring search also sees declarations and attribute groups,
  // not just the body of @f.
  std::string text() {
    std::string S;
    raw_string_ostream OS(S);
    M->print(OS, nullptr);
    return S;
  }

  LLVMContext *Ctx;
  std::unique_ptr<Module> M;
};

// --- Settings ---------------------------------------------------------------

class SimplifyCFGSettings : public SimplifyCFGBase {
protected:
  // Wraps module-level metadata around an empty @f and lets complete fill the record from that
  // block. The returned record points at M, so it is usable until the next call, which parses
  // again.
  vgpu::SimplifyCFGOpt completed(const std::string &Flags) {
    parse("define void @f() {\n  ret void\n}\n" + Flags);
    vgpu::SimplifyCFGOpt Opt(nullptr);
    Opt.complete(entry());
    return Opt;
  }
};

// The threshold flag sets both thresholds at once, and an explicit 0 counts as a value: it gives 0
// and 0, not the defaults 1 and 3. The 64-bit rows split the two reading rules: 4294967301 is 2^32
// + 5 and yields 5, while 4294967296 is 2^32, whose low half is zero, yet it still turns the
// extra-instruction switch on.
TEST_F(SimplifyCFGSettings, ThresholdsFromOptionsAndModuleFlags) {
  struct Case {
    const char *Flags;
    uint32_t Phi, Spec;
    bool Extra;
  } Cases[] = {
      {"", 1, 3, false},
      {"!llvm.module.flags = !{!0}\n"
       "!0 = !{i32 1, !\"simplyfycfg.ifconvert.threshold\", i32 0}\n",
       0, 0, false},
      // The low 32 bits of a 64-bit value count.
      {"!llvm.module.flags = !{!0}\n"
       "!0 = !{i32 1, !\"simplyfycfg.ifconvert.threshold\", i64 4294967301}\n",
       5, 5, false},
      // The extra-instruction switch tests all 64 bits.
      {"!llvm.module.flags = !{!0}\n"
       "!0 = !{i32 1, !\"simplyfycfg.support.extra.instr\", i64 4294967296}\n",
       1, 3, true},
      {"!llvm.module.flags = !{!0}\n"
       "!0 = !{i32 1, !\"simplyfycfg.support.extra.instr\", i32 0}\n",
       1, 3, false},
  };
  for (const Case &C : Cases) {
    vgpu::SimplifyCFGOpt Opt = completed(C.Flags);
    EXPECT_EQ(Opt.PhiFoldThreshold, C.Phi) << C.Flags;
    EXPECT_EQ(Opt.SpecThreshold, C.Spec) << C.Flags;
    EXPECT_EQ(Opt.ExtraInstrSupported, C.Extra) << C.Flags;
    // complete also records the module of the block it was given, while the null handed to the
    // constructor stays as it was.
    EXPECT_EQ(Opt.Mod, M.get());
    EXPECT_EQ(Opt.TD, nullptr);
  }
}

// Three sources compete here: the record in the context slot, the module flag with 4, and the
// defaults. On the GPU entry 3 of the record wins with 9; when it is 0 the flag's 4 applies. Off
// the GPU the record is ignored even though it holds 9 again.
TEST_F(SimplifyCFGSettings, ContextRecordWinsOverTheFlagOnTheGPUOnly) {
  const char *Flag4 = "!llvm.module.flags = !{!0}\n"
                      "!0 = !{i32 1, !\"simplyfycfg.ifconvert.threshold\", i32 4}\n";
  // Declared outside the inner block because the slot holds its bare address: the array has to
  // outlive Slot. The other three entries are nonzero and distinct, so reading a wrong index would
  // show up as 1, 2 or 3.
  uint32_t Record[4] = {1, 2, 3, 9};
  // The global context is process-wide state shared with other tests, so the old value is kept and
  // put back at the end.
  LLVMContext *Saved = vgpu::getGlobalContextIfSet();
  vgpu::setGlobalContext(Ctx);
  {
    // The inner block ends Slot's lifetime before the previous global context is restored.
    vgpu::SlotScope Slot(*Ctx, 0, reinterpret_cast<uintptr_t>(Record));
    vgpu::setTargetTriple(*Ctx, GPU);
    EXPECT_EQ(completed(Flag4).SpecThreshold, 9u);
    EXPECT_EQ(completed(Flag4).PhiFoldThreshold, 9u);
    // Changing the array is enough, because the slot refers to it and completed reads it again for
    // a fresh record.
    Record[3] = 0;
    EXPECT_EQ(completed(Flag4).PhiFoldThreshold, 4u);
    Record[3] = 9;
    vgpu::setTargetTriple(*Ctx, "x86_64-unknown-linux-gnu");
    EXPECT_EQ(completed(Flag4).PhiFoldThreshold, 4u);
  }
  vgpu::setGlobalContext(Saved);
}

// A flag whose value cannot be read as the expected integer throws instead of falling back to a
// default: a metadata string for the threshold, and an integer wider than 64 bits for the switch.
TEST_F(SimplifyCFGSettings, FlagOfTheWrongKindIsAnInternalError) {
  EXPECT_ANY_THROW(completed(
      "!llvm.module.flags = !{!0}\n"
      "!0 = !{i32 1, !\"simplyfycfg.ifconvert.threshold\", !\"four\"}\n"));
  EXPECT_ANY_THROW(completed(
      "!llvm.module.flags = !{!0}\n"
      "!0 = !{i32 1, !\"simplyfycfg.support.extra.instr\", i128 1}\n"));
}

// --- Speculation cost -------------------------------------------------------

class SpeculationCost : public SimplifyCFGBase {};

// The answer for an instruction that may not be speculated. It differs from 0, which means that
// speculation is allowed and free.
constexpr unsigned No = vgpu::NoSpeculation;

// One instruction per row of the cost table, looked up by name. Several come in pairs that differ
// in one property: %neg subtracts from -0.0 and is a true negation, %sub0 subtracts from 0.0;
// %gepc and %exc have constant indices, %gepv and %exv variable ones; %seleq tests equality,
// %selslt an order, and %seli picks values that are not constants.
const char *CostModule = R"(
declare i32 @llvm.vgpu.clamp.i32(i32, i32, i32)
declare float @llvm.vgpu.mad.f32(float, float, float)
declare float @llvm.vgpu.sized.fldc(i32, i32)
declare float @llvm.vgpu.fsampler(i32, float)
declare i32 @ext(i32)
define void @f(i32 %a, i32 %b, float %x, float %y, ptr %p, <4 x float> %v, i32 %i) {
  %add = add i32 %a, %b
  %mul = mul i32 %a, %b
  %shl = shl i32 %a, 1
  %ld = load i32, ptr %p
  %tr = trunc i32 %a to i16
  %icmp = icmp slt i32 %a, %b
  %bc = bitcast i32 %a to float
  %fadd = fadd float %x, %y
  %fmul = fmul float %x, %y
  %fpext = fpext float %x to double
  %i2p = inttoptr i32 %a to ptr
  %fdiv = fdiv float %x, %y
  %fcmp = fcmp olt float %x, %y
  %neg = fsub float -0.0, %x
  %sub0 = fsub float 0.0, %x
  %fneg = fneg float %x
  %gepc = getelementptr i32, ptr %p, i32 4
  %gepv = getelementptr i32, ptr %p, i32 %a
  %eq = icmp eq i32 %a, %b
  %seleq = select i1 %eq, i1 true, i1 false
  %selslt = select i1 %icmp, i1 true, i1 false
  %seli = select i1 %eq, i32 %a, i32 %b
  %exc = extractelement <4 x float> %v, i32 1
  %exv = extractelement <4 x float> %v, i32 %i
  %insc = insertelement <4 x float> %v, float %x, i32 1
  %clamp = call i32 @llvm.vgpu.clamp.i32(i32 %a, i32 0, i32 1)
  %mad = call float @llvm.vgpu.mad.f32(float %x, float %y, float %x)
  %sized = call float @llvm.vgpu.sized.fldc(i32 0, i32 1)
  %smp = call float @llvm.vgpu.fsampler(i32 0, float %x)
  %ext = call i32 @ext(i32 %a)
  %udiv = udiv i32 %a, %b
  %s2f = sitofp i32 %a to float
  %p2i = ptrtoint ptr %p to i32
  ret void
}
)";

// Shows which of the two settings, platform and extra instructions, unlocks an operation. fadd
// goes from forbidden to 1 with the switch on either platform, fdiv with the GPU whatever the
// switch says, and insc needs the switch but then costs 0. A select costs 2 on the host and 1 on
// the GPU, and drops to 0 there for %seleq, which turns an integer equality into true or false.
TEST_F(SpeculationCost, TableOnAndOffTheGPU) {
  parse(CostModule);
  struct Case {
    const char *Name;
    // The first two columns are for the host, the last two for the GPU; within a pair the second
    // has extra instructions switched on.
    unsigned Host, HostExtra, Gpu, GpuExtra;
  } Cases[] = {
      {"add", 1, 1, 1, 1},        {"mul", No, No, No, No},
      {"shl", 1, 1, 1, 1},        {"ld", 1, 1, 1, 1},
      {"tr", 1, 1, 1, 1},         {"icmp", 1, 1, 1, 1},
      {"bc", 0, 0, 0, 0},         {"fadd", No, 1, No, 1},
      {"fmul", No, 1, No, 1},     {"fpext", No, 1, No, 1},
      {"i2p", No, 1, No, 1},      {"fdiv", No, No, 1, 1},
      {"fcmp", No, No, 1, 1},     {"neg", 1, 1, 1, 1},
      {"sub0", No, No, 1, 1},     {"fneg", 1, 1, 1, 1},
      {"gepc", 1, 1, 1, 1},       {"gepv", No, No, No, No},
      {"seleq", 2, 2, 0, 0},      {"selslt", 2, 2, 1, 1},
      {"seli", 2, 2, 1, 1},       {"exc", No, No, 0, 0},
      {"exv", No, No, No, No},    {"insc", No, 0, No, 0},
      {"clamp", 2, 2, 0, 0},      {"mad", 2, 2, 1, 1},
      {"sized", 2, 2, 1, 1},      {"smp", 2, 2, 2, 2},
      {"ext", 2, 2, 2, 2},        {"udiv", No, No, No, No},
      {"s2f", No, No, No, No},    {"p2i", No, No, No, No},
  };
  // Both records skip complete, so module flags and context play no part and the switch is the one
  // difference between them.
  vgpu::SimplifyCFGOpt Plain(nullptr), Extra(nullptr);
  Extra.ExtraInstrSupported = true;
  for (bool OnGPU : {false, true}) {
    // The triple changes under a module that is already parsed, so the price has to be worked out
    // from the context at the time of the call.
    vgpu::setTargetTriple(*Ctx, OnGPU ? GPU : "x86_64-unknown-linux-gnu");
    for (const Case &C : Cases) {
      Value *V = &inst(C.Name);
      EXPECT_EQ(vgpu::ComputeSpeculationCost(Plain, V), OnGPU ? C.Gpu : C.Host)
          << C.Name << (OnGPU ? " gpu" : " host");
      EXPECT_EQ(vgpu::ComputeSpeculationCost(Extra, V),
                OnGPU ? C.GpuExtra : C.HostExtra)
          << C.Name << (OnGPU ? " gpu extra" : " host extra");
    }
  }
  // Not an instruction or a constant expression.
  EXPECT_EQ(vgpu::ComputeSpeculationCost(Plain, M->getFunction("f")->getArg(0)),
            No);
}

// The same %sized call costs 1 on the GPU in the table above. With the module flag set it may not
// be speculated, and the safety query has to agree with the price.
TEST_F(SpeculationCost, UnboundResourcesForbidSizedConstantLoads) {
  parse(std::string(CostModule) +
        "!llvm.module.flags = !{!0}\n"
        "!0 = !{i32 1, !\"vgpu.not.all.resources.bound\", i32 1}\n");
  vgpu::setTargetTriple(*Ctx, GPU);
  vgpu::SimplifyCFGOpt Opt(nullptr);
  EXPECT_EQ(vgpu::ComputeSpeculationCost(Opt, &inst("sized")), No);
  EXPECT_FALSE(vgpu::isSafeToSpeculativelyExecute(&inst("sized")));
}

// The budget is passed by reference and shrinks by the price of what is accepted. %x is an add of
// price 1, so a budget of 1 is accepted and leaves 0. %y also needs %x, which makes two adds and
// overruns the same budget.
TEST_F(SpeculationCost, DominatesMergePointSpendsTheBudget) {
  parse(R"(
define i32 @f(i1 %c, i32 %a, i32 %b) {
entry:
  br i1 %c, label %then, label %join
then:
  %x = add i32 %a, %b
  %y = add i32 %x, %a
  %m = mul i32 %a, %b
  br label %join
join:
  %p = phi i32 [ %x, %then ], [ 0, %entry ]
  %q = phi i32 [ %y, %then ], [ 0, %entry ]
  ret i32 %p
}
)");
  vgpu::SimplifyCFGOpt Opt(nullptr);
  BasicBlock *Join = inst("p").getParent();
  SmallPtrSet<Instruction *, 8> Aggressive;
  unsigned Budget = 1;
  EXPECT_TRUE(vgpu::DominatesMergePoint(Opt, &inst("x"), Join, &Aggressive, Budget));
  EXPECT_EQ(Budget, 0u);
  // The second query starts from an empty set, so it cannot lean on %x having been recorded by the
  // first.
  Aggressive.clear();
  Budget = 1;
  EXPECT_FALSE(vgpu::DominatesMergePoint(Opt, &inst("y"), Join, &Aggressive, Budget));
  // The mul is forbidden rather than expensive, so a larger budget does not help.
  Budget = 5;
  EXPECT_FALSE(vgpu::DominatesMergePoint(Opt, &inst("m"), Join, &Aggressive, Budget));
  // Values outside the conditional block, and no set at all.
  EXPECT_TRUE(vgpu::DominatesMergePoint(Opt, M->getFunction("f")->getArg(1),
                                        Join, nullptr, Budget));
  // Without a set there is nowhere to record instructions to be hoisted: a value from the
  // conditional block is refused, while the argument above needs no hoisting.
  EXPECT_FALSE(vgpu::DominatesMergePoint(Opt, &inst("x"), Join, nullptr, Budget));
  // %p is defined in the join block itself, so it cannot be available before it.
  EXPECT_FALSE(vgpu::DominatesMergePoint(Opt, &inst("p"), Join, &Aggressive, Budget));
}

// A getbit call counts as uniform in two ways: through its own metadata, or when it tests a loaded
// word of a listed constant buffer at a symbolic bit location. %notcb breaks the first half of the
// second way by loading from @other, %noloc the second half by taking the bit from an argument,
// and %l3 is no getbit call at all.
TEST_F(SpeculationCost, UniformGetBitConditions) {
  // Entry N of the base list belongs to address space 8388608 + N: @other is in space 8388610 and
  // at entry 2, @cb in 8388611 and at entry 3. Globals and list have to be changed together.
  const char *Head = R"(
@cb = external addrspace(8388611) global i32
@other = external addrspace(8388610) global i32
declare i1 @llvm.vgpu.getbit(i32, i32)
declare i32 @llvm.vgpu.get.sym.loc.by.enum(i32)
define void @f(i32 %a, i32 %b) {
  %l3 = load i32, ptr addrspace(8388611) @cb
  %l2 = load i32, ptr addrspace(8388610) @other
  %loc = call i32 @llvm.vgpu.get.sym.loc.by.enum(i32 7)
  %marked = call i1 @llvm.vgpu.getbit(i32 %a, i32 %b), !uniform.value !{}
  %plain = call i1 @llvm.vgpu.getbit(i32 %a, i32 %b)
  %cb = call i1 @llvm.vgpu.getbit(i32 %l3, i32 %loc)
  %notcb = call i1 @llvm.vgpu.getbit(i32 %l2, i32 %loc)
  %noloc = call i1 @llvm.vgpu.getbit(i32 %l3, i32 %b)
  ret void
}
!vgpu.named_addrspace.bases = !{!0, !0, !1, !2}
!0 = !{}
!1 = !{ptr addrspace(8388610) @other}
!2 = !{ptr addrspace(8388611) @cb}
)";
  parse(std::string(Head) + "!vtarn_cb_locations = !{!2}\n");
  vgpu::SimplifyCFGOpt Opt(nullptr);
  // complete is not called here, so the module that carries the lists has to be set by hand.
  Opt.Mod = M.get();
  struct Case {
    const char *Name;
    bool Uniform;
  } Cases[] = {{"marked", true}, {"plain", false}, {"cb", true},
               {"notcb", false}, {"noloc", false}, {"l3", false}};
  for (const Case &C : Cases)
    EXPECT_EQ(vgpu::isUniformGetBitCondition(Opt, &inst(C.Name)), C.Uniform)
        << C.Name;
  // Without the constant-buffer list nothing loaded is uniform.
  parse(Head);
  // The second parse freed the module that Mod pointed to. The marked call stays uniform below
  // because its metadata does not depend on the buffer list.
  Opt.Mod = M.get();
  EXPECT_FALSE(vgpu::isUniformGetBitCondition(Opt, &inst("cb")));
  EXPECT_TRUE(vgpu::isUniformGetBitCondition(Opt, &inst("marked")));
}

// The blocks differ in where the sampler coordinate comes from: an argument in a, a mad call of
// the same block in b, an fadd in c. Block c still qualifies although %s3 reads the result of %s2,
// and d shows that a block without a sampler call does not.
TEST_F(SpeculationCost, IsolatedSamplerCalls) {
  parse(R"(
declare float @llvm.vgpu.fsampler(i32, float)
declare float @llvm.vgpu.mad.f32(float, float, float)
define void @f(float %x) {
a:
  %s0 = call float @llvm.vgpu.fsampler(i32 0, float %x)
  br label %b
b:
  %m = call float @llvm.vgpu.mad.f32(float %s0, float %x, float %x)
  %s1 = call float @llvm.vgpu.fsampler(i32 1, float %m)
  br label %c
c:
  %f = fadd float %s0, %x
  %s2 = call float @llvm.vgpu.fsampler(i32 2, float %f)
  %s3 = call float @llvm.vgpu.fsampler(i32 3, float %s2)
  br label %d
d:
  ret void
}
)");
  Function *F = M->getFunction("f");
  auto block = [&](StringRef N) -> BasicBlock * {
    for (BasicBlock &BB : *F)
      if (BB.getName() == N)
        return &BB;
    return nullptr;
  };
  EXPECT_TRUE(vgpu::hasIsolatedSamplerCall(block("a")));
  EXPECT_FALSE(vgpu::hasIsolatedSamplerCall(block("b")));
  EXPECT_TRUE(vgpu::hasIsolatedSamplerCall(block("c")));
  EXPECT_FALSE(vgpu::hasIsolatedSamplerCall(block("d")));
}

// @buf and @tex are both named-space globals, but @buf is also listed as a buffer symbol, and that
// alone makes its load unsafe to speculate. The volatile load of @tex shows that the global is not
// the whole test.
TEST_F(SpeculationCost, SafetyOfNamedSpaceLoadsAndCalls) {
  parse(R"(
@buf = external addrspace(8388608) global i32
@tex = external addrspace(8388609) global i32
declare void @llvm.vgpu.kill(i1)
declare float @llvm.vgpu.mad.f32(float, float, float)
declare void @llvm.vgpu.work.group.barrier()
define void @f(float %x) {
  %lb = load i32, ptr addrspace(8388608) @buf
  %lt = load i32, ptr addrspace(8388609) @tex
  %vl = load volatile i32, ptr addrspace(8388609) @tex
  %mad = call float @llvm.vgpu.mad.f32(float %x, float %x, float %x)
  call void @llvm.vgpu.kill(i1 true)
  call void @llvm.vgpu.work.group.barrier()
  ret void
}
!vgpu.named_addrspace.bases = !{!0, !1}
!vgpu.symbols.buffer = !{!0}
!0 = !{ptr addrspace(8388608) @buf}
!1 = !{ptr addrspace(8388609) @tex}
)");
  BasicBlock &BB = entry();
  // Void calls have no name, so instructions are picked by position: 0 to 2 are the loads, 3 the
  // mad, 4 the kill, 5 the barrier. An instruction inserted into the IR shifts the numbers.
  auto at = [&](unsigned N) { return &*std::next(BB.begin(), N); };
  vgpu::setTargetTriple(*Ctx, GPU);
  EXPECT_FALSE(vgpu::isSafeToSpeculativelyExecute(at(0)));
  EXPECT_TRUE(vgpu::isSafeToSpeculativelyExecute(at(1)));
  EXPECT_FALSE(vgpu::isSafeToSpeculativelyExecute(at(2)));
  EXPECT_TRUE(vgpu::isSafeToSpeculativelyExecute(at(3)));
  EXPECT_FALSE(vgpu::isSafeToSpeculativelyExecute(at(4)));
  EXPECT_FALSE(vgpu::isSafeToSpeculativelyExecute(at(5)));
  // Off the GPU the mad is no longer known to be harmless, while the load from @tex stays safe on
  // both platforms.
  vgpu::setTargetTriple(*Ctx, "x86_64-unknown-linux-gnu");
  EXPECT_FALSE(vgpu::isSafeToSpeculativelyExecute(at(3)));
  EXPECT_TRUE(vgpu::isSafeToSpeculativelyExecute(at(1)));
}

// --- Kill merging -----------------------------------------------------------

class KillMerging : public SimplifyCFGBase {
protected:
  // Runs mergeKillRuns on the entry block of Body; returns the result.
  bool merge(const std::string &Body) {
    // Body supplies the instructions of the unlabelled entry block and whatever blocks follow it.
    // It must bring its own terminators, since just the closing brace is added.
    parse("declare void @llvm.vgpu.kill(i1)\n"
          "@named = external addrspace(8388608) global i32\n"
          "define void @f(i1 %a, i1 %b, i1 %c, i1 %d, ptr %p) {\n" +
          Body + "}\n");
    bool R = vgpu::mergeKillRuns(&entry());
    // verifyModule returns true for a broken module, hence the inverted check.
    EXPECT_FALSE(verifyModule(*M, &errs()));
    return R;
  }
  // Counts in the entry block alone, which is the block that merge works on.
  unsigned kills() {
    unsigned N = 0;
    for (Instruction &I : entry())
      N += vgpu::isKillCall(&I);
    return N;
  }
};

// A run of kills is folded when a separator follows it: a branch to the next block or a store to a
// named address space. Other instructions between two kills, such as an add or a store through a
// plain pointer, do not end the run.
TEST_F(KillMerging, RunsBeforeSeparators) {
  EXPECT_TRUE(merge("  call void @llvm.vgpu.kill(i1 %a)\n"
                    "  call void @llvm.vgpu.kill(i1 %b)\n"
                    "  br label %x\nx:\n  ret void\n"));
  EXPECT_EQ(kills(), 1u);
  // The later condition stands on the left because the OR is built from the last kill backwards.
  // The result is %1 since the unnamed entry block takes %0, and #0 is the attribute group on the
  // merged call.
  EXPECT_NE(text().find("%1 = or i1 %b, %a\n  call void @llvm.vgpu.kill(i1 %1) #0\n  br label %x"),
            std::string::npos)
      << text();
  // Merging again changes nothing.
  EXPECT_FALSE(vgpu::mergeKillRuns(&entry()));

  // Two runs in one block: %a and %b before the named store, %c and %d before the branch. Merging
  // all four would move a discard across the store.
  EXPECT_TRUE(merge("  call void @llvm.vgpu.kill(i1 %a)\n"
                    "  %x = add i32 1, 2\n"
                    "  call void @llvm.vgpu.kill(i1 %b)\n"
                    "  store i32 %x, ptr addrspace(8388608) @named\n"
                    "  call void @llvm.vgpu.kill(i1 %c)\n"
                    "  call void @llvm.vgpu.kill(i1 %d)\n"
                    "  br label %x2\nx2:\n  ret void\n"));
  EXPECT_EQ(kills(), 2u);
  std::string T = text();
  EXPECT_NE(T.find("or i1 %b, %a"), std::string::npos) << T;
  EXPECT_NE(T.find("or i1 %d, %c"), std::string::npos) << T;
  // The first merged kill has to stay in front of the store that ended its run. A missing kill
  // fails too, since a failed search gives the largest position.
  EXPECT_LT(T.find("kill(i1 %1)"), T.find("store i32"));

  // A plain store separates nothing.
  EXPECT_TRUE(merge("  call void @llvm.vgpu.kill(i1 %a)\n"
                    "  store i32 1, ptr %p\n"
                    "  call void @llvm.vgpu.kill(i1 %b)\n"
                    "  br label %x\nx:\n  ret void\n"));
  EXPECT_EQ(kills(), 1u);
}

// A return does not close a run, so two kills before it stay two, although the same pair before a
// branch is merged. A run of one leaves nothing to merge, also when the named store splits two
// kills into two such runs.
TEST_F(KillMerging, UnfinishedRunsAndSingleKillsStay) {
  struct Case {
    const char *Body;
    unsigned Kills;
  } Cases[] = {
      {"  call void @llvm.vgpu.kill(i1 %a)\n"
       "  call void @llvm.vgpu.kill(i1 %b)\n  ret void\n",
       2},
      {"  call void @llvm.vgpu.kill(i1 %a)\n  br label %x\nx:\n  ret void\n", 1},
      {"  call void @llvm.vgpu.kill(i1 %a)\n"
       "  store i32 1, ptr addrspace(8388608) @named\n"
       "  call void @llvm.vgpu.kill(i1 %b)\n  br label %x\nx:\n  ret void\n",
       2},
  };
  for (const Case &C : Cases) {
    EXPECT_FALSE(merge(C.Body)) << C.Body;
    EXPECT_EQ(kills(), C.Kills) << C.Body;
  }
}

// Starting from the last kill, an earlier condition that is constant false adds nothing and gets
// no OR. The call is still rebuilt, as its attribute group shows. In the second half the false
// belongs to the last kill and is the starting value, so the OR with %a is created and not folded.
TEST_F(KillMerging, ConstantFalseOnTheRightIsSkipped) {
  merge("  call void @llvm.vgpu.kill(i1 false)\n"
        "  call void @llvm.vgpu.kill(i1 %b)\n  br label %x\nx:\n  ret void\n");
  std::string T = text();
  EXPECT_EQ(T.find(" or "), std::string::npos) << T;
  EXPECT_NE(T.find("call void @llvm.vgpu.kill(i1 %b) #0"), std::string::npos) << T;

  merge("  call void @llvm.vgpu.kill(i1 %a)\n"
        "  call void @llvm.vgpu.kill(i1 false)\n  br label %x\nx:\n  ret void\n");
  T = text();
  EXPECT_NE(T.find("or i1 false, %a"), std::string::npos) << T;
}

TEST_F(KillMerging, MergeKillCallsOrsFromTheLast) {
  parse("declare void @llvm.vgpu.kill(i1)\n"
        "define void @f(i1 %a, i1 %b, i1 %c) {\n"
        "  call void @llvm.vgpu.kill(i1 %a)\n"
        "  call void @llvm.vgpu.kill(i1 %b)\n"
        "  call void @llvm.vgpu.kill(i1 %c)\n  ret void\n}\n");
  SmallVector<CallInst *, 3> G;
  // The calls are gathered in program order before the merge, which then changes the block without
  // a loop running over it.
  for (Instruction &I : entry())
    if (auto *CI = dyn_cast<CallInst>(&I))
      G.push_back(CI);
  CallInst *K = vgpu::mergeKillCalls(G);
  EXPECT_TRUE(K->hasFnAttr(Attribute::NoUnwind));
  // Two ORs, the merged kill and the return: the input kills do not remain beside the new one.
  EXPECT_EQ(K->getParent()->size(), 4u);
  std::string T = text();
  EXPECT_NE(T.find("%1 = or i1 %c, %b\n  %2 = or i1 %1, %a\n  call void @llvm.vgpu.kill(i1 %2)"),
            std::string::npos)
      << T;
}

} // namespace

namespace {

// --- Threading test ---------------------------------------------------------

class SimplifyCFGThreading : public SimplifyCFGBase {
protected:
  // Records a failure for an unknown label and returns null, which the caller passes straight on.
  BasicBlock *block(StringRef Name) {
    for (BasicBlock &BB : *M->getFunction("f"))
      if (BB.getName() == Name)
        return &BB;
    ADD_FAILURE() << "no block " << Name.str();
    return nullptr;
  }
  // A function whose block %b holds N adds, optionally a barrier.
  void build(unsigned N, bool Barrier, bool Loop) {
    std::string S = "declare void @llvm.vgpu.work.group.barrier()\n"
                    "define i32 @f(i1 %c, i32 %a) {\nentry:\n  br label %b\n"
                    "b:\n";
    // The adds form a chain, so each uses the one before it; with N of 0 the block holds no add.
    std::string Prev = "%a";
    for (unsigned I = 0; I != N; ++I) {
      std::string V = "%v" + std::to_string(I);
      S += "  " + V + " = add i32 " + Prev + ", 1\n";
      Prev = V;
    }
    if (Barrier)
      S += "  call void @llvm.vgpu.work.group.barrier()\n";
    // With Loop set, %b branches back to itself and becomes a loop header; otherwise both edges
    // lead to %x. The return uses %a rather than the end of the chain, because a value used
    // outside the block would cause a refusal by itself and hide what is being tested.
    S += "  br i1 %c, label %" + std::string(Loop ? "b" : "x") + ", label %x\n"
         "x:\n  ret i32 " + "%a" + "\n}\n";
    parse(S);
  }
};

// Eleven instructions before the branch are accepted and twelve refused. The block with the
// barrier is within that size, so its refusal on the GPU is due to the barrier. The last block has
// one add, which leaves the loop header as the reason.
TEST_F(SimplifyCFGThreading, SizeBarriersAndLoopHeaders) {
  build(11, false, false);
  EXPECT_TRUE(vgpu::BlockIsSimpleEnoughToThreadThrough(block("b")));
  build(12, false, false);
  EXPECT_FALSE(vgpu::BlockIsSimpleEnoughToThreadThrough(block("b")));
  // The barrier counts as the 11th instruction off the GPU.
  build(10, true, false);
  EXPECT_TRUE(vgpu::BlockIsSimpleEnoughToThreadThrough(block("b")));
  vgpu::setTargetTriple(*Ctx, GPU);
  EXPECT_FALSE(vgpu::BlockIsSimpleEnoughToThreadThrough(block("b")));
  build(1, false, true);
  EXPECT_FALSE(vgpu::BlockIsSimpleEnoughToThreadThrough(block("b")));
}

// The block is as small as it gets, with one add, but %v is returned from %x, and that use outside
// the block is enough to refuse.
TEST_F(SimplifyCFGThreading, ValuesUsedOutsideTheBlockRefuse) {
  parse("define i32 @f(i1 %c, i32 %a) {\nentry:\n  br label %b\n"
        "b:\n  %v = add i32 %a, 1\n  br i1 %c, label %x, label %y\n"
        "x:\n  ret i32 %v\ny:\n  ret i32 0\n}\n");
  EXPECT_FALSE(vgpu::BlockIsSimpleEnoughToThreadThrough(block("b")));
}

} // namespace
