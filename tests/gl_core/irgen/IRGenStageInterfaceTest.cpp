// The stage interface of the entry function: inputs loaded in the prologue
// and outputs stored before the return, through named pointers in the
// order of "vgpu.named_addrspace.bases"; the symbols left alone or removed,
// the sample-mask words past the device's samples, the device index, the
// deferred kills and the semantic table.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Builds small entry functions in memory, hands interface symbols to emitEntryPrologue and checks
// the IR, metadata and values that come out. Most tests follow one path: take a generator for a
// stage, shape main with openEntry, make symbols with iface, run the prologue, then compare the
// module text. Everything the prologue depends on (device context, flags, body code) has to be in
// place before that call. Contexts made by contextWith are shared state of the fixture and live
// until its destructor. The semantic table test skips the entry function and calls the lookup
// directly.
class IRGenStageInterface : public IRGenFixture {
protected:
  // The generators go first because some of them hold a device taken from these contexts. The base
  // destructor runs after this one, so leaving the clearing to it would let generators outlive
  // their contexts.
  ~IRGenStageInterface() override {
    Generators.clear();
    for (vglc::Context *C : Contexts)
      VGLCDestroyContext(C);
  }
  // main as entry (allocas, branch) and body (the insertion block, ending
  // in the return).
  static Function *openEntry(LLVMIRGen &G) {
    Function *F = openMain(G);
    BasicBlock *Entry = &F->getEntryBlock();
    // The old terminator has to go before the branch is added, since a block may hold just one
    // terminator, at its end.
    Entry->getTerminator()->eraseFromParent();
    BasicBlock *Body = BasicBlock::Create(*G.llvmContext, "body", F);
    BranchInst::Create(Body, Entry);
    ReturnInst::Create(*G.llvmContext, Body);
    // Generator and module updater each keep an insertion block; both must name the body, or new
    // instructions could land in different blocks.
    G.insertBlock = G.moduleUpdater.insertBlock = Body;
    // Output stores and end kills go in front of this block's return, while input loads go to the
    // entry block.
    G.returnBlock = Body;
    return F;
  }
  // An interface symbol of built-in code Code whose variable is a private
  // global "<Name>.v" of Ty and whose interface global is Name.
  Symbol *iface(LLVMIRGen &G, const char *Name, uint16_t Code, Type *Ty,
                uint16_t TypeCode = 3, bool Interface = true,
                int32_t Location = 0) {
    Symbol *S = symbol(Name, 0, TypeCode, 3, Code);
    // Without bit 14 the symbol is not treated as part of the interface: a_unused below gets no
    // base and its global is removed.
    if (Interface)
      S->flags |= 1u << 14;
    S->setLocation(Location, -1);
    // This global carries the plain name that bases() reports. The name must be new in the module,
    // as LLVM would otherwise add a suffix and the checks by name would miss it.
    new GlobalVariable(*G.module, Ty, false, GlobalValue::ExternalLinkage,
                       nullptr, Name);
    // The storage that shader code reads and writes. A private global must be a definition, hence
    // the null initializer; a bare declaration would fail the verifier.
    auto *Var = new GlobalVariable(*G.module, Ty, false,
                                   GlobalValue::PrivateLinkage,
                                   Constant::getNullValue(Ty),
                                   std::string(Name) + ".v");
    auto Info = G.makeInfo();
    Info->value = Var;
    Info->storageType = Ty;
    Info->componentCount = 1;
    // The info moves into the operand, so its fields have to be filled in before this call.
    S->operand = G.createOperand(std::move(Info), 0, S);
    return S;
  }
  // Creates a context whose client answers Query with Value. The answer is set before creation, so
  // it is already there if the context asks while being built. A negative Family keeps the family
  // the client reports.
  vglc::Context *contextWith(uint32_t Query, uint32_t Value, int32_t Family = -1) {
    Client.setQueryAnswer(Query, Value);
    // A copy, so the family override below reaches this one context and leaves the client's own
    // interface as it was.
    VGLC_CLIENT_INTERFACE I = Client.interface();
    if (Family >= 0)
      I.family = Family;
    auto *C = static_cast<vglc::Context *>(VGLCCreateContext(&I));
    EXPECT_TRUE(C);
    Contexts.push_back(C);
    return C;
  }
  // Names of the base globals in metadata order, which is also the order of their address spaces.
  // A module without the metadata gives an empty list.
  static std::vector<std::string> bases(const Module &M) {
    std::vector<std::string> Out;
    if (const NamedMDNode *N = M.getNamedMetadata(contract::NamedAddrSpaceBases))
      for (const MDNode *Op : N->operands())
        Out.push_back(
            cast<ValueAsMetadata>(Op->getOperand(0))->getValue()->getName().str());
    return Out;
  }
  // Contexts to destroy with the fixture, after the generators.
  std::vector<vglc::Context *> Contexts;
};

