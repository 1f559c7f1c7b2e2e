//===- LowerNamedPointersTess.cpp - Tessellation and geometry interfaces --===//
//
// The interface variables of tessellation-control, tessellation-evaluation
// and geometry modules become memory accesses: inputs of the control and
// geometry stages are read from local memory, where the previous stage left
// its vertices; the control stage's outputs and the evaluation stage's
// inputs live in the patch buffer. The control stage's tessellation levels
// are collected and written, by invocation 0, into the patch's
// tessellation-factor record after the shader body; surplus invocations skip
// the body.
//
// System values and bases are built once per function at its entry point;
// the epilogue and the guard go into "main".
//
//===----------------------------------------------------------------------===//
#include "LowerNamedPointersState.h"

#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu;
namespace VI = vgpu::Intrinsic;

namespace {

// Each interface access becomes a base, built once per function, plus a slot offset and the
// pointer's own offset. setUpStageInterfaces has to run first: it fills the I/O kinds and sizes,
// and decides whether levels are kept in stack slots or written straight to the patch buffer.
// lowerStageAccess then sends each load or store to the handler of its stage. In a control module
// scanLevelStores notes where levels are written, and finishTessControl closes "main" with the
// level epilogue, the invocation-zero branch, the primitive id and the control-point guard, in
// that order.
constexpr unsigned LocalAddrSpace = 3;
constexpr unsigned GlobalAddrSpace = 1;
// The type codes are compared with bits 8 to 15 of field4 in a symbol node.
constexpr uint32_t TypeCodeMisc = 166;
constexpr uint32_t TypeCodeRelPatchId = 162;
constexpr uint32_t TypeCodePrimitiveId = 140;
// The two patch kinds are compared with the kinds in the I/O records, whereas KindSystemValue is
// compared with the kind of a symbol node.
constexpr uint32_t KindPatchInput = 6;
constexpr uint32_t KindPatchOutput = 7;
constexpr uint32_t KindSystemValue = 4;

constexpr const char *NcPatchBase32 = "$PatchGlobalBasePtr32";
constexpr const char *NcTessFactorBase32 = "$TessFactorGlobalBasePtr32";
constexpr const char *NcPatchBase64 = "$PatchGlobalBasePtr64";
constexpr const char *NcTessFactorBase64 = "$TessFactorGlobalBasePtr64";
constexpr const char *NcLWMPrimSize = "$LWMPrimSizeUint32";
constexpr const char *NcVertexCount = "$VertexCountUint32";
constexpr const char *NcControlPointCount = "$TessControlPointCountUint32";
constexpr const char *NcControlPointSize = "$TessControlPointSizeUint32";
constexpr const char *NcPatchConstSize = "$TessPatchConstSizeUint32";
constexpr const char *NcTessFactorSize = "$TessPatchTessFactorSizeUint32";
constexpr const char *NcDisableVPrim = "$TessPatchDisableVPrimUint32";
constexpr const char *NcPatchVerticesIn = "$GLPatchVerticesInUint32";

// The words of a meta-information global (zero-filled to Count).
bool readWords(const GlobalVariable *G, SmallVectorImpl<uint32_t> &Words,
               unsigned Count) {
  Words.assign(Count, 0);
  if (!G)
    return false;
  // A global without an initializer still counts as found, and its words stay zero.
  if (!G->hasInitializer())
    return true;
  const Constant *C = G->getInitializer();
  // Elements past the end of the initializer, or that are no integer constants, leave their word
  // at zero, so callers can index up to Count without a check.
  for (unsigned I = 0; I < Count; ++I)
    if (auto *E = dyn_cast_or_null<ConstantInt>(C->getAggregateElement(I)))
      Words[I] = uint32_t(E->getZExtValue());
  return true;
}

// Reads the first operand of the first node in the list. On failure Out is left as it was, so the
// caller's default stays in force.
bool getSingleInt(const Module &M, StringRef Name, uint32_t &Out) {
  const NamedMDNode *N = M.getNamedMetadata(Name);
  if (!N || N->getNumOperands() == 0 || N->getOperand(0)->getNumOperands() == 0)
    return false;
  auto *C = mdconst::dyn_extract_or_null<ConstantInt>(
      N->getOperand(0)->getOperand(0));
  if (!C)
    return false;
  Out = uint32_t(C->getZExtValue());
  return true;
}

// A store of the constant +0.0 (bitwise).
bool storesPositiveZero(const StoreInst *St) {
  auto *C = dyn_cast<ConstantFP>(St->getValueOperand());
  // isZero also holds for -0.0, hence the sign test. An integer zero is no ConstantFP and gives
  // false.
  return C && C->isZero() && !C->isNegative();
}

// The constant byte offset of a named pointer, or -1.
int64_t constantOffset(Value *Ptr) {
  if (isa<ConstantPointerNull>(Ptr))
    return 0;
  // An inttoptr of the constant 16 gives 16. Other forms, such as an address computed at run time,
  // fall through to -1, and callers treat any negative result as not constant.
  if (auto *CE = dyn_cast<ConstantExpr>(Ptr);
      CE && CE->getOpcode() == Instruction::IntToPtr)
    if (auto *CI = dyn_cast<ConstantInt>(CE->getOperand(0)))
      return CI->getSExtValue();
  return -1;
}

Value *pointerOf(Instruction *I) {
  if (auto *L = dyn_cast<LoadInst>(I))
    return L->getPointerOperand();
  return cast<StoreInst>(I)->getPointerOperand();
}

// A new block at the end of F, ended by a placeholder until it is wired.
BasicBlock *newBlock(Function *F, const Twine &Name) {
  BasicBlock *BB = BasicBlock::Create(F->getContext(), Name, F);
  new UnreachableInst(F->getContext(), BB);
  return BB;
}

// Term must not be in a block yet. Phis in the old and new successors are not updated, so the
// caller has to take care of them.
void setTerminator(BasicBlock *BB, Instruction *Term) {
  if (Instruction *Old = BB->getTerminator())
    Old->eraseFromParent();
  Term->insertInto(BB, BB->end());
}

} // namespace

