// The parts of the GL passes that opt cannot reach: the order of an alias
// query, the memory-effect table and specialization with a request's
// values.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/OpenGLPasses.h"
#include "llvm/VGPU/VGPUAliasAnalysis.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/BasicAliasAnalysis.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassInstrumentation.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

using namespace llvm;

namespace {

// Each test calls parse first, then reaches the values of M by name, through inst or the module
// itself. The target triple is a property of the shared context rather than of the module text, so
// tests that depend on the target set it on Ctx after parsing.
class GLPasses : public ::testing::Test {
protected:
  GLPasses() : Ctx(vgpu::createContext()) {}
  ~GLPasses() override {
    // The destructor body runs before the members are destroyed. Without this reset the module
    // would outlive the context that owns its types and constants.
    M.reset();
    vgpu::destroyContext(Ctx);
  }

  // Replaces M, so a Module reference or a value taken from an earlier parse in the same test is
  // dead after this call. Text has to be valid IR.
  Module &parse(const char *Text) {
    SMDiagnostic Err;
    M = parseAssemblyString(Text, Err, *Ctx);
    EXPECT_TRUE(M) << Err.getMessage().str();
    return *M;
  }

  // Returns the first instruction of that name in block order; Function must have a body in M. A
  // miss fails the test and hands back the entry block's terminator, because the reference return
  // type needs some instruction.
  Instruction &inst(StringRef Function, StringRef Name) {
    for (Instruction &I : instructions(M->getFunction(Function)))
      if (I.getName() == Name)
        return I;
    ADD_FAILURE() << "no " << Name.str();
    return *M->getFunction(Function)->getEntryBlock().getTerminator();
  }