// Seven symbols go in and four named pointers come out. Address spaces count up from 8388608 in
// list order: a_pos takes 8388608, a_col 8388609, v_col 8388610 and gl_Position 8388611.
TEST_F(IRGenStageInterface, VertexInterfaceThroughNamedPointers) {
  LLVMIRGen &G = generator(0);
  Function *F = openEntry(G);
  auto *V4 = FixedVectorType::get(G.floatTy, 4);
  Symbol *Pos = iface(G, "a_pos", 20, V4);
  Symbol *Col = iface(G, "a_col", 20, V4, 3, true, 1);
  Symbol *Out = iface(G, "v_col", 21, V4);
  Symbol *Position = iface(G, "gl_Position", 81, V4);
  Symbol *Plain = iface(G, "a_unused", 20, V4, 3, false); // bit 14 clear
  // This symbol and the next have bit 14 set, yet their codes 8 and 0 get no base either.
  Symbol *Last = iface(G, "gl_LastFragData", 8, V4);
  Symbol *Temp = iface(G, "t", 0, V4);
  // The body writes the output from an input.
  auto *In = G.createLoad(V4, Col->operand->info->value);
  // Written before the prologue exists. It still sees the loaded input, because the prologue's
  // copies go to the entry block, which runs before the body.
  G.createStore(In, Out->operand->info->value);
  EXPECT_EQ(G.emitEntryPrologue({Pos, Col, Out, Position, Plain, Last, Temp}), 0);
  EXPECT_EQ(bases(*G.module),
            (std::vector<std::string>{"a_pos", "a_col", "v_col", "gl_Position"}));
  EXPECT_FALSE(G.module->getNamedGlobal("a_unused"));
  // 0x800001 is 8388609, the second address space, as a_col is second in the list of bases.
  EXPECT_EQ(G.getNamedAddressSpace(G.module->getNamedGlobal("a_col")),
            0x800001u);
  const NamedMDNode *Inputs = G.module->getNamedMetadata(contract::SymbolsInput);
  const NamedMDNode *Outputs = G.module->getNamedMetadata(contract::SymbolsOutput);
  ASSERT_TRUE(Inputs && Outputs);
  EXPECT_EQ(Inputs->getNumOperands(), 2u);
  EXPECT_EQ(Outputs->getNumOperands(), 2u);
  (void)F;
  // Later prologue code lands in front of earlier code: a_col's copy comes
  // before a_pos's; outputs are zeroed in the entry block and stored in
  // front of the return.
  checkModule(*G.module, "IRGenStageInterface", "vertex",
              "CHECK: define void @main()\n"
              "CHECK-NEXT: entry:\n"
              "CHECK-NEXT: [[PI:%.*]] = load <4 x float>, ptr addrspace(8388608) null\n"
              "CHECK-NEXT: [[CI:%.*]] = load <4 x float>, ptr addrspace(8388609) null\n"
              "CHECK-NEXT: store <4 x float> zeroinitializer, ptr @gl_Position.v\n"
              "CHECK-NEXT: store <4 x float> zeroinitializer, ptr @v_col.v\n"
              "CHECK-NEXT: store <4 x float> [[CI]], ptr @a_col.v\n"
              "CHECK-NEXT: store <4 x float> [[PI]], ptr @a_pos.v\n"
              "CHECK-NEXT: br label %body\n"
              "CHECK: body:\n"
              "CHECK: store <4 x float> {{.*}}, ptr @v_col.v\n"
              "CHECK-NEXT: [[OV:%.*]] = load <4 x float>, ptr @v_col.v\n"
              "CHECK-NEXT: store <4 x float> [[OV]], ptr addrspace(8388610) null\n"
              "CHECK-NEXT: [[GP:%.*]] = load <4 x float>, ptr @gl_Position.v{{.*}}!invariant\n"
              "CHECK-NEXT: store <4 x float> [[GP]], ptr addrspace(8388611) null{{.*}}!invariant\n"
              "CHECK-NEXT: ret void\n"
              "CHECK: !vgpu.named_addrspace.bases = !{![[P:[0-9]+]], "
              "![[C:[0-9]+]], ![[O:[0-9]+]], ![[Q:[0-9]+]]}\n"
              "CHECK: ![[P]] = !{ptr @a_pos}\n");
}

