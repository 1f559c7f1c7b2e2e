// Function bodies: parameters, return blocks and values, the tessellation
// and geometry prologues (names, streams, initial stores, the kill at the
// exit, the fiber shift, the register nodes), the I/O records; a vertex and
// a geometry "main" built whole through the API against golden files.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "intrinsics/IntrinsicCache.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Holds the helpers shared by these tests. A test takes a generator for one stage, opens a
// function with beginFunction and reads the module straight from memory, so most checks look at
// instructions and globals rather than at printed text. The return block stays outside the
// function until closeBody runs, which is why the tests inspect it through G.returnBlock and call
// verifyModule after closing.
class IRGenFunctions : public IRGenFixture {
protected:
  // Closes the open body as the code generator does.
  static void closeBody(LLVMIRGen &G) {
    // The insert block needs its branch before the function is complete, and the return block has
    // no parent until now. Call this once per opened body: inserting a block that already has a
    // parent is an error in LLVM.
    BranchInst::Create(G.returnBlock, G.insertBlock);
    G.returnBlock->insertInto(G.currentFunction);
  }
  // Finds the first store in block order whose pointer operand has the given name, so a prologue's
  // initial store is met before later ones. It gives null if there is none, which storedConstant
  // does not accept. A return block that is still detached is not searched.
  static const StoreInst *storeTo(const Function &F, const char *Global) {
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB)
        if (auto *S = dyn_cast<StoreInst>(&I))
          if (S->getPointerOperand()->getName() == Global)
            return S;
    return nullptr;
  }
  // The cast also demands that the stored value be an integer constant; a computed value stops the
  // test here. The result is zero-extended, so an i32 -1 would read as 4294967295.
  static uint64_t storedConstant(const StoreInst *S) {
    return cast<ConstantInt>(S->getValueOperand())->getZExtValue();
  }
  // A whole "main" through the API: an input, an output, a uniform, a local
  // and a called function.
  void buildShader(LLVMIRGen &G) {
    G.assignFlag = false;
    // The helper is built and closed first, because beginFunction replaces the generator's insert
    // block, return block and current function. Opening "main" earlier would lose the helper's
    // open blocks.
    Function *Helper = G.beginFunction("scale", G.floatTy, {G.floatTy}, {"x"},
                                       false);
    // The factor is the constant oneF32, not two, whatever the variable's name suggests. The
    // golden files contain this multiplication.
    Value *Twice =
        G.createBinaryOp(Instruction::FMul, Helper->getArg(0), G.oneF32);
    // A function result travels through the return slot: the body stores it here and the return
    // block loads it again before its ret. The store therefore has to come before the branch
    // below.
    G.createStore(Twice, G.returnValueOperand->info->value);
    BranchInst::Create(G.returnBlock, G.insertBlock);
    G.returnBlock->insertInto(Helper);

    Function *Main = G.beginFunction("main", G.voidTy, {}, {}, true);
    (void)Main;
    // createVariable fills these four handles. They are moved into operands further down and must
    // not be used after that.
    IRValueInfoPtr In, Out, U, L;
    // The last argument is the storage qualifier, the same position that IORecordKinds varies. The
    // local leaves it at its default.
    Symbol *InSym = symbol("inValue", 2, 0, 3, 20);
    Symbol *OutSym = symbol("outValue", 3, 0, 3, 21);
    Symbol *USym = symbol("scaleBy", 14, 0, 3, 6);
    Symbol *LSym = symbol("local", 25, 0, 3);
    G.createVariable(In, "inValue", G.floatTy, InSym, nullptr, false, nullptr);
    G.createVariable(Out, "outValue", G.floatTy, OutSym, nullptr, false, nullptr);
    G.createVariable(U, "scaleBy", G.floatTy, USym, nullptr, false, nullptr);
    G.createVariable(L, "local", G.floatTy, LSym, nullptr, false, nullptr);
    // The input and the output are registered as interface symbols, the uniform goes through
    // addSymbolCbLocation instead, and the local needs neither.
    G.registerInterfaceSymbol(InSym);
    G.registerInterfaceSymbol(OutSym);
    G.addSymbolCbLocation(USym);
    IROperand *InOp = G.createOperand(std::move(In), 0, InSym);
    IROperand *UOp = G.createOperand(std::move(U), 0, USym);
    IROperand *LOp = G.createOperand(std::move(L), 0, LSym);
    IROperand *OutOp = G.createOperand(std::move(Out), 0, OutSym);
    // getOperandValue fills A and B with the loaded values of the input and the uniform; component
    // 0 of each is the scalar used by the multiplication.
    IRValueInfoPtr A, B;
    G.getOperandValue(InOp, A);
    G.getOperandValue(UOp, B);
    Value *Product =
        G.createBinaryOp(Instruction::FMul, A->getComponent(0), B->getComponent(0));
    Value *Scaled = G.createCall(Helper, {Product});
    // An info from makeInfo describes no value yet. The component and the count are set by hand so
    // that the call's result can serve as a one-component source for emitAssign.
    auto Tmp = G.makeInfo();
    Tmp->setComponent(0, Scaled);
    Tmp->componentCount = 1;
    // The local is written first and then read for the output. With inValue 3 and scaleBy 2 the
    // product is 6, scale multiplies it by 1, and 6 passes through the local into outValue.
    G.emitAssign(LOp, G.createOperand(std::move(Tmp), 0));
    G.emitAssign(OutOp, LOp);
    BranchInst::Create(G.returnBlock, G.insertBlock);
    G.returnBlock->insertInto(G.currentFunction);
  }
};