  LLVMContext *Ctx;
  std::unique_ptr<Module> M;
};

// The same two pointers are asked about three times. %l is an argument and so leads to @f, while
// @gv belongs to no function, which is why swapping them changes the answer.
TEST_F(GLPasses, AliasStepTakesItsFunctionFromTheFirstPointer) {
  parse("@gv = external addrspace(1) global i32\n"
        "define void @f(ptr addrspace(3) %l) {\n  ret void\n}\n");
  Value *G = M->getGlobalVariable("gv");
  Value *L = M->getFunction("f")->getArg(0);
  vgpu::setTargetTriple(*Ctx, "mk3av1-mobile-win32");
  EXPECT_EQ(vgpu::gpuAddressSpaceAlias(L, G), AliasResult::NoAlias);
  // A global first skips the GPU step, whatever the second pointer is.
  EXPECT_EQ(vgpu::gpuAddressSpaceAlias(G, L), AliasResult::MayAlias);
  // With a triple of another target the spaces 3 and 1 prove nothing, so even the order that gave
  // NoAlias above falls back to MayAlias.
  vgpu::setTargetTriple(*Ctx, "x86_64-unknown-linux-gnu");
  EXPECT_EQ(vgpu::gpuAddressSpaceAlias(L, G), AliasResult::MayAlias);
}

// Spaces decide two pointers only when they lead to different objects.
TEST_F(GLPasses, AliasStepKeepsPointersToOneObject) {
  // %c and %e lie in space 2 and %l in space 3, yet both are derived from %l, so NoAlias would be
  // wrong for them. %g lies in space 2 as well but comes from @gv, a different object, and there
  // the differing spaces decide.
  parse("@gv = external addrspace(1) global i32\n"
        "define void @f(ptr addrspace(3) %l) {\n"
        "  %c = addrspacecast ptr addrspace(3) %l to ptr addrspace(2)\n"
        "  %e = getelementptr i32, ptr addrspace(2) %c, i32 1\n"
        "  %g = addrspacecast ptr addrspace(1) @gv to ptr addrspace(2)\n"
        "  ret void\n}\n");
  vgpu::setTargetTriple(*Ctx, "mk3av1-mobile-win32");
  Value *L = M->getFunction("f")->getArg(0);
  struct Case {
    const char *Name;
    AliasResult Expected;
  } Cases[] = {{"c", AliasResult::MayAlias},
               {"e", AliasResult::MayAlias},
               {"g", AliasResult::NoAlias}};
  for (const Case &C : Cases)
    EXPECT_EQ(vgpu::gpuAddressSpaceAlias(L, &inst("f", C.Name)), C.Expected)
        << C.Name;
}

// The GPU step answers a call only where the chain behind it answers the
// same: calls that read, write or say nothing keep BasicAA's answer.
TEST_F(GLPasses, AliasChainCallAnswersMatchBasicAA) {
  // The seven calls are numbered from 0 in this order: %none, %rd, @writes, @argonly, @plain,
  // %site, %bundle. The index arithmetic at the end of the test relies on it, so a call added in
  // the middle shifts the expected positions.
  parse("define void @f(ptr %p, ptr addrspace(3) %l, float %x) {\n"
        "  %a = alloca i32\n"
        "  %none = call float @pure(float %x)\n"
        "  %rd = call float @reads(ptr %p)\n"
        "  call void @writes(ptr %p)\n"
        "  call void @argonly(ptr %a)\n"
        "  call void @plain()\n"
        "  %site = call float @plain.f(float %x) memory(none)\n"
        "  %bundle = call float @pure(float %x) [ \"deopt\"() ]\n"
        "  ret void\n}\n"
        "declare float @pure(float) memory(none)\n"
        "declare float @reads(ptr) memory(read)\n"
        "declare void @writes(ptr) memory(write)\n"
        "declare void @argonly(ptr) memory(argmem: readwrite)\n"
        "declare void @plain()\n"
        "declare float @plain.f(float)\n");
  vgpu::setTargetTriple(*Ctx, "mk3av1-mobile-win32");
  Function &F = *M->getFunction("f");
  // Builds a fresh analysis manager for each chain, so no cached result of one run can reach the
  // other. The two chains differ in nothing but the GPU step.
  auto Answers = [&](bool GPU) {
    FunctionAnalysisManager FAM;
    FAM.registerPass([GPU] {
      AAManager AA;
      // AAResults intersects what its analyses say, in registration order. A GPU answer that is
      // too narrow therefore cannot be widened again by BasicAA and shows up as a difference
      // between the two runs.
      if (GPU)
        AA.registerFunctionAnalysis<vgpu::VGPUAA>();
      AA.registerFunctionAnalysis<BasicAA>();
      return AA;
    });
    // AAManager merely names the analyses it wants; the manager has to know how to build each one,
    // along with the analyses they query in turn.
    FAM.registerPass([] { return vgpu::VGPUAA(); });
    FAM.registerPass([] { return BasicAA(); });
    FAM.registerPass([] { return AssumptionAnalysis(); });
    FAM.registerPass([] { return DominatorTreeAnalysis(); });
    FAM.registerPass([] { return TargetLibraryAnalysis(); });
    FAM.registerPass([] { return TargetIRAnalysis(); });
    // The manager asks for this analysis whenever it computes another result, so getResult fails
    // without it even though no instrumentation is used here.
    FAM.registerPass([] { return llvm::PassInstrumentationAnalysis(); });
    AAResults &AA = FAM.getResult<AAManager>(F);
    // Unknown extent around three kinds of pointer: a generic argument, an argument in space 3 and
    // a local alloca. Every call is asked about all three, which gives three consecutive entries
    // of Out per call.
    MemoryLocation Locs[] = {MemoryLocation::getBeforeOrAfter(F.getArg(0)),
                             MemoryLocation::getBeforeOrAfter(F.getArg(1)),
                             MemoryLocation::getBeforeOrAfter(&inst("f", "a"))};
    std::vector<ModRefInfo> Out;
    std::vector<MemoryEffects> Effects;
    for (Instruction &I : instructions(F))
      if (auto *Call = dyn_cast<CallBase>(&I)) {
        for (const MemoryLocation &Loc : Locs)
          Out.push_back(AA.getModRefInfo(Call, Loc));
        Effects.push_back(AA.getMemoryEffects(Call));
      }
    // The answers are returned by value because AA belongs to FAM, which ends with this lambda.
    return std::make_pair(Out, Effects);
  };
  auto [WithGPU, GPUEffects] = Answers(true);
  auto [Basic, BasicEffects] = Answers(false);
  EXPECT_EQ(WithGPU, Basic);
  EXPECT_EQ(GPUEffects, BasicEffects);
  // Equality of the two runs would also hold if both were wrong in the same way, so some answers
  // are pinned to fixed values too.
  EXPECT_EQ(GPUEffects[0], MemoryEffects::none());
  EXPECT_EQ(GPUEffects[1], MemoryEffects::readOnly());
  // Pure calls (by declaration or call site) touch none of the locations;
  // the others touch the argument pointer.
  ASSERT_EQ(WithGPU.size(), 21u);
  // Calls 0 and 5 are %none and %site; for call 5 the entries are 15 to 17. @plain.f has no memory
  // attribute of its own, so the call site's has to be honored.
  for (unsigned Call : {0u, 5u})
    for (unsigned L = 0; L < 3; ++L)
      EXPECT_EQ(WithGPU[Call * 3 + L], ModRefInfo::NoModRef) << Call << L;
  // These indexes pick location 0, the argument %p. Index 12 belongs to call 4, @plain, which
  // states no memory effects and so may both read and write.
  EXPECT_EQ(WithGPU[1 * 3], ModRefInfo::Ref);
  EXPECT_EQ(WithGPU[2 * 3], ModRefInfo::Mod);
  EXPECT_EQ(WithGPU[4 * 3], ModRefInfo::ModRef);
  // A reading bundle makes a pure callee's call read.
  EXPECT_EQ(WithGPU[6 * 3], ModRefInfo::Ref);
}

// Pins hasGPUMemoryEffect for one instruction of each sort. The address space matters for the
// store, while a load from the same space does not count; atomics count whether written as
// intrinsics or as IR instructions, but the fence and an ordinary call do not.
TEST_F(GLPasses, MemoryEffectsAKillMustNotCross) {
  parse("define void @f(ptr addrspace(8388608) %n, ptr %p, i32 %v) {\n"
        "  store i32 %v, ptr addrspace(8388608) %n\n"
        "  store i32 %v, ptr %p\n"
        "  %a = call i32 @llvm.vgpu.atomic.add.oob.i32(ptr %p, i32 %v)\n"
        "  %b = call i32 @llvm.atomic.load.add.i32.p0(ptr %p, i32 %v)\n"
        "  %c = atomicrmw add ptr %p, i32 %v seq_cst\n"
        "  %d = cmpxchg ptr %p, i32 %v, i32 0 seq_cst seq_cst\n"
        "  call void @llvm.vgpu.atomic.work.item.fence()\n"
        "  %e = call i32 @plain(ptr %p)\n"
        "  %f = load i32, ptr addrspace(8388608) %n\n"
        "  ret void\n}\n"
        "declare i32 @llvm.vgpu.atomic.add.oob.i32(ptr, i32)\n"
        "declare i32 @llvm.atomic.load.add.i32.p0(ptr, i32)\n"
        "declare void @llvm.vgpu.atomic.work.item.fence()\n"
        "declare i32 @plain(ptr)\n");
  std::vector<bool> Effects;
  for (Instruction &I : instructions(M->getFunction("f")))
    Effects.push_back(vgpu::hasGPUMemoryEffect(&I));
  // One entry per instruction of @f in order, including the final ret. Comparing whole vectors
  // also catches a missing or extra instruction.
  std::vector<bool> Expected = {true,  false, true,  true,  true,
                                true,  false, false, false, false};
  EXPECT_EQ(Effects, Expected);
  EXPECT_FALSE(vgpu::hasGPUMemoryEffect(nullptr));
}

// The first element of each handle vector, 5 and 7, is the location that addSampler ties to a
// name. %s uses both reads, so a test can find what became of them in its operands 0 and 1.
constexpr const char *SamplerModule =
    "@__vorx_gShaderLang = internal constant <2 x i32> <i32 1, i32 15>\n"
    "@tex = external global i32\n"
    "@tex.member = external global i32\n"
    "define <3 x float> @main() {\n"
    "  %a = call <3 x float> @llvm.vgpu.fsampler.v3f32(i32 0, <4 x i32> "
    "<i32 5, i32 0, i32 0, i32 0>)\n"
    "  %b = call float @llvm.vgpu.fsampler.f32(i32 0, <4 x i32> "
    "<i32 7, i32 0, i32 0, i32 0>)\n"
    "  %s = insertelement <3 x float> %a, float %b, i32 0\n"
    "  ret <3 x float> %s\n}\n"
    "declare <3 x float> @llvm.vgpu.fsampler.v3f32(i32, <4 x i32>)\n"
    "declare float @llvm.vgpu.fsampler.f32(i32, <4 x i32>)\n";

// Symbol node of a sampler (kind 14) at Location.
void addSampler(Module &M, StringRef Name, uint32_t Location) {
  LLVMContext &C = M.getContext();
  Type *I32 = Type::getInt32Ty(C);
  // The operand order is the layout of a symbol node: the global, its kind, a zero and the
  // location as i64. Name must be a global of M.
  Metadata *Ops[] = {
      ConstantAsMetadata::get(M.getGlobalVariable(Name)),
      ConstantAsMetadata::get(ConstantInt::get(I32, 14)),
      ConstantAsMetadata::get(ConstantInt::get(I32, 0)),
      ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(C), Location))};
  // The list is created on the first call and extended by later ones, so two calls describe two
  // samplers.
  M.getOrInsertNamedMetadata("vgpu.symbols.const")
      ->addOperand(MDNode::get(C, Ops));
}

