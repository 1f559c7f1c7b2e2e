// Operand reads and assignment (value records, initializers, dynamic
// elements, swizzles, matrices in every layout), increments and decrements,
// element and dynamic-index access, and loads from explicitly laid out
// memory; one fragment module of such accesses against its golden file.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"

#include <vector>

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Operands are put together by hand from value infos, so each test controls storage, shape and
// flags directly. The tests then look at the emitted instructions, mostly by counting one kind in
// the entry block before and after a call. Nothing that is generated gets run.
class IRGenAccess : public IRGenFixture {
protected:
  // An operand of a local variable of Ty with a value record.
  IROperand *local(LLVMIRGen &G, Type *Ty, uint32_t CreatorFlags = 0,
                   Symbol *Sym = nullptr) {
    AllocaInst *Slot = G.createAlloca(Ty);
    G.insertIntoEntryBlock(Slot);
    auto Info = G.makeInfo();
    Info->value = Slot;
    Info->storageType = Ty;
    Info->componentCount = 1;
    IROperand *Op = G.createOperand(std::move(Info), CreatorFlags, Sym);
    // The value record is what lets a second read reuse the load of the first.
    Op->valueRecord = G.createValueRecord();
    return Op;
  }
  // Makes an operand of loose values, one for each component, with no storage behind it. Callers
  // that mean a matrix must add vectorSize and arraySize themselves.
  static IROperand *values(LLVMIRGen &G, std::vector<Value *> Vs,
                           uint32_t Flags = 0) {
    auto Info = G.makeInfo();
    for (unsigned I = 0; I < Vs.size(); ++I)
      Info->setComponent(I, Vs[I]);
    Info->componentCount = int32_t(Vs.size());
    return G.createOperand(std::move(Info), Flags);
  }
  // isa gives a bool, so each matching instruction adds 1. Subclasses of T match too.
  template <class T> static unsigned count(const BasicBlock &BB) {
    unsigned N = 0;
    for (const Instruction &I : BB)
      N += isa<T>(I);
    return N;
  }
  // The constants added to addresses in BB, in order.
  static std::vector<int64_t> addedOffsets(const BasicBlock &BB) {
    // Counts an add only if its left side is a ptrtoint and its right side a constant, which
    // leaves out other integer arithmetic. An add of 0 is listed as well, and expected lists such
    // as {0, 16, 32} rely on that.
    std::vector<int64_t> Offsets;
    for (const Instruction &I : BB)
      if (I.getOpcode() == Instruction::Add)
        if (auto *C = dyn_cast<ConstantInt>(I.getOperand(1)))
          if (isa<PtrToIntInst>(I.getOperand(0)))
            Offsets.push_back(C->getSExtValue());
    return Offsets;
  }
};

TEST_F(IRGenAccess, ReadsThroughTheValueRecord) {
  LLVMIRGen &G = generator(4);
  Function *Main = openMain(G);
  BasicBlock &Entry = Main->getEntryBlock();
  IROperand *V = local(G, FixedVectorType::get(G.floatTy, 4));
  // This is the swizzle yx: lane 0 reads component 1 and lane 1 reads component 0. The empty lanes
  // end it, which is why the component count below is 2 and the first extract uses index 1.
  V->swizzle[0] = 1;
  V->swizzle[1] = 0;
  V->swizzle[2] = V->swizzle[3] = EmptyLane;
  IRValueInfoPtr First, Second;
  G.getOperandValue(V, First);
  G.getOperandValue(V, Second);
  EXPECT_EQ(count<LoadInst>(Entry), 1u); // one load for two reads
  EXPECT_EQ(Second->componentCount, 2);
  // Both reads return the very same Value, so the extract is reused along with the load.
  EXPECT_EQ(First->getComponent(0), Second->getComponent(0));
  auto *Y = cast<ExtractElementInst>(First->getComponent(0));
  EXPECT_EQ(cast<ConstantInt>(Y->getIndexOperand())->getZExtValue(), 1u);

  // A call in between forces a second load; so does a block change.
  Function *Callee = Function::Create(FunctionType::get(G.voidTy, false),
                                      GlobalValue::ExternalLinkage, "f",
                                      G.module);
  // The callee may write memory, so a value loaded before the call could be stale after it.
  G.createCall(Callee, {});
  G.getOperandValue(V, Second);
  EXPECT_EQ(count<LoadInst>(Entry), 2u);
  G.getOperandValue(V, Second);
  // The load after the call has filled the record again, so the next read adds none.
  EXPECT_EQ(count<LoadInst>(Entry), 2u);
  // This has the effect of a block change. A value loaded in one block need not dominate the uses
  // in another, so keeping it could give invalid IR.
  G.resetValueRecords();
  G.getOperandValue(V, Second);
  EXPECT_EQ(count<LoadInst>(Entry), 3u);

  // A write-only variable still reads, with one internal-error line.
  Symbol *W = symbol("w", 25, 0, 3);
  W->word3 |= Symbol::Word3WriteOnly;
  IROperand *WOp = local(G, G.floatTy, 0, W);
  G.getOperandValue(WOp, First);
  EXPECT_NE(First->getComponent(0), nullptr);
  // The whole sink is compared, so the reads above must not have logged anything.
  EXPECT_EQ(std::string(Sink.c_str()),
            "Internal compiler error: accessing a write-only variable\n");
  EXPECT_THROW(G.getOperandValue(nullptr, First), vgpu::FatalError);

  // Storage kept in 32-bit words: a mediump int is bit-cast and truncated.
  IROperand *Word = local(G, G.i32Ty, CreatorSixteenBit | CreatorSigned);
  Word->flags |= OperandWordStorage;
  G.getOperandValue(Word, First);
  EXPECT_TRUE(isa<TruncInst>(First->getComponent(0)));
  EXPECT_TRUE(First->getComponent(0)->getType()->isIntegerTy(16));
}