// Reads the module's I/O lists and meta information into the state. The stage flags must be set
// before, as they choose the list; for other stages nothing happens.
void LowerNamedPointers::setUpStageInterfaces() {
  State &St = *S;
  Module &M = *St.M;
  if (!St.IsTessControl && !St.IsTessEval && !St.IsGeometry)
    return;
  const char *List = St.IsGeometry      ? contract::GsIO
                     : St.IsTessControl ? contract::TcsIO
                                        : contract::TesIO;
  if (NamedMDNode *IO = M.getNamedMetadata(List))
    for (MDNode *N : IO->operands()) {
      GlobalVariable *G = nullptr;
      unsigned Kind = 0;
      // With two records for one variable, the first one counts.
      if (readGlobalTagNode(N, G, Kind))
        St.IOKinds.try_emplace(G, Kind);
    }
  SmallVector<uint32_t, 14> HS, DS, GS;
  // HS gets 14 words and DS 7 even when the globals are absent, so the indexing below stays in
  // range.
  bool HasHS = readWords(M.getGlobalVariable(contract::HSMetaInfo, true), HS, 14);
  bool HasDS = readWords(M.getGlobalVariable(contract::DSMetaInfo, true), DS, 7);
  St.MetaKnown = HasHS && HasDS;
  St.ControlPoints = HS[2];
  // Word 3 holds the bytes of all control points together: 96 bytes for 3 points give 32 per
  // vertex. No control points give 0 instead of a division by zero.
  St.VertexBytes = HS[2] ? HS[3] / HS[2] : 0;
  St.PatchConstBytes = HS[4];
  // The default of 24 is six 4-byte levels: four outer ones at bytes 0 to 12, two inner ones at
  // bytes 16 and 20.
  St.TessFactorBytes = St.MetaKnown ? HS[5] : 24;
  St.Domain = DS[1];
  // A record is one word for the primitive id plus the levels of the domain: 4 + 2 * 4 = 12 for
  // domain 1, 4 + 4 * 4 = 20 for domain 2, and 4 + 6 * 4 = 28 otherwise. writeTessFactors relies
  // on the same layout.
  St.RecordBytes = St.Domain == 1 ? 12 : St.Domain == 2 ? 20 : 28;
  if (St.IsGeometry) {
    if (!readWords(M.getGlobalVariable(contract::GSMetaInfo, true), GS, 11))
      VGPU_UNREACHABLE("geometry module without its meta information");
    St.GsInputVertices = GS[1];
    uint32_t Previous = 0;
    // With the size of a vertex known, the stride of a primitive is a constant: 3 vertices of 32
    // bytes make 96. Without it, getGeometryInputs reads the stride from a link constant.
    if (getSingleInt(M, contract::PreviousVertexSize, Previous)) {
      St.PrimStrideKnown = true;
      St.PrimStride = St.GsInputVertices * Previous;
    }
  }
  getSingleInt(M, contract::InputPerVertexSize, St.InputPerVertex);
  getSingleInt(M, contract::OutputPerVertexSize, St.OutputPerVertex);

  // Levels written (or read) at a run-time index make the outputs dynamic.
  St.StaticOutputs = true;
  // The whole module is scanned before any access is lowered, since slots and direct patch writes
  // cannot be mixed: one level access at a run-time offset switches all of them to the patch
  // buffer.
  if (St.IsTessControl && St.Bases)
    for (Function &F : M)
      for (BasicBlock &BB : F)
        for (Instruction &I : BB) {
          if (!isa<LoadInst>(I) && !isa<StoreInst>(I))
            continue;
          GlobalVariable *G = getNamedGlobal(pointerOf(&I));
          auto It = G ? St.IOKinds.find(G) : St.IOKinds.end();
          if (It != St.IOKinds.end() &&
              (It->second == contract::IOTessLevelOuter ||
               It->second == contract::IOTessLevelInner) &&
              constantOffset(pointerOf(&I)) < 0)
            St.StaticOutputs = false;
        }
}

int LowerNamedPointers::findTessIORecord(GlobalVariable *G) {
  auto It = S->IOKinds.find(G);
  return It == S->IOKinds.end() ? -1 : int(It->second);
}

int LowerNamedPointers::findGeometryIORecord(GlobalVariable *G) {
  return findTessIORecord(G);
}

// Computes A * B + C directly before At, so the operands must already be available there.
Value *LowerNamedPointers::umad24(Value *A, Value *B, Value *C, Instruction *At) {
  Function *F = VI::getDeclaration(*S->M, VI::vgpu_umad24, {S->I32});
  CallInst *Call = CallInst::Create(F, {A, B, C}, "", At->getIterator());
  Call->addFnAttr(Attribute::NoUnwind);
  return Call;
}

Value *LowerNamedPointers::umul24(Value *A, Value *B, Instruction *At) {
  Function *F = VI::getDeclaration(*S->M, VI::vgpu_umul24, {S->I32});
  CallInst *Call = CallInst::Create(F, {A, B}, "", At->getIterator());
  Call->addFnAttr(Attribute::NoUnwind);
  return Call;
}

// Finds the input by its type code and reads it at the function's entry point. There are just two
// cache slots, and any code other than TypeCodeMisc uses the RelPatchId one, so this must be
// called with TypeCodeMisc or TypeCodeRelPatchId only. getPrimitiveIdValue does its own search for
// that reason.
Value *LowerNamedPointers::systemValue(uint32_t TypeCode, Instruction *At) {
  State &St = *S;
  Value *&Cached = TypeCode == TypeCodeMisc ? St.Misc : St.RelPatchId;
  if (Cached)
    return Cached;
  if (NamedMDNode *List = St.M->getNamedMetadata(contract::SymbolsInput))
    for (MDNode *N : List->operands()) {
      VGPUSymbolInfo Info;
      decodeSymbolInfo(N, Info);
      auto *G = dyn_cast_or_null<GlobalVariable>(Info.value);
      if (G && ((Info.field4 >> 8) & 0xFF) == TypeCode)
        return Cached = readGlobalRegister(G, entryPointFor(At));
    }
  VGPU_UNREACHABLE("module without the system-value input it reads");
}

Value *LowerNamedPointers::getInvocationId(Instruction *At) {
  State &St = *S;
  if (St.InvocationId)
    return St.InvocationId;
  Value *Misc = systemValue(TypeCodeMisc, At);
  IRBuilder<> B(entryPointFor(At));
  // The id is five bits wide, from bit 10 or bit 11 up, so it lies in 0 to 31. A Misc value of
  // 0x2800 gives 10 with the older layout and 5 with the newer one.
  return St.InvocationId =
             B.CreateAnd(B.CreateLShr(Misc, St.OlderThan0x06 ? 10 : 11), 31);
}

// Gives the local-memory address of the current patch's input vertices: the primitive's index
// times the bytes of one input patch. With 3 points of 32 bytes, primitive 2 starts at byte 192.
Value *LowerNamedPointers::getControlInputBase(Instruction *At) {
  State &St = *S;
  if (St.ControlInputBase)
    return St.ControlInputBase;
  Value *Misc = systemValue(TypeCodeMisc, At);
  Instruction *E = entryPointFor(At);
  IRBuilder<> B(E);
  Value *Prim = St.PackedSystemValues
                    ? B.CreateAnd(B.CreateLShr(Misc, 16), 0x3F)
                    : B.CreateAnd(Misc, St.OlderThan0x06 ? 0x1F : 0x3F);
  uint32_t Points = 0, Previous = 0;
  Value *Size;
  // Both counts are needed for a constant size; if either is unknown, the link constant supplies
  // the product.
  if (getSingleInt(*St.M, contract::TcsInputControlPoints, Points) &&
      getSingleInt(*St.M, contract::PreviousVertexSize, Previous))
    Size = B.getInt32(Points * Previous);
  else
    Size = readNamedConstant(NcLWMPrimSize, At);
  return St.ControlInputBase = umul24(Prim, Size, E);
}