// Both reads have a symbol and an entry that names it, but just the one at location 5 may be
// folded. The entries point at the local arrays, which stay alive while the pass runs.
TEST_F(GLPasses, SpecializationByNameFoldsSamplerReads) {
  Module &Mod = parse(SamplerModule);
  addSampler(Mod, "tex", 5);
  addSampler(Mod, "tex.member", 7);
  float Values[3] = {1.5f, -2.0f, 4.0f};
  float Other[1] = {9.0f};
  vgpu::VGPUSpecializationEntry Entries[3] = {};
  // The fragment stage's bit (4); the first entry for a location wins.
  Entries[0].ShaderStageMask = 1u << 4;
  // Twelve bytes are three floats, enough for the whole <3 x float> read of tex.
  Entries[0].Kind = 1;
  Entries[0].Name = "tex";
  Entries[0].Value = Values;
  Entries[0].ResourceValueSize = 12;
  // The copy keeps the name tex, so it competes with entry 0 for location 5. If it won, element 0
  // would be 9.0 instead of 1.5.
  Entries[1] = Entries[0];
  Entries[1].Value = Other;
  Entries[1].ResourceValueSize = 4;
  // A member name is never specialized.
  Entries[2] = Entries[1];
  Entries[2].Name = "tex.member";
  vgpu::VGPUSpecializationInfo Info{3, Entries};
  vgpu::OpenGLSpecialization Pass(&Info, false);
  EXPECT_TRUE(Pass.runOnModule(Mod));
  EXPECT_FALSE(verifyModule(Mod, &errs()));
  // Looked up after the pass has run, so operand 0 shows what replaced the first read. Elements 0
  // and 2 are checked to see that the vector was filled in order.
  auto &Ins = cast<InsertElementInst>(inst("main", "s"));
  auto *Folded = dyn_cast<Constant>(Ins.getOperand(0));
  ASSERT_TRUE(Folded);
  EXPECT_EQ(cast<ConstantFP>(Folded->getAggregateElement(0u))
                ->getValueAPF()
                .convertToFloat(),
            1.5f);
  EXPECT_EQ(cast<ConstantFP>(Folded->getAggregateElement(2u))
                ->getValueAPF()
                .convertToFloat(),
            4.0f);
  // The scalar read at location 7 is still a call, although entry 2 names its symbol.
  EXPECT_TRUE(isa<CallInst>(Ins.getOperand(1)));
}