// Compares a void entry function with a private function that returns a value, then opens an
// existing function a second time. The stage is 0, which puts no prologue in front of the body, so
// the insert block is still the entry block.
TEST_F(IRGenFunctions, BodiesAndReturnBlocks) {
  LLVMIRGen &G = generator(0);
  Function *Main = G.beginFunction("main", G.voidTy, {}, {}, true);
  EXPECT_EQ(Main->getLinkage(), GlobalValue::ExternalLinkage);
  EXPECT_EQ(&Main->getEntryBlock(), G.insertBlock);
  EXPECT_EQ(G.scratchBlock, nullptr); // now the entry block
  EXPECT_TRUE(G.entryOpen);
  EXPECT_EQ(G.moduleUpdater.insertBlock, G.insertBlock);
  ASSERT_NE(G.returnBlock, nullptr);
  EXPECT_FALSE(G.returnBlock->hasName());
  // A void return block is a lone ret; for a float function it also holds the load of the return
  // slot, checked below.
  EXPECT_EQ(G.returnBlock->size(), 1u);
  EXPECT_TRUE(isa<ReturnInst>(G.returnBlock->front()));
  closeBody(G);

  Function *F = G.beginFunction("f", G.floatTy, {G.floatTy, G.i32Ty},
                                {"a", "b"}, false);
  EXPECT_EQ(F->getLinkage(), GlobalValue::PrivateLinkage);
  EXPECT_EQ(F->getArg(1)->getName(), "b");
  EXPECT_FALSE(G.entryOpen);
  ASSERT_NE(G.returnValueOperand, nullptr);
  // The return slot is an alloca in the block where the body starts. The checks follow the chain
  // backwards from there: ret, its load, and the load's pointer, which must be this slot.
  auto *Slot = cast<AllocaInst>(G.returnValueOperand->info->value);
  EXPECT_EQ(Slot->getParent(), G.insertBlock);
  auto *Ret = cast<ReturnInst>(G.returnBlock->getTerminator());
  auto *Load = cast<LoadInst>(Ret->getReturnValue());
  EXPECT_EQ(Load->getPointerOperand(), Slot);
  // Gives the slot a value before the return block loads it.
  G.createStore(G.oneF32, Slot);
  closeBody(G);
  // A function that exists is reused.
  EXPECT_EQ(G.beginFunctionWithType(F->getFunctionType(), "f", {}, G.floatTy,
                                    false),
            F);
  // Reopening "f" made a new return block, which has to be attached as well before the module can
  // be verified.
  closeBody(G);
  // verifyModule returns true for a broken module, hence EXPECT_FALSE; its messages go to the
  // error stream.
  EXPECT_FALSE(verifyModule(*G.module, &errs()));
}

