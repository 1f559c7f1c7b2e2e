// Variables of the IR generator: storage of locals, parameters and module
// globals, type translation and operand flags, symbol nodes and
// constant-buffer words, constructed samplers and dynamic buffer indexes;
// one fragment module of such variables against its golden file.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Each test takes a generator for one shader stage, opens a main function and feeds hand-built
// symbols to createVariable, then reads the result from the value description and from the module
// or entry block. The helpers below supply the element type for a symbol and count stores. One
// description is often reused for several variables, so its checks must come before the next call
// that fills it.
class IRGenVariables : public IRGenFixture {
protected:
  // The element type the code generator passes for a symbol.
  static Type *elementOf(LLVMIRGen &G, const Symbol &S) {
    uint32_t Flags;
    // The flag word splits in two: bit 0 asks for the 16-bit form, and bits 1 and 2 select the
    // kind, zero being float. A mediump float gives 1, so getScalarType(1, 0) returns half, as the
    // first local below expects.
    G.getSymbolTypeOperandFlags(S.type, Flags);
    return G.getScalarType(Flags & 1, Flags & 6);
  }
  static unsigned countStores(const BasicBlock &BB) {
    // Counts the whole block, so a caller interested in one step must subtract the count taken
    // before it.
    unsigned N = 0;
    for (const Instruction &I : BB)
      N += isa<StoreInst>(I);
    return N;
  }
};

// Locals share one entry block that grows from case to case, which is why stores are measured as a
// difference and the slot is looked up through the description rather than by position.
TEST_F(IRGenVariables, LocalVariables) {
  LLVMIRGen &G = generator(4);
  Function *Main = openMain(G);
  BasicBlock &Entry = Main->getEntryBlock();
  struct Case {
    const char *Name;
    uint16_t Code;
    uint32_t Precision;
    Type *Element; // null: from the symbol
    Type *Want;
    // Stores the call itself adds to the entry block: one for a vector, one per column for the 2x2
    // matrix, none for the array.
    unsigned Stores;
  } Cases[] = {
      {"mediumpVec4", 3, 2, nullptr, FixedVectorType::get(G.halfTy, 4), 1},
      {"highpVec4", 3, 3, nullptr, FixedVectorType::get(G.floatTy, 4), 1},
      {"arr", 0, 3, ArrayType::get(G.floatTy, 4), ArrayType::get(G.floatTy, 4),
       0},
      {"m2", 35, 3, nullptr,
       ArrayType::get(FixedVectorType::get(G.floatTy, 2), 2), 2},
  };
  for (const Case &C : Cases) {
    Symbol *S = symbol(C.Name, 25, C.Code, C.Precision);
    IRValueInfoPtr Info;
    unsigned Before = countStores(Entry);
    // The first null is the explicit storage type. With it absent, the type is built from the
    // element type and the symbol's shape, so float and code 35 become two columns of two floats.
    G.createVariable(Info, C.Name, C.Element ? C.Element : elementOf(G, *S), S,
                     nullptr, false, nullptr);
    // The slot is reached through the description, and the assertion must stop the test on a null
    // here because the next line dereferences it.
    auto *Slot = dyn_cast<AllocaInst>(Info->value);
    ASSERT_NE(Slot, nullptr) << C.Name;
    EXPECT_EQ(Slot->getAllocatedType(), C.Want) << C.Name;
    EXPECT_EQ(Info->storageType, C.Want);
    // New slots go in front of older ones, so the last local created stands first and no slot ends
    // up behind the stores of an earlier local.
    EXPECT_EQ(&Entry.front(), Slot); // first in the entry block
    EXPECT_EQ(countStores(Entry) - Before, C.Stores) << C.Name;
    // The description's own count stays 1 even for vectors and matrices; the width has to be taken
    // from storageType.
    EXPECT_EQ(Info->componentCount, 1);
  }
  // Checked once after the loop, since the flag accumulates in the generator. Masking lets other
  // shader flags be set without failing the test.
  EXPECT_EQ(G.shaderFlags & ShaderFlagAggregateStack,
            uint32_t(ShaderFlagAggregateStack));

  // A by-reference parameter takes the incoming argument; nothing is made.
  Symbol *P = symbol("p", 25, 3, 3);
  P->word1 |= Symbol::Word1ByReference;
  // This function has no body and exists to supply an argument; code would still be inserted into
  // main.
  Function *Callee = Function::Create(
      FunctionType::get(G.voidTy, {PointerType::get(*G.llvmContext, 0)}, false),
      GlobalValue::PrivateLinkage, "byRef", G.module);
  Argument &Arg = *Callee->getArg(0);
  // The argument reaches createVariable through this generator field, not through a parameter, so
  // it must be set before the call.
  G.currentArgument = &Arg;
  IRValueInfoPtr Info;
  size_t Size = Entry.size();
  G.createVariable(Info, "p", G.floatTy, P, nullptr, false, nullptr);
  EXPECT_EQ(Info->value, &Arg);
  // An unchanged instruction count shows that neither a slot nor a store was added for the
  // parameter.
  EXPECT_EQ(Entry.size(), Size);
  G.currentArgument = nullptr;
  // The same symbol is now fatal: a by-reference parameter has no storage of its own to fall back
  // on once the current argument is cleared.
  EXPECT_THROW(G.createVariable(Info, "p", G.floatTy, P, nullptr, false,
                                nullptr),
               vgpu::FatalError);
  EXPECT_THROW(G.createVariable(Info, "x", G.floatTy, nullptr, nullptr, false,
                                nullptr),
               vgpu::FatalError);
  Symbol *Precise = symbol("q", 25, 0, 3);
  // The flag has to be on the symbol before createVariable runs, because the metadata is attached
  // to the slot as it is made.
  Precise->flags |= Symbol::FlagPrecise;
  G.createVariable(Info, "q", G.floatTy, Precise, nullptr, false, nullptr);
  EXPECT_TRUE(cast<Instruction>(Info->value)->hasMetadata(contract::Precise));
  // verifyFunction returns true for a broken function, hence the expectation of false. Errors go
  // to the error stream.
  EXPECT_FALSE(verifyFunction(*Main, &errs()));
}