TEST_F(IRGenStageInterface, SampleMaskWordsPastTheDeviceSamplesAreZero) {
  // Eight samples fit in the first 32-bit mask word, so of the two words just word 0 is loaded and
  // word 1 is stored as zero.
  vglc::Context *C = contextWith(370, 8);
  // The expected text holds only for a device of eight samples, so the test stops here if the
  // answer did not arrive.
  ASSERT_EQ(C->getMaxSamples(), 8);
  LLVMIRGen &G = generator(4);
  // Has to precede the prologue, which takes the sample count from the device.
  G.context = deviceOf(C);
  openEntry(G);
  auto *Mask = ArrayType::get(G.i32Ty, 2);
  Symbol *S = iface(G, "gl_SampleMaskIn", 62, Mask, 0);
  G.emitEntryPrologue({S}, nullptr, nullptr, nullptr, false, false, true);
  checkModule(*G.module, "IRGenStageInterface", "sample-mask",
              "CHECK: entry:\n"
              "CHECK-NEXT: [[W:%.*]] = load i32, ptr addrspace(8388608) null\n"
              "CHECK-NEXT: store i32 0, ptr getelementptr ([2 x i32], "
              "ptr @gl_SampleMaskIn.v, i32 0, i32 1)\n"
              "CHECK-NEXT: store i32 [[W]], ptr @gl_SampleMaskIn.v\n");
}

TEST_F(IRGenStageInterface, DeviceIndexFollowsTheOptionExceptInCompute) {
  VGLC_SHADER_OPTIONS O = optionsWith(0);
  // Bit 3 of option word 2 makes the device index come from the view index.
  O.allVGLCOptions[2] = 1u << 3;
  // The same options give a view read in stage 0 and a constant in stage 5; stage 0 without
  // options gives a constant too.
  struct Case {
    unsigned Stage;
    const VGLC_SHADER_OPTIONS *Options;
    bool ReadsView;
  } Cases[] = {{0, &O, true}, {5, &O, false}, {0, nullptr, false}};
  for (const Case &Cs : Cases) {
    // Tells the cases apart in a failure: 1 for stage 0 with options, 51 for stage 5 with options,
    // 0 for stage 0 without.
    SCOPED_TRACE(Cs.Stage * 10 + bool(Cs.Options));
    LLVMIRGen &G = generator(Cs.Stage, Cs.Options);
    Function *F = openEntry(G);
    // Present in all three cases, so a constant result comes from the stage or the options and not
    // from a lack of this global.
    new GlobalVariable(*G.module, G.i32Ty, false, GlobalValue::ExternalLinkage,
                       nullptr, "gl_ViewID_OVR");
    // Here the interface global is itself the variable, unlike the pair made by iface, so the
    // prologue's store can be found by this pointer.
    auto *Dev = new GlobalVariable(*G.module, G.i16Ty, false,
                                   GlobalValue::ExternalLinkage, nullptr,
                                   "gl_DeviceIndex");
    Symbol *S = symbol("gl_DeviceIndex", 0, 0, 3, 77);
    S->flags |= 1u << 14;
    auto Info = G.makeInfo();
    Info->value = Dev;
    Info->storageType = G.i16Ty;
    S->operand = G.createOperand(std::move(Info), 0, S);
    G.emitEntryPrologue({S});
    StoreInst *Store = nullptr;
    // Keeps the last store in the entry block that writes the variable directly.
    for (Instruction &I : F->getEntryBlock())
      if (auto *St = dyn_cast<StoreInst>(&I))
        if (St->getPointerOperand() == Dev)
          Store = St;
    ASSERT_TRUE(Store);
    if (Cs.ReadsView) {
      // The view index is i32 and the device index i16, so a truncation stands between load and
      // store.
      auto *T = dyn_cast<TruncInst>(Store->getValueOperand());
      ASSERT_TRUE(T);
      EXPECT_EQ(cast<LoadInst>(T->getOperand(0))->getPointerOperand()->getName(),
                "gl_ViewID_OVR");
    } else {
      EXPECT_TRUE(isa<ConstantInt>(Store->getValueOperand()));
    }
  }
}