// Runs the geometry prologue under the default target and under a Linux triple, which differ in
// the shift that extracts the fiber number.
TEST_F(IRGenFunctions, GeometryPrologue) {
  struct Case {
    const char *Triple;
    uint32_t Shift;
  } Cases[] = {{nullptr, 16}, {"x86_64-unknown-linux-gnu", 15}};
  for (const Case &C : Cases) {
    LLVMIRGen &G = generator(3);
    // The triple must be in place before beginFunction, since that call emits the prologue with
    // the shift already chosen.
    if (C.Triple)
      vgpu::setTargetTriple(llvmContext(), C.Triple);
    Function *Main = G.beginFunction("main", G.voidTy, {}, {}, true);
    SCOPED_TRACE(C.Shift);
    EXPECT_EQ(G.returnBlock->getName(), contract::GsExitBlock);
    // The names ending in _0 belong to stream 0, which is active without any call to
    // setStreamEnabled.
    for (const char *Name : {"cut_status_0", "rt_array_0", "view_port_0",
                             "emit_counter", "gs_fiber_id", "gs_instance_id",
                             "oMisc", "vMisc"})
      EXPECT_NE(G.module->getNamedGlobal(Name), nullptr) << Name;
    // Streams 1 and 3 were not enabled and emitFlagEnabled was not set, so their globals must be
    // absent rather than merely unused.
    for (const char *Name : {"cut_status_1", "rt_array_3", "emit_flag"})
      EXPECT_EQ(G.module->getNamedGlobal(Name), nullptr) << Name;
    // The cut status starts at 4, while the render target index and the vertex counter start at 0.
    EXPECT_EQ(storedConstant(storeTo(*Main, "cut_status_0")), 4u);
    EXPECT_EQ(storedConstant(storeTo(*Main, "rt_array_0")), 0u);
    EXPECT_EQ(storedConstant(storeTo(*Main, "emit_counter")), 0u);
    // The fiber: (vMisc >> shift) & 0x3FF.
    auto *Fiber = cast<BinaryOperator>(
        storeTo(*Main, "gs_fiber_id")->getValueOperand());
    // The expression is unwound from the store back to its source: the mask, then the shift, then
    // the register read. For a register value of 0x00A50000 a shift of 16 gives 0xA5 = 165, and a
    // shift of 15 gives 0x14A = 330; both fit the ten bits of 0x3FF.
    EXPECT_EQ(Fiber->getOpcode(), Instruction::And);
    EXPECT_EQ(cast<ConstantInt>(Fiber->getOperand(1))->getZExtValue(), 0x3FFu);
    auto *Shifted = cast<BinaryOperator>(Fiber->getOperand(0));
    EXPECT_EQ(cast<ConstantInt>(Shifted->getOperand(1))->getZExtValue(),
              C.Shift);
    // The shifted value comes straight from a call, not from a load of the "vMisc" global.
    EXPECT_TRUE(isa<CallInst>(Shifted->getOperand(0)));
    // The prologue sits in the entry block; the body starts after it.
    EXPECT_NE(G.insertBlock, &Main->getEntryBlock());
    EXPECT_TRUE(isa<BranchInst>(Main->getEntryBlock().getTerminator()));
    // At the exit: kill unless the vertex counter reached its end.
    auto *Kill = dyn_cast<CallInst>(G.returnBlock->getTerminator()->getPrevNode());
    // The kill is the instruction just before the ret of the exit block.
    ASSERT_NE(Kill, nullptr);
    EXPECT_EQ(Kill->getCalledFunction()->getName(), "llvm.vgpu.kill");
    auto *Cmp = cast<ICmpInst>(Kill->getArgOperand(0));
    // The condition is "counter != 1000000". A counter of 3 kills the invocation; a counter of
    // 1000000, the value that emitEmitVertex stores before it branches to the exit, lets it finish
    // normally.
    EXPECT_EQ(Cmp->getPredicate(), ICmpInst::ICMP_NE);
    EXPECT_EQ(cast<ConstantInt>(Cmp->getOperand(1))->getZExtValue(), 1000000u);
    EXPECT_EQ(cast<LoadInst>(Cmp->getOperand(0))->getPointerOperand()->getName(),
              "emit_counter");
    // "vMisc": a system-value input node.
    NamedMDNode *Inputs = G.module->getNamedMetadata(contract::SymbolsInput);
    ASSERT_NE(Inputs, nullptr);
    vgpu::VGPUSymbolInfo Info;
    // Node 0 of the input list must decode to the "vMisc" global itself, with bit 52 as the one
    // set bit of its layout.
    vgpu::decodeSymbolInfo(Inputs->getOperand(0), Info);
    EXPECT_EQ(Info.value, G.module->getNamedGlobal("vMisc"));
    EXPECT_EQ(Info.layout, 1ull << 52);
    EXPECT_EQ(Info.field4, 0x4A604u);
    EXPECT_EQ(Info.kind, 4u);
    closeBody(G);
    EXPECT_FALSE(verifyModule(*G.module, &errs()));
  }
}