// Module variables take one of two forms. A plain global is its own value, while a named pointer
// is a null constant whose address space matches the global's, so the number of the space, not the
// pointer value, ties the two together.
TEST_F(IRGenVariables, ModuleVariables) {
  LLVMIRGen &G = generator(5);
  openMain(G);
  IRValueInfoPtr Info;
  Symbol *Shared = symbol("shared", 26, 3, 2);
  G.createVariable(Info, "shared", elementOf(G, *Shared), Shared, nullptr,
                   false, nullptr);
  GlobalVariable *GV = G.module->getNamedGlobal("shared");
  ASSERT_NE(GV, nullptr);
  // Code 3 with precision 2 made a half vector as a local, and elementOf picks half here too, yet
  // shared storage is widened to float. The alignment follows from that: four floats of 4 bytes
  // give 16.
  EXPECT_EQ(GV->getValueType(), FixedVectorType::get(G.floatTy, 4));
  EXPECT_EQ(GV->getAlign()->value(), 16u);
  EXPECT_TRUE(contract::isNamedAddrSpace(GV->getAddressSpace()));
  EXPECT_TRUE(isa<ConstantPointerNull>(Info->value)); // a named pointer
  EXPECT_EQ(Info->value->getType()->getPointerAddressSpace(),
            GV->getAddressSpace());
  EXPECT_EQ(Info->storageType, GV->getValueType());

  Symbol *Explicit = symbol("sharedHalf", 26, 3, 2);
  Type *HalfVec = FixedVectorType::get(G.halfTy, 4);
  // An explicit storage type is taken as it is, so the widening seen for the previous variable
  // does not apply and the half vector survives.
  G.createVariable(Info, "sharedHalf", G.halfTy, Explicit, HalfVec, false,
                   nullptr);
  EXPECT_EQ(G.module->getNamedGlobal("sharedHalf")->getValueType(), HalfVec);

  Symbol *Scalar = symbol("in0", 2, 0, 3);
  G.createVariable(Info, "in0", G.floatTy, Scalar, nullptr, false, nullptr);
  GlobalVariable *In = G.module->getNamedGlobal("in0");
  EXPECT_EQ(In->getAlign()->value(), 4u);
  EXPECT_EQ(Info->value, In); // compute inputs are plain globals
  // The same name again: the first global, whatever is asked.
  Symbol *Again = symbol("in0", 2, 3, 3);
  G.createVariable(Info, "in0", G.i32Ty, Again, nullptr, false, nullptr);
  EXPECT_EQ(Info->value, In);
  EXPECT_TRUE(In->getValueType()->isFloatTy());

  Symbol *Sampler = symbol("tex", 14, 65, 2, 6, 13);
  // For a sampler the value is a named pointer as well, and the global itself is kept in auxValue
  // for code that needs to refer to it directly.
  G.createVariable(Info, "tex", G.i16Ty, Sampler, nullptr, false, nullptr);
  EXPECT_TRUE(isa<ConstantPointerNull>(Info->value));
  EXPECT_EQ(Info->auxValue, G.module->getNamedGlobal("tex"));

  Symbol *Wide = symbol("wide", 2, 0, 3, 0, BasicType64BitScalar);
  // The symbol's 64-bit basic type overrides the float element passed in, and the global becomes
  // an i64.
  G.createVariable(Info, "wide", G.floatTy, Wide, nullptr, false, nullptr);
  EXPECT_TRUE(G.module->getNamedGlobal("wide")->getValueType()->isIntegerTy(64));

  Symbol *M = symbol("mat", 14, 42, 3, 6);
  G.createVariable(Info, "mat", G.floatTy, M, nullptr, false, nullptr);
  // Code 42 gives four columns of three floats. The description records the same shape, with
  // vectorSize as the column height 3 and arraySize as the column count 4.
  EXPECT_EQ(G.module->getNamedGlobal("mat")->getValueType(),
            ArrayType::get(FixedVectorType::get(G.floatTy, 3), 4));
  EXPECT_EQ(Info->vectorSize, 3u);
  EXPECT_EQ(Info->arraySize, 4u);

  // Built-ins that keep out of the named spaces.
  LLVMIRGen &Geo = generator(3);
  Symbol *Coord = symbol("gl_PrimitiveIDIn", 4, 0, 3, 69, 2);
  Geo.createVariable(Info, "gl_PrimitiveIDIn", Geo.i32Ty, Coord, nullptr,
                     false, nullptr);
  EXPECT_EQ(Geo.module->getNamedGlobal("gl_PrimitiveIDIn")->getAddressSpace(),
            0u);
  // The counterpart to the symbol above: kind, code, precision and basic type agree, and just the
  // name and the qualifier differ, yet this one does get a named address space.
  Symbol *Other = symbol("ordinary", 4, 0, 3, 20, 2);
  Geo.createVariable(Info, "ordinary", Geo.i32Ty, Other, nullptr, false,
                     nullptr);
  EXPECT_NE(Geo.module->getNamedGlobal("ordinary")->getAddressSpace(), 0u);
}