// The patch buffer holds one stretch per patch: first the control points, then the patch
// constants, then the levels. With 3 vertices of 32 bytes, 16 bytes of patch constants and 24 of
// levels, the stride is 136 and patch 2 starts at 272. In 64-bit mode the result is only an
// offset, and patchAccess supplies the base.
Value *LowerNamedPointers::getPatchBase(Instruction *At) {
  State &St = *S;
  if (St.PatchBase)
    return St.PatchBase;
  Instruction *E = entryPointFor(At);
  IRBuilder<> B(E);
  Value *Stride;
  // A control module uses its own sizes even when the evaluation stage's information is absent.
  // Otherwise the sizes come from link constants, with 24 bytes for the levels.
  if (St.MetaKnown || St.IsTessControl)
    Stride = B.getInt32(St.PatchConstBytes + St.VertexBytes * St.ControlPoints +
                        St.TessFactorBytes);
  else
    Stride = B.CreateAdd(umad24(readNamedConstant(NcControlPointSize, At),
                                readNamedConstant(NcControlPointCount, At),
                                readNamedConstant(NcPatchConstSize, At), E),
                         B.getInt32(24));
  Value *Rel = systemValue(TypeCodeRelPatchId, At);
  return St.PatchBase =
             St.Is64Bit
                 ? umul24(Stride, Rel, E)
                 : umad24(Stride, Rel, readNamedConstant(NcPatchBase32, At), E);
}

// Skips the control points: in a patch with 3 vertices of 32 bytes, the patch constants start 96
// bytes after the patch base.
Value *LowerNamedPointers::getPatchConstantBase(Instruction *At) {
  State &St = *S;
  if (St.PatchConstBase)
    return St.PatchConstBase;
  Value *Base = getPatchBase(At);
  IRBuilder<> B(entryPointFor(At));
  Value *Points =
      St.MetaKnown || St.IsTessControl
          ? static_cast<Value *>(B.getInt32(St.VertexBytes * St.ControlPoints))
          : B.CreateMul(readNamedConstant(NcControlPointSize, At),
                        readNamedConstant(NcControlPointCount, At));
  return St.PatchConstBase = B.CreateAdd(Base, Points);
}

// Skips the patch constants as well, so with 16 bytes of them the levels start at 96 + 16 = 112.
// This is the level area inside the patch buffer, not the record that getTessFactorRecordAddress
// finds.
Value *LowerNamedPointers::getTessFactorBase(Instruction *At) {
  State &St = *S;
  if (St.TessFactorBase)
    return St.TessFactorBase;
  Value *Base = getPatchConstantBase(At);
  IRBuilder<> B(entryPointFor(At));
  Value *Patch = St.MetaKnown || St.IsTessControl
                     ? static_cast<Value *>(B.getInt32(St.PatchConstBytes))
                     : readNamedConstant(NcPatchConstSize, At);
  return St.TessFactorBase = B.CreateAdd(Base, Patch);
}

// Returns the primitive's index, not an address, and sets St.GeometryStride on the way. A caller
// must call this before it reads the stride.
Value *LowerNamedPointers::getGeometryInputs(Instruction *At) {
  State &St = *S;
  if (St.GeometryPrimitive)
    return St.GeometryPrimitive;
  Value *Misc = systemValue(TypeCodeMisc, At);
  IRBuilder<> B(entryPointFor(At));
  St.GeometryStride = St.PrimStrideKnown
                          ? static_cast<Value *>(B.getInt32(St.PrimStride))
                          : readNamedConstant(NcLWMPrimSize, At);
  return St.GeometryPrimitive =
             B.CreateAnd(Misc, St.OlderThan0x06 ? 0x1F : 0x3F);
}

uint32_t LowerNamedPointers::slotOffset(GlobalVariable *G) {
  const auto &Map = getSymbolInfoMap();
  auto It = Map.find(G);
  if (It == Map.end())
    VGPU_UNREACHABLE("interface variable without its symbol node");
  // The layout counts words: 5 gives byte 20. The mask keeps the low 20 bits of the word number,
  // so whatever lies above them, including the upper half of the 64-bit layout, has no effect.
  return (4 * uint32_t(It->second.layout)) & 0x3FFFFC;
}

// Loads any type from local memory, directly before At. With packed system values a plain load
// does; otherwise aggregates and long vectors are taken apart by recursion until at most four
// elements of up to 32 bits remain for one vgpu_ldlw call.
Value *LowerNamedPointers::loadLocal(Value *Address, Type *Ty, Instruction *At) {
  State &St = *S;
  IRBuilder<> B(At);
  if (St.PackedSystemValues)
    return B.CreateLoad(Ty, B.CreateIntToPtr(
                                Address, PointerType::get(*St.Ctx, LocalAddrSpace)));
  if (Ty->isAggregateType()) {
    Value *Out = PoisonValue::get(Ty);
    auto Element = [&](Type *E, uint64_t Offset, unsigned Index) {
      // The nested load is inserted before the same instruction At, so it lands after this add and
      // before the insert that uses it.
      Value *A = B.CreateAdd(Address, B.getInt32(uint32_t(Offset)));
      Out = B.CreateInsertValue(Out, loadLocal(A, E, At), Index);
    };
    if (auto *STy = dyn_cast<StructType>(Ty)) {
      const StructLayout *L = St.DL->getStructLayout(STy);
      for (unsigned I = 0; I < STy->getNumElements(); ++I)
        Element(STy->getElementType(I), L->getElementOffset(I), I);
    } else {
      auto *ATy = cast<ArrayType>(Ty);
      uint64_t Size = St.DL->getTypeAllocSize(ATy->getElementType());
      for (unsigned I = 0; I < ATy->getNumElements(); ++I)
        Element(ATy->getElementType(), I * Size, I);
    }
    return Out;
  }
  auto *VT = dyn_cast<FixedVectorType>(Ty);
  unsigned N = VT ? VT->getNumElements() : 1;
  Type *Elem = Ty->getScalarType();
  unsigned Bits = Elem->getPrimitiveSizeInBits();
  if (Bits == 0 || Bits > 32)
    VGPU_UNREACHABLE("local-memory input of an element wider than a word");
  if (N > 4) {
    // Four words at a time.
    Value *Out = PoisonValue::get(Ty);
    // A vector of six floats is read as four words at Address and two words at Address + 16.
    for (unsigned First = 0; First < N; First += 4) {
      unsigned Count = std::min(4u, N - First);
      Value *Part = loadLocal(B.CreateAdd(Address, B.getInt32(4 * First)),
                              FixedVectorType::get(Elem, Count), At);
      for (unsigned K = 0; K < Count; ++K)
        Out = B.CreateInsertElement(Out, B.CreateExtractElement(Part, K),
                                    First + K);
    }
    return Out;
  }
  Type *WordTy =
      N == 1 ? static_cast<Type *>(St.I32) : FixedVectorType::get(St.I32, N);
  Function *F = VI::getDeclaration(*St.M, VI::vgpu_ldlw, {WordTy});
  Value *Ptr = B.CreateIntToPtr(Address, PointerType::get(*St.Ctx, 0));
  CallInst *Call = B.CreateCall(F, {Ptr, St.C[0]});
  Call->addFnAttr(Attribute::NoUnwind);
  Value *Words = Call;
  // Every element takes a whole word in this form, also a 16-bit one. Its value is in the low
  // bits, so the words are truncated before the cast to the wanted type.
  if (Bits < 32) {
    Type *Narrow = IntegerType::get(*St.Ctx, Bits);
    Words = B.CreateTrunc(Words,
                          N == 1 ? Narrow : FixedVectorType::get(Narrow, N));
  }
  return B.CreateBitCast(Words, Ty);
}