// Enables a second stream and the emit flag, and checks that both change the globals, their
// initial stores and the condition at the exit.
TEST_F(IRGenFunctions, GeometryStreamsAndEmitFlag) {
  LLVMIRGen &G = generator(3);
  // Both settings are made before beginFunction, which creates the stream globals and the flag.
  G.setStreamEnabled(2, true);
  G.emitFlagEnabled = true;
  Function *Main = G.beginFunction("main", G.voidTy, {}, {}, true);
  EXPECT_NE(G.module->getNamedGlobal("cut_status_2"), nullptr);
  EXPECT_EQ(G.module->getNamedGlobal("cut_status_1"), nullptr);
  // The enabled stream also becomes the current one.
  EXPECT_EQ(G.geometryRecord->currentStream, 2u);
  EXPECT_EQ(storedConstant(storeTo(*Main, "cut_status_2")), 4u);
  EXPECT_EQ(storedConstant(storeTo(*Main, "emit_flag")), 0u);
  auto *Kill = cast<CallInst>(G.returnBlock->getTerminator()->getPrevNode());
  auto *Cmp = cast<ICmpInst>(Kill->getArgOperand(0));
  // With the flag enabled the kill tests "emit_flag" instead of "emit_counter", because the
  // guarded emission writes its 1000000 there and leaves the counter to count vertices.
  EXPECT_EQ(cast<LoadInst>(Cmp->getOperand(0))->getPointerOperand()->getName(),
            "emit_flag");
  ASSERT_NE(G.symbolManager->getSymbolCount(), 0u);
  closeBody(G);
  // Another function of a geometry shader leaves through an unnamed block.
  G.beginFunction("helper", G.voidTy, {}, {}, false);
  EXPECT_FALSE(G.returnBlock->hasName());
  closeBody(G);
  EXPECT_FALSE(verifyModule(*G.module, &errs()));
  // Clearing stream 2 leaves mask 1, the bit of stream 0. Stream 4 is out of range and must be
  // fatal, not ignored.
  G.setStreamEnabled(2, false);
  EXPECT_EQ(G.streamMask, 1u);
  EXPECT_THROW(G.setStreamEnabled(4, true), vgpu::FatalError);
}

// Both tessellation stages, control (1) and evaluation (2), read their registers in the entry
// block and start the body in a second block.
TEST_F(IRGenFunctions, TessellationPrologue) {
  for (unsigned Stage : {1u, 2u}) {
    LLVMIRGen &G = generator(Stage);
    Function *Main = G.beginFunction("main", G.voidTy, {}, {}, true);
    BasicBlock &Entry = Main->getEntryBlock();
    EXPECT_NE(G.insertBlock, &Entry);
    // The entry block ends in a branch whose target is the insert block, so code emitted later
    // lands behind the register reads.
    auto *Branch = cast<BranchInst>(Entry.getTerminator());
    EXPECT_EQ(Branch->getSuccessor(0), G.insertBlock);
    // The register reads stand before the entry block's branch.
    auto *ReadMisc = cast<CallInst>(&Entry.front());
    EXPECT_EQ(ReadMisc->getCalledFunction()->getName(),
              "llvm.vgpu.global.iget.reg.i32.p0i32");
    auto *Rel = cast<LoadInst>(Branch->getPrevNode());
    GlobalVariable *RelGV = G.module->getNamedGlobal("vRelPatchId");
    ASSERT_NE(RelGV, nullptr);
    EXPECT_EQ(Rel->getPointerAddressSpace(), RelGV->getAddressSpace());
    NamedMDNode *Inputs = G.module->getNamedMetadata(contract::SymbolsInput);
    // Two input nodes are expected, and "vRelPatchId" is the second.
    ASSERT_EQ(Inputs->getNumOperands(), 2u);
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(Inputs->getOperand(1), Info);
    EXPECT_EQ(Info.value, RelGV);
    // The shift binds tighter than the or, so the value is (1 << 52) | 1: the layout bit of
    // "vMisc" plus the lowest bit.
    EXPECT_EQ(Info.layout, 0x100000ull << 32 | 1);
    EXPECT_EQ(Info.field4, 0x4A204u);
    if (Stage == 2) {
      // The evaluation record must point at the same return block as the generator.
      EXPECT_EQ(G.tessEvalRecord->returnBlock, G.returnBlock);
    }
    closeBody(G);
    EXPECT_FALSE(verifyModule(*G.module, &errs()));
  }
}