// Two ways for a matching name to have no effect. Info holds a pointer to Entry, so the stage mask
// is changed in place between the two runs.
TEST_F(GLPasses, SpecializationByNameNeedsStageAndSymbols) {
  float Values[3] = {1.0f, 2.0f, 3.0f};
  vgpu::VGPUSpecializationEntry Entry = {};
  Entry.Kind = 1;
  Entry.Name = "tex";
  Entry.Value = Values;
  Entry.ResourceValueSize = 12;
  vgpu::VGPUSpecializationInfo Info{1, &Entry};
  // The vertex stage's bit only: the fragment reads stay.
  Module &Mod = parse(SamplerModule);
  // The symbol is present here, which leaves the stage mask as the sole reason for the pass to
  // change nothing.
  addSampler(Mod, "tex", 5);
  Entry.ShaderStageMask = 1u << 0;
  EXPECT_FALSE(vgpu::OpenGLSpecialization(&Info, false).runOnModule(Mod));
  // Without constant symbols nothing matches a name.
  Module &Bare = parse(SamplerModule);
  // The mask now fits the stage, but addSampler was not called on this fresh module, so tex cannot
  // be tied to location 5.
  Entry.ShaderStageMask = 1u << 4;
  EXPECT_FALSE(vgpu::OpenGLSpecialization(&Info, false).runOnModule(Bare));
}