TEST_F(IRGenAccess, InitializersAndStores) {
  LLVMIRGen &G = generator(4);
  Function *Main = openMain(G);
  // The module passed to the constructor owns the global, so the test does not delete it. It
  // starts without an initializer, which the first assignment supplies.
  auto *GV = new GlobalVariable(*G.module, G.floatTy, false,
                                GlobalValue::ExternalLinkage, nullptr, "g");
  auto Info = G.makeInfo();
  Info->value = GV;
  Info->storageType = G.floatTy;
  Info->componentCount = 1;
  Symbol *S = symbol("g", 14, 0, 3);
  IROperand *Dest = G.createOperand(std::move(Info), 0, S);
  Value *Two = ConstantFP::get(G.floatTy, 2.0);
  EXPECT_EQ(G.emitAssign(Dest, values(G, {Two})), nullptr);
  EXPECT_EQ(GV->getInitializer(), Two);
  EXPECT_EQ(count<StoreInst>(Main->getEntryBlock()), 0u);
  // While the flag was set, the constant became the initializer, no store was emitted and the
  // result was null. With it cleared, the same kind of assignment emits a store and returns the
  // stored value.
  G.assignFlag = false;
  EXPECT_EQ(G.emitAssign(Dest, values(G, {G.oneF32})), G.oneF32);
  EXPECT_EQ(count<StoreInst>(Main->getEntryBlock()), 1u);

  // A whole vector is stored once, without a load.
  BasicBlock &Entry = Main->getEntryBlock();
  Type *Vec4 = FixedVectorType::get(G.floatTy, 4);
  IROperand *V = local(G, Vec4);
  unsigned Loads = count<LoadInst>(Entry);
  G.emitAssign(V, values(G, {G.oneF32, G.zeroF32, G.oneF32, G.zeroF32}));
  EXPECT_EQ(count<LoadInst>(Entry), Loads);
  // The total of two is the store to the global above and the one for this vector.
  EXPECT_EQ(count<StoreInst>(Entry), 2u);
  // The swizzle xz: load, two inserts, one store.
  V->swizzle[0] = 0;
  V->swizzle[1] = 2;
  V->swizzle[2] = V->swizzle[3] = EmptyLane;
  unsigned Inserts = count<InsertElementInst>(Entry);
  Value *Stored = G.emitAssign(V, values(G, {G.zeroF32, G.oneF32}));
  // Writing x and z alone has to keep y and w, so the old vector is loaded once and the new lanes
  // are inserted into it.
  EXPECT_EQ(count<LoadInst>(Entry), Loads + 1);
  EXPECT_EQ(count<InsertElementInst>(Entry), Inserts + 2);
  EXPECT_EQ(count<StoreInst>(Entry), 3u);
  auto *Last = cast<InsertElementInst>(Stored);
  // The second source value goes to lane 2, the z that the swizzle names, and not to lane 1 where
  // it stands in the source.
  EXPECT_EQ(cast<ConstantInt>(Last->getOperand(2))->getZExtValue(), 2u);

  // Per-component variables get one store each, converted.
  AllocaInst *X = G.createAlloca(G.i32Ty), *Yv = G.createAlloca(G.i32Ty);
  G.insertIntoEntryBlock(X);
  G.insertIntoEntryBlock(Yv);
  auto Split = G.makeInfo();
  // Here the components are pointers, one variable each, and info->value stays unset.
  Split->setComponent(0, X);
  Split->setComponent(1, Yv);
  Split->componentCount = 2;
  IROperand *Pair = G.createOperand(std::move(Split), CreatorSigned);
  Value *Conv = G.emitAssign(Pair, values(G, {G.oneF32, G.zeroF32}));
  // CreatorSigned on the destination selects the signed conversion. The result is the converted
  // value, not the float passed in.
  EXPECT_TRUE(isa<FPToSIInst>(Conv));
  // verifyFunction returns true for a broken function, hence EXPECT_FALSE.
  EXPECT_FALSE(verifyFunction(*Main, &errs()));
}