Value *LowerNamedPointers::patchAccess(Instruction *I, Value *Address,
                                       Value *Stored) {
  State &St = *S;
  IRBuilder<> B(I);
  Type *Ty = Stored ? Stored->getType() : I->getType();
  if (!St.Is64Bit) {
    Value *Ptr =
        B.CreateIntToPtr(Address, PointerType::get(*St.Ctx, GlobalAddrSpace));
    if (Stored)
      return B.CreateStore(Stored, Ptr);
    return B.CreateLoad(Ty, Ptr);
  }
  Value *Base = readNamedConstant(NcPatchBase64, I);
  if (Stored) {
    emitGlobalStore64(Stored, Base, Address, I);
    return nullptr;
  }
  return emitGlobalLoad64(Ty, Base, Address, I);
}

// The slots of the static levels, made in the function's entry block.
static AllocaInst *levelSlots(Function *F, AllocaInst *&Slots, bool Outer) {
  // The cached slots belong to one function; for another function new ones are made. They go to
  // the front of the entry block, so they are available in every block the function can reach.
  if (Slots && Slots->getFunction() == F)
    return Slots;
  BasicBlock &Entry = F->getEntryBlock();
  IRBuilder<> B(&Entry, Entry.getFirstInsertionPt());
  Slots = B.CreateAlloca(ArrayType::get(B.getFloatTy(), Outer ? 4 : 2), nullptr,
                         Outer ? "tess.outer" : "tess.inner");
  return Slots;
}

// Set where a block writes a level other than +0.0; made at the start of
// the entry block and cleared there.
static AllocaInst *writtenFlag(Function *F, AllocaInst *&Flag) {
  if (Flag && Flag->getFunction() == F)
    return Flag;
  BasicBlock &Entry = F->getEntryBlock();
  IRBuilder<> B(&Entry, Entry.getFirstInsertionPt());
  Flag = B.CreateAlloca(B.getInt16Ty(), nullptr, "tess.written");
  // The clearing store directly follows the alloca at the top of the entry block, so it runs
  // before any store of 1 that scanLevelStores adds.
  B.CreateStore(B.getInt16(0), Flag);
  return Flag;
}

// Rewrites one level access and queues it for erasure, so callers must not do either again. Static
// levels go through stack slots that the epilogue copies out; dynamic ones go straight to the
// level area of the patch.
void LowerNamedPointers::lowerLevelAccess(Instruction *I, uint32_t Kind) {
  State &St = *S;
  bool Outer = Kind == contract::IOTessLevelOuter;
  auto *Store = dyn_cast<StoreInst>(I);
  Value *Ptr = pointerOf(I);
  IRBuilder<> B(I);
  Type *Ty = Store ? Store->getValueOperand()->getType() : I->getType();
  if (St.StaticOutputs) {
    int64_t C = constantOffset(Ptr);
    if (C < 0 || C % 4 != 0)
      VGPU_UNREACHABLE("tessellation level at an offset that is no component");
    // The size is rounded up to whole components, so a two-float store at byte 8 of the outer
    // levels covers components 2 and 3.
    unsigned Count = unsigned((St.DL->getTypeStoreSize(Ty) + 3) / 4);
    if (C / 4 + Count > (Outer ? 4u : 2u))
      VGPU_UNREACHABLE("tessellation level beyond its array");
    Value *Slot = B.CreateConstInBoundsGEP1_32(
        B.getInt8Ty(), levelSlots(St.F, Outer ? St.OuterSlots : St.InnerSlots, Outer), unsigned(C));
    if (Store) {
      B.CreateStore(Store->getValueOperand(), Slot);
      // Bits 0 to 3 stand for the outer levels and bits 4 and 5 for the inner ones. Only stores
      // set them; a load alone does not ask for an epilogue.
      for (unsigned K = 0; K < Count; ++K)
        St.LevelMask |= 1u << ((Outer ? 0 : 4) + unsigned(C / 4) + K);
    } else {
      I->replaceAllUsesWith(B.CreateLoad(Ty, Slot));
    }
  } else {
    // The component is not known here, so all six count as written. A nonzero mask is also what
    // makes finishTessControl emit the epilogue.
    St.LevelMask = 0x3F;
    // An inner level at byte 4 has index 1, becomes 5 after the four outer levels, and is found at
    // byte 20 of the level area.
    Value *Index = B.CreateAShr(ptrToInt32(Ptr, I), 2);
    if (!Outer)
      Index = B.CreateAdd(Index, B.getInt32(4));
    Value *Address = B.CreateAdd(getTessFactorBase(I), B.CreateShl(Index, 2));
    Value *V =
        patchAccess(I, Address, Store ? Store->getValueOperand() : nullptr);
    if (!Store)
      I->replaceAllUsesWith(V);
  }
  St.EraseList.push_back(I);
}

// Finds the value by I/O kind and puts it in place of the load. Inputs come from local memory,
// outputs read back come from the patch buffer, and the invocation id and vertex count are plain
// numbers.
bool LowerNamedPointers::lowerTessControlLoad(LoadInst *Load, GlobalVariable *G,
                                              uint32_t Kind) {
  State &St = *S;
  IRBuilder<> B(Load);
  Value *Ptr = Load->getPointerOperand();
  Value *V = nullptr;
  switch (Kind) {
  case contract::IOInvocationID:
    V = getInvocationId(Load);
    break;
  case contract::IOBlockInput:
    V = loadLocal(B.CreateAdd(getControlInputBase(Load), ptrToInt32(Ptr, Load)),
                  Load->getType(), Load);
    break;
  case contract::IOInput: {
    uint32_t Points = 0;
    Value *Count = getSingleInt(*St.M, contract::TcsInputControlPoints, Points)
                       ? static_cast<Value *>(B.getInt32(Points))
                       : readNamedConstant(NcVertexCount, Load);
    // Slots are grouped by attribute: the values of one attribute for all the vertices lie
    // together. With 3 vertices, a slot at 16 and 64 bytes per vertex ahead of it, the attribute
    // starts 3 * 80 = 240 bytes after the base, and the pointer's own offset selects the vertex.
    Value *K = B.getInt32(slotOffset(G) + St.InputPerVertex);
    Value *A = umad24(Count, K, getControlInputBase(Load), Load);
    V = loadLocal(B.CreateAdd(A, ptrToInt32(Ptr, Load)), Load->getType(), Load);
    break;
  }
  case contract::IOBlockOutput:
    V = patchAccess(Load, B.CreateAdd(getPatchBase(Load), ptrToInt32(Ptr, Load)),
                    nullptr);
    break;
  case contract::IOOutput:
  case KindPatchOutput: {
    Value *A =
        Kind == KindPatchOutput
            ? B.CreateAdd(getPatchConstantBase(Load), B.getInt32(slotOffset(G)))
            : B.CreateAdd(getPatchBase(Load),
                          B.getInt32(St.ControlPoints *
                                     (slotOffset(G) + St.OutputPerVertex)));
    V = patchAccess(Load, B.CreateAdd(A, ptrToInt32(Ptr, Load)), nullptr);
    break;
  }
  case contract::IOTessLevelOuter:
  case contract::IOTessLevelInner:
    // Returns at once, as lowerLevelAccess has already replaced and queued the load; V is still
    // null here.
    lowerLevelAccess(Load, Kind);
    return true;
  case contract::IOPatchVerticesIn: {
    uint32_t Points = 0;
    V = getSingleInt(*St.M, contract::TcsInputControlPoints, Points)
            ? static_cast<Value *>(B.getInt32(Points))
            : readNamedConstant(NcPatchVerticesIn, Load);
    break;
  }
  default:
    VGPU_UNREACHABLE("control-stage load of no known I/O kind");
  }
  // Matters for the integer values, which are made as i32 while the load may want another width.
  // Memory loads already have the load's type.
  if (V->getType() != Load->getType())
    V = B.CreateZExtOrTrunc(V, Load->getType());
  Load->replaceAllUsesWith(V);
  St.EraseList.push_back(Load);
  return true;
}