// First the flag word for a single symbol type, then the effect of the same rules on structure
// members, where the integer mode and the second argument of convertStructType decide the member
// widths.
TEST_F(IRGenVariables, OperandFlagsAndTypes) {
  LLVMIRGen &G = generator(4);
  struct Case {
    uint32_t Basic, Precision, Qualifier;
    bool Native;
    // Without native integers, an integer type falls back to the float kind: basic type 2 at
    // precision 2 gives 1, and 3 once native integers are on. Qualifier 6 keeps a mediump float at
    // full width, so that row gives 0.
    uint32_t Flags;
  } Cases[] = {
      {1, 2, 0, false, 1},   {1, 3, 0, false, 0},  {1, 2, 6, false, 0},
      {2, 2, 0, false, 1},   {2, 2, 0, true, 3},   {4, 3, 0, true, 4},
      {3, 3, 0, true, 2},    {13, 3, 6, false, 3}, {98, 3, 6, false, 2},
      {122, 3, 6, false, 4}, {4, 3, 0, false, 0},
  };
  for (const Case &C : Cases) {
    // This is generator state, not an argument, and it stays as the last case left it. The
    // structure part below therefore sets it again before converting.
    G.nativeIntegers = C.Native;
    SymbolType T(0, C.Precision, false, uint16_t(C.Qualifier), 1, 0, 0,
                 nullptr, nullptr, C.Basic, 0, 0, 0, 0, 4, 0, 0);
    // The starting value matches no row, so a call that left the output untouched would fail every
    // case.
    uint32_t Flags = 99;
    G.getSymbolTypeOperandFlags(T, Flags);
    EXPECT_EQ(Flags, C.Flags) << C.Basic << " " << C.Precision << " "
                              << C.Qualifier << " " << C.Native;
  }

  // A structure of a mediump and a highp int.
  TTypeList *Members = newPoolObject<TTypeList>();
  auto *Low = new TSlType(EbtInt);
  Low->setShape(EbtInt, 1, false, false, 0, false, 2, 1);
  auto *High = new TSlType(EbtInt);
  High->setShape(EbtInt, 1, false, false, 0, false, 3, 1);
  auto *Arr = new TSlType(EbtFloat);
  // Vector size 2 and array length 3 nest with the array outside, giving three elements of two
  // floats each.
  Arr->setShape(EbtFloat, 2, false, true, 3, false, 3, 1);
  Members->push_back({Low, 1});
  Members->push_back({High, 2});
  Members->push_back({Arr, 3});
  G.nativeIntegers = false;
  // The mode is read when the conversion runs, so one member list yields half and float here and
  // i16 and i32 after the switch.
  StructType *Floats = G.convertStructType(Members, false);
  EXPECT_TRUE(Floats->getElementType(0)->isHalfTy());
  EXPECT_TRUE(Floats->getElementType(1)->isFloatTy());
  EXPECT_EQ(Floats->getElementType(2),
            ArrayType::get(FixedVectorType::get(G.floatTy, 2), 3));
  G.nativeIntegers = true;
  StructType *Ints = G.convertStructType(Members, false);
  EXPECT_TRUE(Ints->getElementType(0)->isIntegerTy(16));
  EXPECT_TRUE(Ints->getElementType(1)->isIntegerTy(32));
  // With true as the second argument the mediump member is no longer narrowed and takes 32 bits,
  // even with native integers on.
  EXPECT_TRUE(G.convertStructType(Members, true)->getElementType(0)
                  ->isIntegerTy(32));
}