TEST_F(IRGenAccess, DynamicElements) {
  LLVMIRGen &G = generator(4);
  Function *Main = openMain(G);
  BasicBlock &Entry = Main->getEntryBlock();
  IROperand *V = local(G, FixedVectorType::get(G.floatTy, 4));
  Value *Slot = G.createAlloca(G.i32Ty);
  G.insertIntoEntryBlock(cast<Instruction>(Slot));
  // The index is loaded from memory so that it is no constant and cannot be folded to a fixed
  // lane.
  auto *Index = new LoadInst(G.i32Ty, Slot, "i", false, Align(4));
  G.insertInstruction(Index, nullptr, 0);
  IROperand *Element = G.emitDynamicIndex(V, values(G, {Index}));
  // A value kept for the whole variable cannot be matched to a lane known only at run time, so the
  // element goes to memory on each access.
  EXPECT_TRUE(Element->flags & OperandBypassRecords);
  auto *GEP = cast<GetElementPtrInst>(Element->info->value);
  // Operand 0 of the GEP is the pointer and operand 1 steps over whole vectors, so the lane index
  // is operand 2.
  EXPECT_EQ(GEP->getOperand(2), Index);
  // Assigning through it: load the vector, insert, store it back.
  unsigned Loads = count<LoadInst>(Entry);
  Value *Stored = G.emitAssign(Element, values(G, {G.oneF32}));
  auto *Insert = cast<InsertElementInst>(Stored);
  EXPECT_EQ(Insert->getOperand(2), Index);
  EXPECT_EQ(count<LoadInst>(Entry), Loads + 1);
  // The store has to follow the insert at once and go to the pointer of the whole vector, not to
  // that of the element.
  StoreInst *Back = cast<StoreInst>(Insert->getNextNode());
  EXPECT_EQ(Back->getPointerOperand(), V->info->value);
  // Reading it loads the vector and extracts at the index.
  IRValueInfoPtr Read;
  G.getOperandValue(Element, Read);
  EXPECT_EQ(cast<ExtractElementInst>(Read->getComponent(0))->getIndexOperand(),
            Index);

  // Index conversions: a float index goes through fptoui, an i16 one sext.
  IROperand *ByFloat = G.emitDynamicIndex(V, values(G, {G.oneF32}));
  EXPECT_TRUE(isa<FPToUIInst>(
      cast<GetElementPtrInst>(ByFloat->info->value)->getOperand(2)));
  IROperand *ByShort =
      G.emitDynamicIndex(V, values(G, {G.oneI16}, CreatorSixteenBit));
  EXPECT_TRUE(isa<SExtInst>(
      cast<GetElementPtrInst>(ByShort->info->value)->getOperand(2)));
  // An index must have one component; a pair is refused rather than cut to its first value.
  EXPECT_THROW(G.emitDynamicIndex(V, values(G, {Index, Index})),
               vgpu::FatalError);

  // Loose components: assembled first, then extracted.
  unsigned Inserts = count<InsertElementInst>(Entry);
  IROperand *Loose =
      G.emitDynamicIndex(values(G, {G.oneF32, G.zeroF32, G.oneF32}),
                         values(G, {Index}));
  // Loose values have no address to index, so three inserts build a vector that a run-time extract
  // can read.
  EXPECT_EQ(count<InsertElementInst>(Entry), Inserts + 3);
  EXPECT_TRUE(isa<ExtractElementInst>(Loose->info->getComponent(0)));

  // An element of an array of matrices: a matrix held by value.
  Type *Mat = ArrayType::get(FixedVectorType::get(G.floatTy, 3), 2);
  IROperand *Mats = local(G, ArrayType::get(Mat, 4));
  IROperand *One = G.emitDynamicIndex(Mats, values(G, {Index}));
  EXPECT_TRUE(One->flags & OperandHeldByValue);
  // The matrix counts as one component because it is held as a single value. Its shape is kept
  // apart: vectorSize is the 3 rows and arraySize the 2 columns.
  EXPECT_EQ(One->info->componentCount, 1);
  EXPECT_EQ(One->info->vectorSize, 3u);
  EXPECT_EQ(One->info->arraySize, 2u);
  // A constant element of an array of vec2.
  IROperand *Vecs = local(G, ArrayType::get(FixedVectorType::get(G.floatTy, 2), 3));
  // local() sets no shape, so the test gives the vector width by hand.
  Vecs->info->vectorSize = 2;
  IROperand *Second = G.getArrayElementOperand(Vecs, 1);
  EXPECT_EQ(Second->info->componentCount, 2);
  EXPECT_EQ(Second->info->storageType, FixedVectorType::get(G.floatTy, 2));
  EXPECT_THROW(G.getArrayElementOperand(V, 4), vgpu::FatalError);
  EXPECT_FALSE(verifyFunction(*Main, &errs()));
}