TEST_F(IRGenStageInterface, DeferredKillsAtTheEnd) {
  // Family 0 takes the flag route: one end kill, also after an early
  // return; with the render-target-0 test the kill also covers unwritten
  // colour.
  LLVMIRGen &G = generator(4);
  G.context = deviceOf(contextWith(0, 0, 0));
  openEntry(G);
  // Both flags are created before the prologue, which clears them in the entry block. The kill
  // condition is discard or not written: with both flags false it is true, and once colour is
  // written it follows the discard flag alone.
  G.createDiscardFlag();
  G.createRT0WriteTestFlag();
  G.earlyReturn = true;
  // With no symbols there are no interface copies, so the checked lines hold flag code alone.
  G.emitEntryPrologue({});
  checkModule(*G.module, "IRGenStageInterface", "deferred-kills",
              "CHECK: entry:\n"
              "CHECK-NEXT: store i1 false, ptr @__vorx_Discard\n"
              "CHECK-NEXT: store i1 false, ptr @__vorx_RT0_Write_Test\n"
              "CHECK: body:\n"
              "CHECK-NEXT: [[D:%.*]] = load i1, ptr @__vorx_Discard\n"
              "CHECK-NEXT: [[W:%.*]] = load i1, ptr @__vorx_RT0_Write_Test\n"
              "CHECK-NEXT: [[N:%.*]] = xor i1 [[W]], true\n"
              "CHECK-NEXT: [[K:%.*]] = or i1 [[D]], [[N]]\n"
              "CHECK-NEXT: call void @llvm.vgpu.kill(i1 [[K]])\n"
              "CHECK-NEXT: ret void\n");
}

TEST_F(IRGenStageInterface, SemanticTable) {
  LLVMIRGen &G = generator(2);
  // In is the semantic passed in and Want the one left afterwards. Code 81 turns 0 into 152 but
  // keeps a non-zero 207.
  struct Row {
    uint32_t Code, In, Want;
    bool Input;
  } Rows[] = {{0, 77, 77, false},   {29, 0, 139, true},  {37, 0, 141, true},
              {39, 0, 152, true},   {62, 0, 142, true},  {81, 0, 152, false},
              {81, 207, 207, false}, {83, 0, 130, false}, {102, 0, 133, false},
              {200, 5, 5, true}};
  for (const Row &R : Rows) {
    uint32_t S = R.In;
    // Starts as true so that the rows expecting false show the call clearing it.
    bool Input = true;
    G.getBuiltinSemantic(R.Code, S, Input);
    EXPECT_EQ(S, R.Want) << R.Code;
    EXPECT_EQ(Input, R.Input) << R.Code;
  }
  uint32_t S = 0;
  bool Input = true;
  G.getBuiltinSemantic(95, S, Input);
  EXPECT_EQ(G.tessFactorReadSize, 24u);
  // Code 94 after code 95 must leave the size at 24.
  G.getBuiltinSemantic(94, S, Input);
  EXPECT_EQ(G.tessFactorReadSize, 24u);
  // 99 and 100 change only from family 2 on.
  LLVMIRGen &Old = generator(0);
  Old.context = deviceOf(contextWith(0, 0, 1));
  // A non-zero start: family 1 leaves the 9 alone, while family 2 replaces the same 9 with 153,
  // unlike code 81 above.
  S = 9;
  Old.getBuiltinSemantic(99, S, Input);
  EXPECT_EQ(S, 9u);
  LLVMIRGen &New = generator(0);
  New.context = deviceOf(contextWith(0, 0, 2));
  New.getBuiltinSemantic(99, S, Input);
  EXPECT_EQ(S, 153u);
}

TEST_F(IRGenStageInterface, FragmentSubgroupInvocationThroughTheCounter) {
  LLVMIRGen &G = generator(4);
  Function *F = openEntry(G);
  Symbol *S = iface(G, "gl_SubgroupInvocationID", 50, G.i16Ty, 0);
  Symbol *C = iface(G, "v_c", 20, FixedVectorType::get(G.floatTy, 2), 1);
  G.emitEntryPrologue({S, C});
  EXPECT_TRUE(G.module->getNamedMetadata("vtarn_has_subgroup"));
  EXPECT_TRUE(G.module->getNamedGlobal("ugpr"));
  // Entry and body from openEntry make two, the counter four and the tail one. The load of v_c
  // stays in the entry block and its store lands in the tail, which the entry dominates.
  EXPECT_EQ(F->size(), 7u); // the counter's four blocks and the tail
  checkModule(*G.module, "IRGenStageInterface", "fragment-subgroup",
              "CHECK: @ugpr = internal addrspace(5) global i32 0\n"
              "CHECK: entry:\n"
              "CHECK-NEXT: [[V:%.*]] = load <2 x float>, ptr addrspace(8388608) null\n"
              "CHECK: exit:\n"
              "CHECK: [[R:%.*]] = load i32\n"
              "CHECK-NEXT: br label %[[T:[0-9]+]]\n"
              "CHECK: [[T]]:\n"
              "CHECK-NEXT: [[N:%.*]] = trunc i32 [[R]] to i16\n"
              "CHECK-NEXT: store i16 [[N]], ptr @gl_SubgroupInvocationID\n"
              "CHECK-NEXT: store <2 x float> [[V]], ptr @v_c.v\n");
}

} // namespace vglc_test