// Nodes and records are written by the generator and read back through the decoders, so the tests
// pin the meaning of the fields rather than their position in the metadata.
TEST_F(IRGenVariables, SymbolNodesAndCbWords) {
  LLVMIRGen &G = generator(5);
  openMain(G);
  auto *GV = new GlobalVariable(*G.module, G.floatTy, false,
                                GlobalValue::ExternalLinkage, nullptr, "s");
  // The last two arguments differ, 9 and 8, so that exchanging field9 and field8 would show. The
  // layout value fills both 32-bit halves for the same reason.
  MDNode *N = G.addSymbolInfo(GV, 0x100000ull << 32 | 7, 0x48C08, 1, 26, 9, 8);
  NamedMDNode *Shared = G.module->getNamedMetadata(contract::SymbolsShared);
  ASSERT_NE(Shared, nullptr);
  EXPECT_EQ(Shared->getOperand(0), N);
  vgpu::VGPUSymbolInfo Info;
  vgpu::decodeSymbolInfo(N, Info);
  EXPECT_EQ(Info.kind, 26u);
  EXPECT_EQ(Info.layout, 0x100000ull << 32 | 7);
  EXPECT_EQ(Info.field9, 9u);
  EXPECT_EQ(Info.field8, 8u);
  // Kind 25, used for locals in the tests above, belongs to no symbol list, and asking for a node
  // of that kind is fatal.
  EXPECT_THROW(G.addSymbolInfo(GV, 0, 0, 1, 25, 0, 0), vgpu::FatalError);

  LLVMIRGen &F = generator(4);
  openMain(F);
  IRValueInfoPtr V;
  Symbol *Out = symbol("colour", 3, 2, 3, 21);
  Out->flags |= Symbol::FlagInvariant;
  Out->locationWord = 8;
  Out->setLocation(2, 1);
  Out->setInterfaceTypeCode(12);
  // The global has to exist before the symbol is registered, because the node refers to it. The
  // symbol "nowhere" further down skips this step and registering it throws.
  F.createVariable(V, "colour", F.floatTy, Out, nullptr, false, nullptr);
  MDNode *Node = F.registerInterfaceSymbol(Out);
  vgpu::decodeSymbolInfo(Node, Info);
  EXPECT_EQ(Info.value, F.module->getNamedGlobal("colour"));
  // The interface type code 12 set above sits in this word from bit 8 upwards.
  EXPECT_EQ(Info.field4, 35u | 12u << 8 | 7u << 18);
  EXPECT_EQ(Info.field2, 3u);
  EXPECT_EQ(Info.kind, 3u);
  // The low half of the layout carries locationWord; the upper half is masked off and not checked
  // here.
  EXPECT_EQ(Info.layout & 0xFFFFFFFFu, 8u);
  EXPECT_EQ(Info.field8, 1u); // the component
  EXPECT_EQ(Info.field9, 1u); // invariant
  Symbol *Missing = symbol("nowhere", 3, 0, 3);
  EXPECT_THROW(F.registerInterfaceSymbol(Missing), vgpu::FatalError);

  Symbol *Uniform = symbol("u", 14, 3, 3, 6);
  Uniform->setLocation(-1, 3);
  F.createVariable(V, "u", F.floatTy, Uniform, nullptr, false, nullptr);
  MDNode *Cb = F.addSymbolCbLocation(Uniform);
  vgpu::VGPUNamedPointer R;
  ASSERT_TRUE(vgpu::decodeNamedPointer(Cb, R));
  EXPECT_EQ(R.word1, 14u);
  EXPECT_EQ(R.word1 & 0xFFFF, 14u);
  EXPECT_EQ(R.word2, 0xFFFFFFFFu);
  // The three words are or-ed together, so the result is zero just when each of them is zero.
  EXPECT_EQ(R.word3 | R.word4 | R.word7, 0u);
  EXPECT_EQ(R.word5, 16u);
  EXPECT_EQ(R.word6, 3u);

  // The record code is the kind alone, whatever location the high half
  // holds; the dynamic-index bit only on request; a default-block member
  // is left unplaced.
  struct {
    const char *Name;
    uint32_t Kind;
    int32_t Location;
    bool Dynamic;
    // A symbol of kind 15 gets all ones in word3 and one of kind 14 gets zero. For "element" the
    // request adds bit 27 to the kind in word1.
    uint32_t Word1, Word3;
  } Cases[] = {
      {"member", 15, -1, false, 15, 0xFFFFFFFFu},
      {"placed", 15, 5, false, 15, 0xFFFFFFFFu},
      {"element", 14, -1, true, 14 | 1u << 27, 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Symbol *S = symbol(C.Name, C.Kind, 3, 3, 6);
    // "placed" differs from "member" in this location alone, and both expect the same words.
    S->setLocation(C.Location, 0);
    F.createVariable(V, C.Name, F.floatTy, S, nullptr, false, nullptr);
    vgpu::VGPUNamedPointer Rec;
    ASSERT_TRUE(vgpu::decodeNamedPointer(F.addSymbolCbLocation(S, C.Dynamic), Rec));
    EXPECT_EQ(Rec.word1, C.Word1);
    EXPECT_EQ(Rec.word2, 0xFFFFFFFFu);
    EXPECT_EQ(Rec.word3, C.Word3);
  }
}

// Assigning a texture and a sampler to a combined sampler leaves two traces: a metadata entry
// naming the destination, and a store of the combining call. The second half covers dynamic buffer
// indexing, where a marker call sits between two pointer casts.
TEST_F(IRGenVariables, ConstructedSamplersAndBufferIndexes) {
  LLVMIRGen &G = generator(4);
  openMain(G);
  IRValueInfoPtr T, S, D;
  Symbol *Tex = symbol("t", 14, 107, 3, 6, 57);
  Symbol *Smp = symbol("s", 14, 105, 3, 6, 49);
  Symbol *Dst = symbol("ts", 14, 65, 3, 6, 13);
  G.createVariable(T, "t", G.samplerHandleType, Tex, nullptr, false, nullptr);
  G.createVariable(S, "s", G.samplerHandleType, Smp, nullptr, false, nullptr);
  G.createVariable(D, "ts", G.samplerHandleType, Dst, nullptr, false, nullptr);
  // This must happen before the moves below, which leave T and S empty.
  T->storageType = S->storageType = G.samplerHandleType;
  IROperand *Source = G.createOperand(std::move(T), 0);
  // The source operand stands for a pair: the texture is its main description and the sampler
  // travels in extraInfo.
  Source->extraInfo = std::move(S);
  IROperand *Dest = G.createOperand(std::move(D), 0, Dst);
  // The assignment gives back no value; its effect is found in the metadata and the block
  // afterwards.
  EXPECT_EQ(G.emitAssign(Dest, Source), nullptr);
  NamedMDNode *List = G.module->getNamedMetadata(contract::ConstructedSampler);
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->getNumOperands(), 1u);
  GlobalVariable *Target = G.module->getNamedGlobal("ts");
  EXPECT_EQ(mdconst::extract<GlobalVariable>(List->getOperand(0)->getOperand(0)),
            Target);
  StoreInst *Store = nullptr;
  // The loop keeps the last store in the block, which is the one written by the assignment.
  for (Instruction &I : *G.insertBlock)
    if (auto *St = dyn_cast<StoreInst>(&I))
      Store = St;
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(Store->getPointerOperand(), Target);
  auto *Call = cast<CallInst>(Store->getValueOperand());
  EXPECT_EQ(Call->getCalledFunction()->getName(),
            "llvm.vgpu.combine.texture.sampler.i16.p0i16.p0i16.p0i16.p0i16");
  // The texture global is argument 0 and the sampler global argument 2.
  EXPECT_EQ(Call->getArgOperand(0), G.module->getNamedGlobal("t"));
  EXPECT_EQ(Call->getArgOperand(2), G.module->getNamedGlobal("s"));

  LLVMIRGen &C = generator(5);
  openMain(C);
  Value *Base = ConstantPointerNull::get(PointerType::get(*C.llvmContext,
                                                          0x800001));
  // A 16-bit index is chosen so that the sign extension in front of the marker call has something
  // to widen.
  Value *Index = ConstantInt::get(C.i16Ty, 3);
  Value *P = C.emitDynamicUboIndex(Base, Index, Base->getType());
  // The chain is walked from its end: the result is a cast back to a pointer, its operand is the
  // marker call, and that call takes the base as an integer, the widened index and the number of
  // the base's address space.
  auto *Back = cast<IntToPtrInst>(P);
  auto *Marker = cast<CallInst>(Back->getOperand(0));
  EXPECT_EQ(Marker->getCalledFunction()->getName(),
            "llvm.vgpu.dynamic.ubo.index");
  EXPECT_TRUE(isa<PtrToIntInst>(Marker->getArgOperand(0)));
  EXPECT_TRUE(isa<SExtInst>(Marker->getArgOperand(1)));
  EXPECT_EQ(cast<ConstantInt>(Marker->getArgOperand(2))->getZExtValue(),
            0x800001u);
  EXPECT_EQ(cast<CallInst>(
                cast<IntToPtrInst>(C.emitDynamicSsboIndex(Base, Index,
                                                          Base->getType()))
                    ->getOperand(0))
                ->getCalledFunction()
                ->getName(),
            "llvm.vgpu.dynamic.ssbo.index");
  // The index must be an integer, and the result type in the next check must be a pointer; either
  // mismatch is fatal.
  EXPECT_THROW(C.emitDynamicUboIndex(Base, C.oneF32, Base->getType()),
               vgpu::FatalError);
  EXPECT_THROW(C.emitDynamicUboIndex(Base, Index, C.i32Ty), vgpu::FatalError);
}