// The value is a mat2x3, two columns of three floats. Column-major order stores two vec3,
// row-major order three vec2. Under std140 either stride is rounded up to 16 bytes; under std430 a
// vec2 row keeps its 8 while a vec3 column still takes 16.
TEST_F(IRGenAccess, MatrixStoresByLayout) {
  struct Case {
    uint32_t Layout;
    bool RowMajor;
    std::vector<int64_t> Offsets; // empty: element pointers
  } Cases[] = {
      {LayoutStd140, true, {0, 16, 32}}, // three rows of a mat2x3
      {LayoutStd140, false, {0, 16}},    // two columns
      {LayoutStd430, true, {0, 8, 16}},
      {LayoutStd430, false, {0, 16}}, // three-row columns padded
      {LayoutNone, false, {}},
  };
  for (const Case &C : Cases) {
    // Each case opens its own main, so the counts start from an empty block and cover this one
    // assignment.
    LLVMIRGen &G = generator(4);
    Function *Main = openMain(G);
    Symbol *S = symbol("m", 24, 36, 3, 0, 1, {}, C.Layout, C.RowMajor);
    Type *Ty = ArrayType::get(FixedVectorType::get(G.floatTy, 3), 2);
    IROperand *M = local(G, Ty, 0, S);
    // The flag and the two sizes mark the operand as a matrix, since local() on its own describes
    // a single component.
    M->flags |= OperandHeldByValue;
    M->info->vectorSize = 3;
    M->info->arraySize = 2;
    std::vector<Value *> Six;
    for (unsigned I = 0; I < 6; ++I)
      Six.push_back(ConstantFP::get(G.floatTy, double(I)));
    IROperand *Src = values(G, Six);
    Src->info->vectorSize = 3;
    Src->info->arraySize = 2;
    EXPECT_EQ(G.emitAssign(M, Src), nullptr);
    SCOPED_TRACE(testing::Message() << "layout " << C.Layout << " row-major "
                                    << C.RowMajor);
    BasicBlock &Entry = Main->getEntryBlock();
    EXPECT_EQ(addedOffsets(Entry), C.Offsets);
    // There is one store for each row or column. Without a layout no address is computed, and the
    // two columns are reached through GEPs instead.
    EXPECT_EQ(count<StoreInst>(Entry), C.Offsets.empty() ? 2 : C.Offsets.size());
    if (C.Offsets.empty()) {
      EXPECT_EQ(count<GetElementPtrInst>(Entry), 2u);
    }
    if (C.RowMajor) {
      // A row holds component r of every column.
      for (Instruction &I : Entry) {
        if (auto *St = dyn_cast<StoreInst>(&I)) {
          // Two elements, one from each column, show that the values were regrouped into rows and
          // not merely stored at row offsets.
          EXPECT_EQ(cast<FixedVectorType>(St->getValueOperand()->getType())
                        ->getNumElements(),
                    2u);
        }
      }
    }
    EXPECT_FALSE(verifyFunction(*Main, &errs()));
  }
  // A matrix destination indexed at run time is reported, then fatal.
  LLVMIRGen &G = generator(4);
  openMain(G);
  IRValueInfo Dest, Src;
  // The rest of both infos stays empty, so the index has to be noticed before storage or shape is
  // used.
  Dest.dynamicIndex = G.oneI32;
  EXPECT_THROW(G.storeMatrix(Dest, nullptr, Src, false, false),
               vgpu::FatalError);
  EXPECT_NE(std::string(Sink.c_str())
                .find("dynamic indexing case unhandled for matrices"),
            std::string::npos);
}