// Picks the base by kind, adds the pointer's offset and writes to the patch buffer. Levels take
// their own path, which also queues the store.
bool LowerNamedPointers::lowerTessControlStore(StoreInst *Store,
                                               GlobalVariable *G,
                                               uint32_t Kind) {
  State &St = *S;
  IRBuilder<> B(Store);
  Value *Ptr = Store->getPointerOperand();
  Value *A;
  switch (Kind) {
  case contract::IOBlockOutput:
    A = getPatchBase(Store);
    break;
  case contract::IOOutput:
    A = B.CreateAdd(getPatchBase(Store),
                    B.getInt32(St.ControlPoints *
                               (slotOffset(G) + St.OutputPerVertex)));
    break;
  case KindPatchOutput:
    A = B.CreateAdd(getPatchConstantBase(Store), B.getInt32(slotOffset(G)));
    break;
  case contract::IOTessLevelOuter:
  case contract::IOTessLevelInner:
    lowerLevelAccess(Store, Kind);
    return true;
  default:
    VGPU_UNREACHABLE("control-stage store of no known I/O kind");
  }
  patchAccess(Store, B.CreateAdd(A, ptrToInt32(Ptr, Store)),
              Store->getValueOperand());
  St.EraseList.push_back(Store);
  return true;
}

// Reads from the patch buffer what the control stage left there, so each address has to follow the
// layout used by lowerTessControlStore and the level writes.
bool LowerNamedPointers::lowerTessEvalLoad(LoadInst *Load, GlobalVariable *G,
                                           uint32_t Kind) {
  State &St = *S;
  IRBuilder<> B(Load);
  Value *C = ptrToInt32(Load->getPointerOperand(), Load);
  Value *A;
  switch (Kind) {
  case contract::IOBlockInput:
    A = getPatchBase(Load);
    break;
  case contract::IOInput: {
    // With the meta information known the count is folded; otherwise it comes from the link, like
    // the sizes in getPatchBase.
    Value *Points = St.MetaKnown
                        ? static_cast<Value *>(B.getInt32(St.ControlPoints))
                        : readNamedConstant(NcControlPointCount, Load);
    A = B.CreateAdd(getPatchBase(Load),
                    B.CreateMul(Points, B.getInt32(slotOffset(G) +
                                                   St.InputPerVertex)));
    break;
  }
  case KindPatchInput:
    A = B.CreateAdd(getPatchConstantBase(Load), B.getInt32(slotOffset(G)));
    break;
  case contract::IOTessLevelOuter:
    A = getTessFactorBase(Load);
    break;
  case contract::IOTessLevelInner:
    // The inner levels follow the four outer ones, 4 * 4 = 16 bytes in.
    A = B.CreateAdd(getTessFactorBase(Load), B.getInt32(16));
    break;
  case contract::IOPatchVerticesIn: {
    Value *V = St.MetaKnown ? static_cast<Value *>(B.getInt32(St.ControlPoints))
                            : readNamedConstant(NcPatchVerticesIn, Load);
    Load->replaceAllUsesWith(B.CreateZExtOrTrunc(V, Load->getType()));
    St.EraseList.push_back(Load);
    return true;
  }
  default:
    VGPU_UNREACHABLE("evaluation-stage load of no known I/O kind");
  }
  Load->replaceAllUsesWith(patchAccess(Load, B.CreateAdd(A, C), nullptr));
  St.EraseList.push_back(Load);
  return true;
}

// An input address is the primitive's index times the stride, plus the pointer's offset. For a
// single attribute, the vertex count times the attribute's place is added, which matches the
// grouping of control-stage inputs.
bool LowerNamedPointers::lowerGeometryLoad(LoadInst *Load, GlobalVariable *G,
                                           uint32_t Kind) {
  State &St = *S;
  IRBuilder<> B(Load);
  Value *V;
  if (Kind == contract::IOInvocationID) {
    V = B.CreateZExtOrTrunc(getInvocationId(Load), Load->getType());
  } else if (Kind == contract::IOBlockInput || Kind == contract::IOInput) {
    // Must come before the next statement, because this call sets St.GeometryStride.
    Value *Prim = getGeometryInputs(Load);
    Value *A = umad24(St.GeometryStride, Prim,
                      ptrToInt32(Load->getPointerOperand(), Load), Load);
    if (Kind == contract::IOInput)
      A = umad24(B.getInt32(St.GsInputVertices),
                 B.getInt32(slotOffset(G) + St.InputPerVertex), A, Load);
    V = loadLocal(A, Load->getType(), Load);
  } else {
    VGPU_UNREACHABLE("geometry-stage load of no known I/O kind");
  }
  Load->replaceAllUsesWith(V);
  St.EraseList.push_back(Load);
  return true;
}

// Finds the I/O kind of G, settles the accesses that need no stage handler, and passes on the
// rest. It accepts loads and stores only, and every successful path queues the old instruction for
// erasure.
bool LowerNamedPointers::lowerStageAccess(Instruction &I, GlobalVariable *G) {
  State &St = *S;
  auto *Load = dyn_cast<LoadInst>(&I);
  auto *Store = dyn_cast<StoreInst>(&I);
  if (!Load && !Store)
    VGPU_UNREACHABLE("atomic on a tessellation or geometry interface variable");
  int Kind = St.IsGeometry ? findGeometryIORecord(G) : findTessIORecord(G);
  if (Kind < 0) {
    // The front ends list neither the gl_in and gl_out blocks nor the
    // system values they keep in named spaces.
    const auto &Symbols = getSymbolInfoMap();
    auto Sym = Symbols.find(G);
    if (G->getName() == "gl_in") {
      Kind = contract::IOBlockInput;
    } else if (G->getName() == "gl_out" && St.IsTessControl) {
      // Only the control stage may fall back to the name "gl_out"; in the other stages it stops
      // below unless it has a record or is a load of a system value.
      Kind = contract::IOBlockOutput;
    } else if (Load && Sym != Symbols.end() &&
               Sym->second.kind == KindSystemValue) {
      Load->replaceAllUsesWith(readGlobalRegister(G, Load));
      St.EraseList.push_back(Load);
      return true;
    } else {
      VGPU_UNREACHABLE("interface access without an I/O record");
    }
  }
  // The front ends write the values they read back into the inputs; the
  // inputs are the previous stage's memory or a system value and stay as
  // they are.
  if (Store && (Kind == int(contract::IOBlockInput) ||
                Kind == int(contract::IOInput) ||
                Kind == int(contract::IOInvocationID) ||
                (St.IsTessEval && Kind == int(KindPatchInput)))) {
    St.EraseList.push_back(Store);
    return true;
  }
  if (St.IsTessControl)
    return Load ? lowerTessControlLoad(Load, G, uint32_t(Kind))
                : lowerTessControlStore(Store, G, uint32_t(Kind));
  if (Store)
    VGPU_UNREACHABLE("store to an input of a later stage");
  return St.IsTessEval ? lowerTessEvalLoad(Load, G, uint32_t(Kind))
                       : lowerGeometryLoad(Load, G, uint32_t(Kind));
}