// Feeds one table of qualifiers to the three I/O recorders and checks the kind each writes into
// its metadata list. The row {5, -1, 3, -2} means that qualifier 5 is fatal in the control stage,
// gets kind 3 in the evaluation stage and is skipped in the geometry stage.
TEST_F(IRGenFunctions, IORecordKinds) {
  struct Case {
    uint32_t Qualifier;
    int Tcs, Tes, Gs; // -1 fatal, -2 not recorded
  } Cases[] = {
      {5, -1, 3, -2},  {16, 2, 2, 2},   {17, 3, 3, 3},   {20, 4, 4, 4},
      {21, 5, 5, 5},   {23, -1, 6, -2}, {24, 7, -2, -2}, {41, 11, 11, -2},
      {42, 0, 0, 0},   {81, -1, 3, -2}, {94, 8, 8, -2},  {95, 9, 9, -2},
      {96, 12, -2, -2}, {30, -1, -2, -2},
  };
  // The three generators live through the whole loop, so their lists keep growing and each check
  // compares with the count taken just before the call.
  LLVMIRGen &Tcs = generator(1);
  LLVMIRGen &Tes = generator(2);
  LLVMIRGen &Gs = generator(3);
  // Numbers the globals so that no two in a module share a name; LLVM would rename a duplicate.
  unsigned N = 0;
  for (const Case &C : Cases) {
    Symbol *S = symbol("io", 2, 0, 3, uint16_t(C.Qualifier));
    struct Target {
      LLVMIRGen &G;
      // A member pointer lets one loop drive the three recorders, which share a signature.
      void (LLVMIRGen::*Record)(Symbol *, GlobalVariable *, uint32_t);
      const char *List;
      int Want;
    } Targets[] = {{Tcs, &LLVMIRGen::recordTcsIo, contract::TcsIO, C.Tcs},
                   {Tes, &LLVMIRGen::recordTesIo, contract::TesIO, C.Tes},
                   {Gs, &LLVMIRGen::recordGsIo, contract::GsIO, C.Gs}};
    for (Target &T : Targets) {
      // The module passed to the constructor owns the global, so nothing is deleted here.
      auto *GV = new GlobalVariable(*T.G.module, T.G.i32Ty, false,
                                    GlobalValue::ExternalLinkage, nullptr,
                                    "io" + std::to_string(N++));
      SCOPED_TRACE(testing::Message() << "qualifier " << C.Qualifier << " in "
                                      << T.List);
      if (T.Want == -1) {
        EXPECT_THROW((T.G.*T.Record)(S, GV, 2), vgpu::FatalError);
        continue;
      }
      NamedMDNode *Before = T.G.module->getNamedMetadata(T.List);
      // The list does not exist until something has been recorded, so a null list counts as zero
      // entries, both here and in the check for skipped qualifiers.
      unsigned Count = Before ? Before->getNumOperands() : 0;
      (T.G.*T.Record)(S, GV, 2);
      NamedMDNode *List = T.G.module->getNamedMetadata(T.List);
      if (T.Want == -2) {
        EXPECT_EQ(List ? List->getNumOperands() : 0, Count);
        continue;
      }
      ASSERT_NE(List, nullptr);
      ASSERT_EQ(List->getNumOperands(), Count + 1);
      GlobalVariable *Got = nullptr;
      // 99 occurs nowhere in the table, so a kind left unset cannot pass as a match.
      unsigned Kind = 99;
      // New nodes go to the end of the list, so the index of the new one is the old count.
      ASSERT_TRUE(vgpu::readGlobalTagNode(List->getOperand(Count), Got, Kind));
      EXPECT_EQ(Got, GV);
      EXPECT_EQ(int(Kind), T.Want);
    }
  }
  // Constants and buffers are never recorded; control records need the
  // control stage.
  Symbol *Out = symbol("o", 3, 0, 3, 21);
  auto *GV = new GlobalVariable(*Tes.module, Tes.i32Ty, false,
                                GlobalValue::ExternalLinkage, nullptr, "o");
  unsigned Before = Tes.module->getNamedMetadata(contract::TesIO)->getNumOperands();
  Tes.recordTesIo(Out, GV, 1);
  Tes.recordTesIo(Out, GV, 24);
  // In an evaluation generator the control recorder does nothing: it neither throws nor creates
  // the control list.
  Tes.recordTcsIo(Out, GV, 3);
  EXPECT_EQ(Tes.module->getNamedMetadata(contract::TesIO)->getNumOperands(),
            Before);
  EXPECT_EQ(Tes.module->getNamedMetadata(contract::TcsIO), nullptr);
}

// Builds the same body for the vertex and the geometry stage and compares both modules with golden
// files. The case name is passed both to the generator and to the comparison, so the two must stay
// in step.
TEST_F(IRGenFunctions, WholeShadersThroughTheApi) {
  struct Case {
    unsigned Stage;
    const char *Name;
  } Cases[] = {{0, "functions-vertex"}, {3, "functions-geometry"}};
  for (const Case &C : Cases) {
    LLVMIRGen &G = generator(C.Stage, nullptr, false, true, C.Name);
    buildShader(G);
    expectGolden(*G.module, C.Name);
  }
}

} // namespace vglc_test