TEST_F(IRGenAccess, IncrementAndDecrement) {
  LLVMIRGen &G = generator(4);
  Function *Main = openMain(G);
  BasicBlock &Entry = Main->getEntryBlock();
  // Post-increment of a mat2: the old columns come back, new ones stored.
  Type *Mat2 = ArrayType::get(FixedVectorType::get(G.floatTy, 2), 2);
  IROperand *M = local(G, Mat2);
  M->flags |= OperandHeldByValue;
  M->info->vectorSize = M->info->arraySize = 2;
  // The operation codes are 9 for post-increment, 10 for post-decrement and 11 for pre-increment;
  // 8 lies outside them and is fatal. The post forms return what was loaded, the pre form what was
  // stored.
  IROperand *Old = G.emitIncrementDecrement(M, 9);
  EXPECT_TRUE(Old->flags & OperandHeldByValue);
  // A component is a whole column here, so a mat2 gives 2 and not 4.
  ASSERT_EQ(Old->info->componentCount, 2);
  for (unsigned C = 0; C < 2; ++C)
    EXPECT_TRUE(isa<LoadInst>(Old->info->getComponent(C)));
  EXPECT_EQ(count<StoreInst>(Entry), 2u);
  IROperand *New = G.emitIncrementDecrement(M, 11);
  EXPECT_TRUE(isa<InsertElementInst>(New->info->getComponent(0)));

  // Pre-increment of a half: 1.0 narrowed by an fptrunc, the new value back.
  IROperand *H = local(G, G.halfTy, CreatorSixteenBit);
  IROperand *Inc = G.emitIncrementDecrement(H, 11);
  auto *Add = cast<BinaryOperator>(Inc->info->getComponent(0));
  EXPECT_EQ(Add->getOpcode(), Instruction::FAdd);
  // Both sides of an fadd must have the same type, so the float 1.0 is narrowed to half first.
  EXPECT_TRUE(isa<FPTruncInst>(Add->getOperand(1)));
  // Post-decrement of an int returns the old value.
  IROperand *I = local(G, G.i32Ty, CreatorSigned);
  IROperand *Before = G.emitIncrementDecrement(I, 10);
  EXPECT_TRUE(isa<LoadInst>(Before->info->getComponent(0)));
  // New instructions go in ahead of the return, so the last one before the terminator is the store
  // of the decremented value.
  auto *Sub = cast<BinaryOperator>(
      cast<StoreInst>(Entry.getTerminator()->getPrevNode())->getValueOperand());
  EXPECT_EQ(Sub->getOpcode(), Instruction::Sub);
  EXPECT_THROW(G.emitIncrementDecrement(I, 8), vgpu::FatalError);
  EXPECT_FALSE(verifyFunction(*Main, &errs()));
}