TEST_F(IRGenVariables, ZeroingAndAggregateCopies) {
  LLVMIRGen &G = generator(4);
  Function *Main = openMain(G);
  StructType *ST = StructType::get(
      *G.llvmContext, {G.floatTy, ArrayType::get(G.i32Ty, 2)});
  AllocaInst *A = G.createAlloca(ST);
  G.insertIntoEntryBlock(A);
  // Zeroing goes down to the scalars: one float and two array elements make three stores. The
  // count below covers the whole block, so it has to be taken before the copy further down.
  G.zeroInitializeVariable(ST, A);
  unsigned Stores = 0;
  for (Instruction &I : Main->getEntryBlock())
    Stores += isa<StoreInst>(I);
  EXPECT_EQ(Stores, 3u);
  // The type passed must agree with the slot's allocated type.
  EXPECT_THROW(G.zeroInitializeVariable(G.floatTy, A), vgpu::FatalError);

  // A count of two wraps the type in an array, while a count of one leaves it bare, so no array of
  // length one appears.
  EXPECT_EQ(G.getAggregateCopyType(ST, 2), ArrayType::get(ST, 2));
  EXPECT_EQ(G.getAggregateCopyType(ST, 1), ST);
  // The source is an address and the copy gets a slot of its own. The true argument marks that
  // slot precise, and a source that is not a pointer is refused below.
  Value *Copy = G.createLocalVariable(nullptr, nullptr, A, ST, 1, true, false);
  auto *Slot = cast<AllocaInst>(Copy);
  EXPECT_EQ(Slot->getAllocatedType(), ST);
  EXPECT_TRUE(Slot->hasMetadata(contract::Precise));
  EXPECT_THROW(G.createLocalVariable(nullptr, nullptr, G.oneF32, ST, 1, false,
                                     false),
               vgpu::FatalError);
  EXPECT_FALSE(verifyFunction(*Main, &errs()));

  Value *Input = G.createFloatInputVariable("vCenterW");
  EXPECT_EQ(Input, G.module->getNamedGlobal("vCenterW"));
  IRValueInfoPtr Info;
  Symbol *Named = symbol("named", 1, 0, 3);
  // Calling the helper directly gives the pairing seen for module variables: a value in the same
  // address space as the global, here aligned to 4 for a float.
  G.createNamedPointerValue(Info, "named", Named, G.floatTy);
  GlobalVariable *GV = G.module->getNamedGlobal("named");
  EXPECT_EQ(GV->getAlign()->value(), 4u);
  EXPECT_EQ(Info->value->getType()->getPointerAddressSpace(),
            GV->getAddressSpace());
}