// ---- Tessellation-control epilogue -----------------------------------------

void LowerNamedPointers::scanLevelStores(BasicBlock &BB, bool IsLast) {
  State &St = *S;
  bool Any = false;
  uint32_t Mask = 0;
  for (Instruction &I : BB) {
    auto *Store = dyn_cast<StoreInst>(&I);
    if (!Store)
      continue;
    GlobalVariable *G = getNamedGlobal(Store->getPointerOperand());
    int Kind = G ? findTessIORecord(G) : -1;
    if (Kind != int(contract::IOTessLevelOuter) &&
        Kind != int(contract::IOTessLevelInner))
      continue;
    int64_t C = constantOffset(Store->getPointerOperand());
    // A level at a run-time index has no component: it counts as written.
    if (C < 0 || !storesPositiveZero(Store)) {
      IRBuilder<> B(Store->getNextNode());
      B.CreateStore(B.getInt16(1), writtenFlag(St.F, St.WrittenFlag));
      if (IsLast)
        St.LastBlockWrites = true;
      // One flag store per block is enough, so the scan ends here, and the block is not counted as
      // a zero-level block.
      return;
    }
    Any = true;
    // Uses the bit layout of LevelMask: outer byte 8 sets bit 2, inner byte 4 sets bit 5.
    Mask |= 1u << ((Kind == int(contract::IOTessLevelOuter) ? 0 : 4) + C / 4);
  }
  if (!Any)
    return;
  St.ZeroLevelSeen = true;
  St.ZeroLevelMask = Mask;
  // LastBlockWrites can hold a block back only if the last block was scanned before it.
  if (IsLast || St.LastBlockWrites || !isa<BranchInst>(BB.getTerminator()))
    return;
  for (BasicBlock *Succ : successors(&BB))
    if (Succ == St.LastBlock)
      St.ZeroLevelBlocks.push_back(&BB);
}

// Finds the patch's tessellation-factor record: with records of 20 bytes, patch 3 starts at byte
// 60. In 32-bit mode the base is included, in 64-bit mode the caller adds it. The address is not
// cached, so each call emits the multiplication again.
Value *LowerNamedPointers::getTessFactorRecordAddress(Instruction *At) {
  State &St = *S;
  Instruction *E = entryPointFor(At);
  IRBuilder<> B(E);
  Value *Rel = systemValue(TypeCodeRelPatchId, At);
  Value *Bytes;
  if (St.MetaKnown) {
    Bytes = B.getInt32(St.RecordBytes);
  } else {
    if (!St.DynamicRecordBytes)
      St.DynamicRecordBytes = readNamedConstant(NcTessFactorSize, At);
    Bytes = St.DynamicRecordBytes;
  }
  if (St.Is64Bit)
    return umul24(Rel, Bytes, E);
  return umad24(Rel, Bytes, readNamedConstant(NcTessFactorBase32, At), E);
}

// Writes the levels of one domain into the record, ahead of BB's terminator, so BB must already
// have one. Domain must be 1, 2 or 3.
void LowerNamedPointers::writeTessFactors(BasicBlock *BB, unsigned Domain) {
  State &St = *S;
  Instruction *At = BB->getTerminator();
  IRBuilder<> B(At);
  // Gives 2 outer and 0 inner levels for domain 1, 3 and 1 for domain 2, and 4 and 2 for domain 3.
  unsigned OuterCount = Domain + 1, InnerCount = Domain - 1;
  SmallVector<Value *, 6> Values;
  if (St.StaticOutputs) {
    auto Slot = [&](bool Outer, unsigned I) {
      AllocaInst *Slots =
          levelSlots(St.F, Outer ? St.OuterSlots : St.InnerSlots, Outer);
      return B.CreateLoad(St.FloatTy, B.CreateConstInBoundsGEP2_32(
                                          Slots->getAllocatedType(), Slots, 0, I));
    };
    for (unsigned I = 0; I < OuterCount; ++I)
      Values.push_back(Slot(true, I));
    for (unsigned J = 0; J < InnerCount; ++J)
      Values.push_back(Slot(false, J));
  } else {
    // Levels at run-time offsets were stored directly in the patch buffer, so there are no slots
    // to read. They are loaded back from there, after this call.
    Function *Sync = VI::getDeclaration(*St.M, VI::vgpu_nop_with_sync);
    B.CreateCall(Sync, {B.getInt16(1), B.getInt16(2)})
        ->addFnAttr(Attribute::NoUnwind);
    Value *Base = getTessFactorBase(St.EntryPoint);
    auto Read = [&](unsigned Offset) {
      Value *A = B.CreateAdd(Base, B.getInt32(Offset));
      if (!St.Is64Bit)
        return static_cast<Value *>(B.CreateLoad(
            St.FloatTy,
            B.CreateIntToPtr(A, PointerType::get(*St.Ctx, GlobalAddrSpace))));
      return emitGlobalLoad64(St.FloatTy,
                              readNamedConstant(NcPatchBase64, St.EntryPoint), A,
                              At);
    };
    for (unsigned I = 0; I < OuterCount; ++I)
      Values.push_back(Read(4 * I));
    for (unsigned J = 0; J < InnerCount; ++J)
      Values.push_back(Read(16 + 4 * J));
  }
  Value *Record = getTessFactorRecordAddress(St.EntryPoint);
  // The first word of the record is kept for the primitive id, which storePrimitiveId writes.
  Value *Levels = B.CreateAdd(Record, B.getInt32(4));
  if (!St.Is64Bit) {
    for (unsigned I = 0; I < Values.size(); ++I)
      B.CreateStore(Values[I],
                    B.CreateIntToPtr(B.CreateAdd(Levels, B.getInt32(4 * I)),
                                     PointerType::get(*St.Ctx, GlobalAddrSpace)));
    return;
  }
  Value *Base64 = readNamedConstant(NcTessFactorBase64, St.EntryPoint);
  if (!Base64->getType()->isIntegerTy(64))
    VGPU_UNREACHABLE("64-bit tessellation-factor base that is not 64 bits wide");
  // Up to four levels go out in one store: six levels make a vector of 4 at byte 4 of the record
  // and a vector of 2 at byte 20.
  for (unsigned First = 0; First < Values.size(); First += 4) {
    unsigned Count = std::min<unsigned>(4, unsigned(Values.size()) - First);
    Value *V = Values[First];
    if (Count > 1) {
      V = PoisonValue::get(FixedVectorType::get(St.FloatTy, Count));
      for (unsigned K = 0; K < Count; ++K)
        V = B.CreateInsertElement(V, Values[First + K], K);
    }
    emitGlobalStore64(V, Base64, B.CreateAdd(Levels, B.getInt32(4 * First)), At);
  }
}