TEST_F(IRGenAccess, ExplicitLayouts) {
  LLVMIRGen &G = generator(5);
  Function *Main = openMain(G);
  BasicBlock &Entry = Main->getEntryBlock();
  // A null pointer will do, because the IR is only inspected. Its address space must survive the
  // trip through an integer, which the check on Back's type confirms.
  Value *Buffer = ConstantPointerNull::get(PointerType::get(*G.llvmContext,
                                                            0x800002));
  Type *Mat3 = ArrayType::get(FixedVectorType::get(G.floatTy, 3), 3);
  IRValueInfo M;
  M.value = Buffer;
  M.storageType = Mat3;
  M.vectorSize = M.arraySize = 3;
  IRValueInfoPtr Out;
  // The stride is 16 and the matrix column-major, so three vec3 loads suffice. They are split into
  // nine loose components, which is why value is null in the result.
  G.loadExplicitLayoutValue(M, Out, 16, false);
  EXPECT_EQ(addedOffsets(Entry), (std::vector<int64_t>{0, 16, 32}));
  EXPECT_EQ(Out->componentCount, 9);
  EXPECT_EQ(Out->value, nullptr);
  EXPECT_EQ(count<LoadInst>(Entry), 3u);

  // Buffer comes from the first generator and is used again here, which works only if the
  // generators share one LLVMContext.
  LLVMIRGen &R = generator(5);
  Function *RMain = openMain(R);
  IRValueInfo M2;
  M2.value = Buffer;
  M2.storageType = ArrayType::get(FixedVectorType::get(R.floatTy, 2), 2);
  M2.vectorSize = M2.arraySize = 2;
  // In row-major order a column is not contiguous, so each float has an address of its own, row *
  // 16 + column * 4. The components still come out column by column, hence 0, 16, 4, 20.
  R.loadExplicitLayoutValue(M2, Out, 16, true);
  // Element (column, row): (0,0) 0, (0,1) 16, (1,0) 4, (1,1) 20.
  EXPECT_EQ(addedOffsets(RMain->getEntryBlock()),
            (std::vector<int64_t>{0, 16, 4, 20}));
  EXPECT_EQ(Out->componentCount, 4);

  // Member 2 at byte 24: ptrtoint, one add, inttoptr.
  LLVMIRGen &S = generator(5);
  Function *SMain = openMain(S);
  // The struct supplies the type of member 2, a vec4, while the byte offset is taken from the
  // caller as it stands.
  StructType *Block = StructType::get(
      *S.llvmContext, {S.floatTy, S.floatTy, FixedVectorType::get(S.floatTy, 4)});
  IROperand *Member =
      S.getMemberOperandAtOffset(Buffer, Block, 24, 2, false, false);
  auto *Back = cast<IntToPtrInst>(Member->info->value);
  auto *Add = cast<BinaryOperator>(Back->getOperand(0));
  EXPECT_TRUE(isa<PtrToIntInst>(Add->getOperand(0)));
  EXPECT_EQ(cast<ConstantInt>(Add->getOperand(1))->getZExtValue(), 24u);
  EXPECT_EQ(Back->getType()->getPointerAddressSpace(), 0x800002u);
  EXPECT_EQ(Member->info->storageType, FixedVectorType::get(S.floatTy, 4));
  EXPECT_EQ(Member->getComponentCount(), 4u);
  EXPECT_EQ(SMain->getEntryBlock().size(), 4u); // three and the return
  // The struct has members 0 to 2, so 3 is one past the end. Both this and the negative index must
  // stop before a type is looked up.
  EXPECT_THROW(S.createMemberPointerAtOffset(Buffer, Block, 0, 3, false, false),
               vgpu::FatalError);
  EXPECT_THROW(S.createMemberPointerAtOffset(Buffer, Block, 0, -1, false, false),
               vgpu::FatalError);

  // Pointer offsets, strided elements, array types.
  Type *Vecs = ArrayType::get(FixedVectorType::get(S.floatTy, 4), 8);
  size_t Before = SMain->getEntryBlock().size();
  Type *Reached = nullptr;
  S.createPointerOffset(Buffer, Vecs, false, 32, nullptr, false, false,
                        &Reached);
  // As for the member above, the address takes three instructions: ptrtoint, add and inttoptr.
  EXPECT_EQ(SMain->getEntryBlock().size(), Before + 3);
  EXPECT_EQ(Reached, FixedVectorType::get(S.floatTy, 4));
  // With the third argument true, the array of three floats is reached as one vec3 and not as a
  // float.
  S.createPointerOffset(Buffer, ArrayType::get(S.floatTy, 3), true, 0, nullptr,
                        false, false, &Reached);
  EXPECT_EQ(Reached, FixedVectorType::get(S.floatTy, 3));
  S.createPointerAtOffset(Buffer, Vecs, 4, S.oneI32, false, false, &Reached);
  // The type reached is the scalar inside the vec4, one level below what the call with offset 32
  // gave for the same array.
  EXPECT_TRUE(Reached->isFloatTy());
  IROperand *Strided =
      S.getStridedElementOperand(Buffer, Vecs, S.oneI16, 16, false, false);
  // The casts walk back from the pointer: inttoptr of an add whose right side is index times
  // stride. The i16 index is sign-extended before the multiplication, so a negative index would
  // keep its value.
  auto *Mul = cast<BinaryOperator>(
      cast<BinaryOperator>(cast<IntToPtrInst>(Strided->info->value)->getOperand(0))
          ->getOperand(1));
  EXPECT_EQ(Mul->getOpcode(), Instruction::Mul);
  EXPECT_TRUE(isa<SExtInst>(Mul->getOperand(0)));
  // A float index is refused here, while emitDynamicIndex converts one with fptoui.
  EXPECT_THROW(S.createStridedElementPointer(Buffer, Vecs, S.oneF32, 4, false,
                                             false),
               vgpu::FatalError);
  // The scalar is found through both the array and the vector. A type that is no array is an
  // error, even if it is already a scalar.
  EXPECT_EQ(S.getArrayScalarType(Vecs), S.floatTy);
  EXPECT_THROW(S.getArrayScalarType(S.floatTy), vgpu::FatalError);

  // Elements of aggregates; an element of an array of matrices keeps its
  // shape.
  Symbol *Sym = symbol("mats", 24, 39, 3);
  auto Info = S.makeInfo();
  Info->value = Buffer;
  Info->storageType = ArrayType::get(Mat3, 4);
  IROperand *Mats = S.createOperand(std::move(Info), 0, Sym);
  IRValueInfoPtr Elem = S.getAggregateElement(*Mats, 2);
  EXPECT_EQ(Elem->vectorSize, 3u);
  EXPECT_EQ(Elem->arraySize, 3u);
  EXPECT_EQ(Elem->storageType, Mat3);
  EXPECT_THROW(S.getAggregateElement(*Mats, -1), vgpu::FatalError);
  IRValueInfo Empty;
  // An info without components gives undef instead of an error.
  EXPECT_TRUE(isa<UndefValue>(S.buildArrayOfVectorsValue(Empty)));
  EXPECT_FALSE(verifyFunction(*SMain, &errs()));
}