// The generator keeps alignments by type in a few slots: many more types
// than slots, asked for in turn and again, each get the layout's own answer.
TEST_F(IRGenVariables, KeptAlignmentsAreTheLayoutsForEveryType) {
  LLVMIRGen &G = generator(4);
  const DataLayout &DL = G.getDataLayout();
  std::vector<Type *> Types;
  LLVMContext &C = *G.llvmContext;
  Type *Scalars[] = {G.floatTy, G.halfTy, G.i1Ty,  G.i8Ty,
                     G.i16Ty,   G.i32Ty,  G.i64Ty, Type::getDoubleTy(C)};
  for (Type *Scalar : Scalars) {
    Types.push_back(Scalar);
    // Every scalar contributes itself, five vectors, an array and a structure, so eight scalars
    // make the 64 types asserted below.
    for (unsigned N : {2u, 3u, 4u, 8u, 16u})
      Types.push_back(FixedVectorType::get(Scalar, N));
    Types.push_back(ArrayType::get(Scalar, 5));
    Types.push_back(StructType::get(C, {Scalar, G.i8Ty}));
  }
  ASSERT_GE(Types.size(), 64u);
  bool PrefDiffers = false;
  // By the second round the other types have passed through the slots, so an answer kept for one
  // type must not be returned for another.
  for (int Round = 0; Round < 2; ++Round)
    for (Type *T : Types) {
      SCOPED_TRACE(T);
      EXPECT_EQ(G.getABIAlign(T), DL.getABITypeAlign(T));
      EXPECT_EQ(G.getPrefAlign(T), DL.getPrefTypeAlign(T));
      PrefDiffers |= DL.getABITypeAlign(T) != DL.getPrefTypeAlign(T);
    }
  // The two answers are told apart only where they differ.
  EXPECT_TRUE(PrefDiffers);
}