// Identifiers 1 and 2 have entries and 3 has none. The conversions %e, %x and %y give each
// constant a named user, through which the replaced value is read back.
TEST_F(GLPasses, SpecializationConstantsByIdentifier) {
  parse("define float @main() {\n"
        "  %h = call half @llvm.vgpu.get.special.const.float.f16.f16(i32 1, half "
        "1.0)\n"
        "  %i = call i32 @llvm.vgpu.get.special.const.int.i32.i32(i32 2, i32 7)\n"
        "  %j = call i32 @llvm.vgpu.get.special.const.int.i32.i32(i32 3, i32 8)\n"
        "  %e = fpext half %h to float\n"
        "  %x = sitofp i32 %i to float\n"
        "  %y = sitofp i32 %j to float\n"
        "  %s = fadd float %e, %x\n"
        "  %t = fadd float %s, %y\n"
        "  ret float %t\n}\n"
        "declare half @llvm.vgpu.get.special.const.float.f16.f16(i32, half)\n"
        "declare i32 @llvm.vgpu.get.special.const.int.i32.i32(i32, i32)\n");
  // The raw bits of 2.0 as a half: exponent field 16 less the bias of 15 gives 2 to the power 1,
  // with an empty fraction. The default in the IR is 1.0, so the two can be told apart.
  uint16_t HalfTwo = 0x4000;
  int32_t MinusFive = -5, Ignored = 99;
  vgpu::VGPUSpecializationEntry Entries[3] = {};
  for (auto &E : Entries)
    E.ShaderStageMask = 0x3F;
  Entries[0].Identifier = 1;
  Entries[0].IsIdentifier = 1;
  Entries[0].Value = &HalfTwo;
  Entries[0].ResourceValueSize = 2;
  Entries[1].Identifier = 2;
  Entries[1].IsIdentifier = 1;
  Entries[1].Value = &MinusFive;
  Entries[1].ResourceValueSize = 4;
  // A second entry for identifier 2. The result must stay -5, so the first match wins here as it
  // does for names.
  Entries[2] = Entries[1];
  Entries[2].Value = &Ignored;
  vgpu::VGPUSpecializationInfo Info{3, Entries};
  EXPECT_TRUE(vgpu::OpenGLSpecialization(&Info, true).runOnModule(*M));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  auto *E = cast<ConstantFP>(inst("main", "e").getOperand(0));
  // Comparing the bit pattern shows that the two bytes were taken as a half without a conversion.
  EXPECT_EQ(E->getValueAPF().bitcastToAPInt().getZExtValue(), 0x4000u);
  EXPECT_EQ(cast<ConstantInt>(inst("main", "x").getOperand(0))->getSExtValue(),
            -5);
  // No entry: the default.
  EXPECT_EQ(cast<ConstantInt>(inst("main", "y").getOperand(0))->getSExtValue(),
            8);
}

} // namespace