// The module is compared with a stored file, so the calls and their order are part of what is
// tested. Adding, removing or moving one changes the output and calls for a new golden file.
TEST_F(IRGenAccess, GoldenFragmentAccesses) {
  LLVMIRGen &G = generator(4, nullptr, false, true, "access-fragment");
  G.assignFlag = false;
  G.beginFunction("main", G.voidTy, {}, {}, true);
  Type *Vec4 = FixedVectorType::get(G.floatTy, 4);
  IROperand *V = local(G, Vec4);
  G.emitAssign(V, values(G, {G.oneF32, G.zeroF32, G.oneF32, G.oneF32}));
  // This is the swizzle zx, so component 0 of the read below is z. It stays set on V until the
  // end, so the increment further down works on these two lanes as well.
  V->swizzle[0] = 2;
  V->swizzle[1] = 0;
  V->swizzle[2] = V->swizzle[3] = EmptyLane;
  IRValueInfoPtr Read;
  G.getOperandValue(V, Read);
  Symbol *S = symbol("m", 24, 36, 3, 0, 1, {}, LayoutStd140, true);
  IROperand *M = local(G, ArrayType::get(FixedVectorType::get(G.floatTy, 3), 2),
                       0, S);
  M->flags |= OperandHeldByValue;
  M->info->vectorSize = 3;
  M->info->arraySize = 2;
  // The six entries are all the same extracted value, so the golden file shows how the rows are
  // built and placed, not which element went where.
  std::vector<Value *> Six(6, Read->getComponent(0));
  IROperand *Src = values(G, Six);
  Src->info->vectorSize = 3;
  Src->info->arraySize = 2;
  G.emitAssign(M, Src);
  G.emitIncrementDecrement(V, 11);
  G.createConstantTemporary(0, 1);
  // The current block needs a terminator, and the return block belongs to no function until
  // insertInto places it. Both steps must be done before the module is compared, or the branch
  // would lead to a block outside the function.
  BranchInst::Create(G.returnBlock, G.insertBlock);
  G.returnBlock->insertInto(G.currentFunction);
  expectGolden(*G.module, "access-fragment");
}

} // namespace vglc_test