TEST_F(IRGenVariables, GoldenFragmentVariables) {
  LLVMIRGen &G = generator(4, nullptr, false, true, "variables-fragment");
  openMain(G);
  IRValueInfoPtr Info;
  // The rows are created in this order and the module is compared as a whole, so changing or
  // reordering them changes what the golden file must contain.
  const struct {
    const char *Name;
    uint32_t Kind;
    uint16_t Code, Qualifier;
    uint32_t Precision;
  } Variables[] = {
      {"local", 25, 3, 0, 2},  {"m", 25, 39, 0, 3},  {"inColour", 9, 2, 20, 2},
      {"outColour", 3, 3, 21, 2}, {"u", 14, 3, 6, 2}, {"tex", 14, 65, 6, 2},
  };
  for (const auto &V : Variables) {
    Symbol *S = symbol(V.Name, V.Kind, V.Code, V.Precision, V.Qualifier,
                       V.Code == 65 ? 13 : 1);
    uint32_t Flags;
    G.getSymbolTypeOperandFlags(S->type, Flags);
    G.createVariable(Info, V.Name, G.getScalarType(Flags & 1, Flags & 6), S,
                     nullptr, false, nullptr);
    // Kinds 3 and 9 are interface variables and get a symbol node. The uniform gets a
    // constant-buffer record instead, the sampler gets neither here, and the locals need no entry.
    if (V.Kind == 3 || V.Kind == 9)
      G.registerInterfaceSymbol(S);
    if (V.Kind == 14 && V.Code != 65)
      G.addSymbolCbLocation(S);
  }
  expectGolden(*G.module, "variables-fragment");
}

} // namespace vglc_test