// Copies the levels named in Mask from the stack slots to the level area of the patch, where the
// evaluation stage reads them. Bit 5 is inner slot 1 and goes to byte 16 + 4 = 20. Levels outside
// the mask are not touched.
void LowerNamedPointers::storeLevelsToPatch(BasicBlock *BB, uint32_t Mask) {
  State &St = *S;
  Instruction *At = BB->getTerminator();
  IRBuilder<> B(At);
  Value *Base = getTessFactorBase(St.EntryPoint);
  for (unsigned Bit = 0; Bit < 6; ++Bit) {
    if (!(Mask & (1u << Bit)))
      continue;
    bool Outer = Bit < 4;
    AllocaInst *Slots =
        levelSlots(St.F, Outer ? St.OuterSlots : St.InnerSlots, Outer);
    Value *V = B.CreateLoad(
        St.FloatTy, B.CreateConstInBoundsGEP2_32(Slots->getAllocatedType(),
                                                 Slots, 0, Outer ? Bit : Bit - 4));
    unsigned Offset = Outer ? 4 * Bit : 16 + 4 * (Bit - 4);
    patchAccess(At, B.CreateAdd(Base, B.getInt32(Offset)), V);
  }
}

// Builds the epilogue for a domain known only at link time. The record size tells the domain, so a
// switch on it selects one of three blocks, all of which meet in EpilogueEnd. With any other size
// no levels are written to the record.
void LowerNamedPointers::emitDynamicDomainEpilogue() {
  State &St = *S;
  Function *F = St.F;
  BasicBlock *Entry = newBlock(F, "tess.epilogue");
  St.EpilogueBlock = Entry;
  if (St.StaticOutputs)
    storeLevelsToPatch(Entry, St.LevelMask);
  St.EpilogueEnd = newBlock(F, "tess.epilogue.end");
  if (!St.DynamicRecordBytes)
    St.DynamicRecordBytes = readNamedConstant(NcTessFactorSize, St.EntryPoint);
  BasicBlock *SwitchBlock = Entry;
  if (St.ZeroLevelSeen && St.ZeroLevelMask == St.LevelMask) {
    // Only zero levels written: the record keeps its old levels unless some
    // block wrote another value.
    BasicBlock *Guard = newBlock(F, "tess.zero.guard");
    SwitchBlock = newBlock(F, "tess.domain");
    IRBuilder<> B(Guard->getTerminator());
    Value *Flag = B.CreateLoad(St.I16, writtenFlag(F, St.WrittenFlag));
    Value *Written = B.CreateICmpNE(Flag, B.getInt16(0));
    // With the flag set, control goes through Entry, which stores the levels to the patch, and on
    // to the switch. With the flag clear it goes to the switch directly. The guard becomes the
    // epilogue's first block.
    setTerminator(Guard, BranchInst::Create(Entry, SwitchBlock, Written));
    setTerminator(Entry, BranchInst::Create(SwitchBlock));
    St.EpilogueBlock = Guard;
  }
  SwitchInst *Switch =
      SwitchInst::Create(St.DynamicRecordBytes, St.EpilogueEnd, 3);
  setTerminator(SwitchBlock, Switch);
  static const struct {
    unsigned Domain, Bytes;
    const char *Name;
  } Cases[] = {{3, 28, "tess.quads"},
               {2, 20, "tess.triangles"},
               {1, 12, "tess.isolines"}};
  for (const auto &C : Cases) {
    BasicBlock *BB = newBlock(F, C.Name);
    writeTessFactors(BB, C.Domain);
    setTerminator(BB, BranchInst::Create(St.EpilogueEnd));
    Switch->addCase(ConstantInt::get(St.I32, C.Bytes), BB);
  }
}

// Ends the body with a test that sends invocation 0 through the epilogue and the others past it;
// both paths meet in "tess.continue". Last's old terminator moves there, so the function leaves as
// it did before.
void LowerNamedPointers::insertInvocationZeroBranch() {
  State &St = *S;
  Function *F = St.F;
  // Without levels but with a primitive id to reserve, there is no epilogue yet, so an empty block
  // takes its place.
  if (!St.EpilogueBlock)
    St.EpilogueBlock = St.EpilogueEnd = newBlock(F, "tess.epilogue");
  BasicBlock *Last = St.LastBlock;
  BasicBlock *Cont = BasicBlock::Create(*St.Ctx, "tess.continue", F);
  Instruction *Term = Last->getTerminator();
  Term->removeFromParent();
  Term->insertInto(Cont, Cont->end());
  // Last's successors are now entered from Cont, and their phis must name it as the incoming
  // block.
  Cont->replaceSuccessorsPhiUsesWith(Last, Cont);
  BasicBlock *BranchBlock = Last;
  // Blocks with only zero levels jump to the invocation test without passing through Last. This is
  // left out when Last starts with a phi, as its incoming entries would no longer match its
  // predecessors.
  if (!St.ZeroLevelBlocks.empty() && !isa<PHINode>(Last->front())) {
    BranchBlock = BasicBlock::Create(*St.Ctx, "tess.invocation0", F);
    BranchInst::Create(BranchBlock, Last);
    SmallPtrSet<BasicBlock *, 4> Done;
    for (BasicBlock *BB : St.ZeroLevelBlocks)
      if (Done.insert(BB).second)
        BB->getTerminator()->replaceSuccessorWith(Last, BranchBlock);
  }
  Value *Inv = getInvocationId(St.EntryPoint);
  IRBuilder<> B(BranchBlock);
  B.CreateCondBr(B.CreateICmpEQ(Inv, St.C[0]), St.EpilogueBlock, Cont);
  setTerminator(St.EpilogueEnd, BranchInst::Create(Cont));
}

// Uses the module's primitive-id input if a symbol node lists one. Otherwise it makes the
// variable, its symbol node and the matching bit in the meta information, and then reads the new
// variable the same way.
Value *LowerNamedPointers::getPrimitiveIdValue(Instruction *At) {
  State &St = *S;
  Module &M = *St.M;
  if (NamedMDNode *List = M.getNamedMetadata(contract::SymbolsInput))
    for (MDNode *N : List->operands()) {
      VGPUSymbolInfo Info;
      decodeSymbolInfo(N, Info);
      auto *G = dyn_cast_or_null<GlobalVariable>(Info.value);
      if (G && ((Info.field4 >> 8) & 0xFF) == TypeCodePrimitiveId)
        return readGlobalRegister(G, entryPointFor(At));
    }
  GlobalVariable *Meta = M.getNamedGlobal(contract::DXMetaInfo);
  if (!Meta || !Meta->hasInitializer())
    VGPU_UNREACHABLE("control module without its meta information");
  auto *G = new GlobalVariable(M, St.I32, false, GlobalValue::ExternalLinkage,
                               UndefValue::get(St.I32), "gl_PrimitiveID");
  G->setAlignment(Align(4));
  VGPUSymbolInfo Info;
  Info.value = G;
  Info.kind = 4;
  Info.field2 = 1;
  Info.layout = 2 | (uint64_t(0x100000) << 32);
  // Bits 8 to 15 of this value are 0x8C, which is 140 or TypeCodePrimitiveId, so the search above
  // finds the new node next time.
  Info.field4 = 0x48C04;
  Info.fieldList = {TypeCodePrimitiveId};
  M.getOrInsertNamedMetadata(contract::SymbolsInput)
      ->addOperand(VGPUSymbolInfo::createMDNode(*St.Ctx, Info));
  unsigned Count = cast<FixedVectorType>(Meta->getValueType())->getNumElements();
  SmallVector<uint32_t, 42> Words;
  readWords(Meta, Words, Count);
  // A shorter vector has no word 25 and stays as it is. The rebuilt vector keeps the element
  // count, as an initializer must have the type of its global.
  if (Count > 25) {
    Words[25] |= 1u << 3;
    SmallVector<Constant *, 42> Elements;
    for (uint32_t W : Words)
      Elements.push_back(ConstantInt::get(St.I32, W));
    Meta->setInitializer(ConstantVector::get(Elements));
  }
  return readGlobalRegister(G, entryPointFor(At));
}

// Writes the primitive id into the first word of the record. It must follow
// insertInvocationZeroBranch: until then the last epilogue block ends in a placeholder without a
// successor.
void LowerNamedPointers::storePrimitiveId(bool DynamicDomain) {
  State &St = *S;
  Value *Id = getPrimitiveIdValue(St.EntryPoint);
  Value *Record = getTessFactorRecordAddress(St.EntryPoint);
  Value *Base64 = St.Is64Bit
                      ? readNamedConstant(NcTessFactorBase64, St.EntryPoint)
                      : nullptr;
  // Taken before the terminator of EpilogueEnd is replaced further down.
  BasicBlock *Cont = St.EpilogueEnd->getTerminator()->getSuccessor(0);
  auto Store = [&](Instruction *At) {
    IRBuilder<> B(At);
    if (!St.Is64Bit)
      B.CreateStore(Id, B.CreateIntToPtr(Record, PointerType::get(
                                                     *St.Ctx, GlobalAddrSpace)));
    else
      emitGlobalStore64(Id, Base64, Record, At);
  };
  if (!DynamicDomain) {
    Store(Cont->getTerminator());
    return;
  }
  Value *Disable = readNamedConstant(NcDisableVPrim, St.EntryPoint);
  BasicBlock *StoreBlock = newBlock(St.F, "tess.primitive.id");
  Store(StoreBlock->getTerminator());
  setTerminator(StoreBlock, BranchInst::Create(Cont));
  IRBuilder<> B(St.EpilogueEnd->getTerminator());
  // With a domain settled by the link, the store gets a block of its own between the epilogue and
  // Cont, entered only when the link constant is 0.
  Value *On = B.CreateICmpEQ(Disable, ConstantInt::get(Disable->getType(), 0));
  setTerminator(St.EpilogueEnd, BranchInst::Create(StoreBlock, Cont, On));
}

// Makes invocations beyond the control-point count skip the body: with 3 control points, ids 3 and
// up branch to Exit. With packed system values a barrier call at the start of the function takes
// the place of the guard.
void LowerNamedPointers::insertControlPointGuard() {
  State &St = *S;
  Function *F = St.F;
  BasicBlock *Entry = &F->getEntryBlock();
  if (St.PackedSystemValues) {
    Function *Barrier = VI::getDeclaration(*St.M, VI::vorx_barrier);
    IRBuilder<> B(Entry, Entry->getFirstInsertionPt());
    B.CreateCall(Barrier, {St.C[1]})->addFnAttr(Attribute::NoUnwind);
    return;
  }
  // Surplus invocations go to a block that holds only the return.
  BasicBlock *Exit = &F->back();
  // A block that holds nothing but its terminator has no phis, so it can take the entry block as a
  // new predecessor.
  if (Exit == Entry || &Exit->front() != Exit->getTerminator())
    Exit = Exit->splitBasicBlock(Exit->getTerminator(), "tess.exit");
  // Fetched before the split. A value built at the entry point afterwards would land in the body,
  // where the compare in the entry block could not use it.
  Value *Inv = getInvocationId(St.EntryPoint);
  BasicBlock *Body = Entry->splitBasicBlock(St.EntryPoint, "tess.body");
  IRBuilder<> B(Entry->getTerminator());
  Value *Surplus = B.CreateICmpUGE(Inv, B.getInt32(St.ControlPoints));
  setTerminator(Entry, BranchInst::Create(Exit, Body, Surplus));
}

// Completes "main" after its accesses are lowered; a module without a body for "main" is left
// alone. The steps depend on each other: the epilogue must exist before the branch to it, and the
// primitive id is placed by the edges that the branch creates.
void LowerNamedPointers::finishTessControl() {
  State &St = *S;
  Function *Main = St.M->getFunction("main");
  if (!Main || Main->isDeclaration())
    return;
  setUpFunction(*Main);
  // Past the level slots and the written flag, which stay in the entry
  // block.
  while (isa<AllocaInst>(St.EntryPoint) ||
         (isa<StoreInst>(St.EntryPoint) &&
          cast<StoreInst>(St.EntryPoint)->getPointerOperand() == St.WrittenFlag))
    St.EntryPoint = St.EntryPoint->getNextNode();
  bool Reserve = St.M->getNamedMetadata(contract::NeedReservePrimitiveID);
  if (St.LevelMask) {
    if (St.MetaKnown) {
      St.EpilogueBlock = St.EpilogueEnd = newBlock(Main, "tess.factors");
      // Dynamic levels are already in the patch buffer and need no copy. A level area of 16 bytes
      // has room for the four outer levels only, so the inner bits are masked off; an area of 0
      // bytes gets nothing.
      if (St.TessFactorBytes != 0 && St.StaticOutputs)
        storeLevelsToPatch(St.EpilogueBlock, St.TessFactorBytes == 16
                                                 ? St.LevelMask & 0xF
                                                 : St.LevelMask);
      // Any domain other than 1 or 2 is handled as 3, the same choice that setUpStageInterfaces
      // made for RecordBytes.
      writeTessFactors(St.EpilogueBlock,
                       St.Domain == 1 ? 1 : St.Domain == 2 ? 2 : 3);
    } else {
      emitDynamicDomainEpilogue();
    }
  }
  if (St.LevelMask || Reserve)
    insertInvocationZeroBranch();
  if (Reserve)
    storePrimitiveId(!St.MetaKnown);
  // Comes last because it splits the entry block at St.EntryPoint: the values built there so far
  // stay ahead of the split.
  insertControlPointGuard();
}
