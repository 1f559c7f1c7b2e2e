//===- LowerNamedPointersBuffers.cpp - Storage-buffer accesses ------------===//
//
// Loads, stores and atomics through a storage buffer's named pointer become
// the buffer intrinsics; read-only buffers are read as texels; the
// Vulkan-pointer queries get the values they ask for.
//
//===----------------------------------------------------------------------===//
#include "LowerNamedPointersState.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/NamedPointerAddressing.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu;
namespace VI = vgpu::Intrinsic;

namespace {

// Maps a 32-bit buffer atomic to its counterpart in the atomic64 group. lowerBufferAtomic asks for
// it only when no base pointers are in use; with base pointers the call keeps its own intrinsic.
// An atomic that is missing here stops the pass, so a new one needs its case before it can reach
// that path.
unsigned atomic64For(unsigned ID) {
  switch (ID) {
  case VI::vgpu_atomic_add_oob: return VI::vgpu_atomic64_add_oob;
  case VI::vgpu_atomic_and_oob: return VI::vgpu_atomic64_and_oob;
  case VI::vgpu_atomic_cmp_xchg_oob: return VI::vgpu_atomic64_cmp_xchg_oob;
  case VI::vgpu_atomic_imax_oob: return VI::vgpu_atomic64_imax_oob;
  case VI::vgpu_atomic_imin_oob: return VI::vgpu_atomic64_imin_oob;
  case VI::vgpu_atomic_or_oob: return VI::vgpu_atomic64_or_oob;
  case VI::vgpu_atomic_umax_oob: return VI::vgpu_atomic64_umax_oob;
  case VI::vgpu_atomic_umin_oob: return VI::vgpu_atomic64_umin_oob;
  case VI::vgpu_atomic_xchg_oob: return VI::vgpu_atomic64_xchg_oob;
  case VI::vgpu_atomic_xor_oob: return VI::vgpu_atomic64_xor_oob;
  default:
    VGPU_UNREACHABLE("buffer atomic outside the atomic mapping");
  }
}

// A whole texel fetch as a vector of its first N elements.
Value *firstElements(IRBuilder<> &B, Value *Fetch, unsigned N) {
  // Fetches return four elements, so a four-element load takes the fetch as it is. Fewer elements
  // are picked by a leading mask: N = 3 gives the mask 0, 1, 2.
  if (N == 4)
    return Fetch;
  SmallVector<int, 4> Mask;
  for (unsigned K = 0; K < N; ++K)
    Mask.push_back(int(K));
  return B.CreateShuffleVector(Fetch, Mask);
}

// Looks at the scalar type, so a vector of halves counts as sixteen-bit too. The answer selects
// 2-byte instead of 4-byte indexing for the access.
bool isSixteenBit(Type *T) {
  Type *E = T->getScalarType();
  return E->isHalfTy() || E->isIntegerTy(16);
}

// Reads one integer operand of a read-only buffer's node. A null or non-constant operand stops the
// pass instead of passing for binding 0.
uint32_t constantOperand(const MDNode *Node, unsigned I) {
  auto *C = mdconst::dyn_extract_or_null<ConstantInt>(Node->getOperand(I));
  if (!C)
    VGPU_UNREACHABLE("read-only buffer operand that is not a constant");
  return uint32_t(C->getZExtValue());
}

} // namespace

// Builds the map from global to symbol record on the first call and returns the cached map
// afterwards, so a record appended to these lists later does not show up in it.
const std::map<GlobalVariable *, VGPUSymbolInfo> &
LowerNamedPointers::getSymbolInfoMap() {
  State &St = *S;
  if (St.SymbolInfoLoaded)
    return St.SymbolInfo;
  St.SymbolInfoLoaded = true;
  // The lists are read in this order and a later record overwrites an earlier one for the same
  // global, so the entry from the buffer list wins over the other three.
  for (const char *List : {contract::SymbolsConst, contract::SymbolsInput,
                           contract::SymbolsOutput, contract::SymbolsBuffer})
    for (MDNode *Node : St.M->getOrInsertNamedMetadata(List)->operands()) {
      // A record whose global is gone has a null or foreign first operand. It is skipped before
      // decoding, since the map is keyed by that global.
      if (Node->getNumOperands() == 0 ||
          !mdconst::dyn_extract_or_null<GlobalVariable>(Node->getOperand(0)))
        continue;
      VGPUSymbolInfo Info;
      decodeSymbolInfo(Node, Info);
      St.SymbolInfo[Info.value] = Info;
    }
  return St.SymbolInfo;
}

// Returns the base address of the buffer at Binding, reading its descriptor once per function
// state. The read is emitted at St.EntryPoint and not at the access, which is what lets later
// accesses share the cached value.
Value *LowerNamedPointers::getBufferBase(GlobalVariable *G, uint32_t Binding) {
  State &St = *S;
  if (!St.OlderThan0x06)
    VGPU_UNREACHABLE("base pointers on a chip without descriptor bases");
  if (auto It = St.BufferBases.find(Binding); It != St.BufferBases.end())
    return It->second;
  UAVDescriptorEntry Entry;
  Entry.BufferIndex[0] = Binding;
  emitUAVDescBaseReads(*St.M, Entry, St.EntryPoint);
  return St.BufferBases[Binding] = Entry.Read[0];
}

// Computes every address form the buffer intrinsics may take: element index, aligned byte offset,
// binding, pointer and bindless word. Loads, stores and atomics all come through here, and each
// emitter picks the parts its intrinsic needs. New instructions go in front of Access.
LowerNamedPointers::BufferAddress
LowerNamedPointers::computeBufferAddress(Instruction *Access, Value *Ptr,
                                         Type *AccessTy, GlobalVariable *G,
                                         bool IsAtomic) {
  State &St = *S;
  Value *Off = nullptr, *Dyn = nullptr;
  // Atomics skip the marker search, because findMarkerCall takes its pointer from a load or a
  // store only.
  if (!IsAtomic)
    if (CallInst *Marker = findMarkerCall(Access, VI::vgpu_dynamic_ssbo_index)) {
      Off = Marker->getArgOperand(0);
      Dyn = Marker->getArgOperand(1);
      // The marker carries the plain offset as argument 0 and the dynamic buffer index as argument
      // 1. Its users get the plain offset, so the pointer computation stays valid once the marker
      // is erased.
      Marker->replaceAllUsesWith(Off);
      St.EraseSet.insert(Marker);
    }
  if (!Off)
    Off = ptrToInt32(Ptr, Access);
  IRBuilder<> B(Access);
  // Sixteen-bit values are indexed in units of 2 bytes, everything else in units of 4. Byte offset
  // 22 gives index 11 and aligned offset 22 for a half, but index 5 and aligned offset 20 for a
  // float. Atomics use 4-byte units whatever AccessTy is.
  bool Half = !IsAtomic && isSixteenBit(AccessTy);
  BufferAddress A;
  Value *Index = B.CreateLShr(Off, Half ? 1 : 2);
  A.Aligned = B.CreateAnd(Off, B.getInt32(Half ? ~1u : ~3u));
  A.OffsetValue = addressToOffset(*St.M, Index, St.I32,
                                  [&](Instruction *I) { B.Insert(I); });
  const auto &Symbols = getSymbolInfoMap();
  auto It = Symbols.find(G);
  if (It == Symbols.end())
    VGPU_UNREACHABLE("storage buffer without its symbol record");
  // The binding is the low 20 bits of the record's layout; the bits above it must not leak into
  // the operand.
  uint32_t Binding = uint32_t(It->second.layout) & 0xFFFFF;
  A.Binding = B.getInt32(Binding);
  if (St.UseBasePointers)
    A.Address = B.CreateIntToPtr(
        B.CreateAdd(getBufferBase(G, Binding), A.Aligned),
        PointerType::get(*St.Ctx, 0));
  else
    A.Address = ConstantPointerNull::get(PointerType::get(*St.Ctx, 0));
  // The dynamic index is added to the binding operand at run time, so A.Binding is a constant only
  // when there was no marker.
  if (Dyn)
    A.Binding = B.CreateAdd(A.Binding, Dyn);
  // All ones stands in the bindless operand when bindless storage is off.
  A.Bindless =
      B.getInt32(St.BindlessStorage ? It->second.field9 : 0xFFFFFFFFu);
  return A;
}

// Emits the load or store intrinsic for an address from computeBufferAddress. A null Stored means
// a load, whose result is the returned call. The old instruction is neither replaced nor erased
// here.
CallInst *LowerNamedPointers::emitBufferAccess(Type *ValueTy, Instruction *At,
                                               const BufferAddress &A,
                                               Value *Stored) {
  State &St = *S;
  bool New = !St.OlderThan0x06;
  bool Float = ValueTy->getScalarType()->isFloatingPointTy();
  unsigned ID;
  // Base pointers take precedence over the chip test. Only loads have a separate floating-point
  // form; stores have one form, which is why lowerBufferStore turns floats into integers first.
  if (St.UseBasePointers)
    ID = Stored ? VI::vgpu_stgb : Float ? VI::vgpu_fldgb : VI::vgpu_ldgb;
  else if (New)
    ID = Stored ? VI::vgpu_stiba : Float ? VI::vgpu_fldiba : VI::vgpu_ldiba;
  else
    ID = Stored ? VI::vgpu_stgba : Float ? VI::vgpu_fldgba : VI::vgpu_ldgba;
  Function *Decl = VI::getDeclaration(*St.M, ID, {ValueTy, St.I32});
  // The operands are positional and differ by intrinsic, so the order of these appends is part of
  // the contract. The bindless word comes last whenever base pointers are off, for loads and
  // stores alike.
  SmallVector<Value *, 10> Args{A.Address};
  if (Stored)
    Args.push_back(Stored);
  Args.append({A.OffsetValue, A.Binding, St.C[1]});
  if (Stored) {
    if (New)
      Args.push_back(St.C[0]);
    if (!St.UseBasePointers)
      Args.append({A.Aligned, St.C[0], A.Bindless});
  } else {
    Args.push_back(St.C[0]);
    if (!St.UseBasePointers)
      Args.append({A.Aligned, St.C[0]});
    // The integer load of the newer chips takes one operand more than the floating-point one, and
    // it has to sit before the bindless word.
    if (!Float && New)
      Args.push_back(St.C[0]);
    if (!St.UseBasePointers)
      Args.push_back(A.Bindless);
  }
  IRBuilder<> B(At);
  CallInst *Call = B.CreateCall(Decl, Args);
  Call->addFnAttr(Attribute::NoUnwind);
  return Call;
}

Value *LowerNamedPointers::lowerBufferLoad(LoadInst *Load, GlobalVariable *G) {
  BufferAddress A = computeBufferAddress(Load, Load->getPointerOperand(),
                                         Load->getType(), G, false);
  return emitBufferAccess(Load->getType(), Load, A, nullptr);
}

void LowerNamedPointers::lowerBufferStore(StoreInst *Store, GlobalVariable *G) {
  IRBuilder<> B(Store);
  Value *V = Store->getValueOperand();
  Type *T = V->getType();
  // Floating-point values are stored through integers of the same width: a float as i32, a half as
  // i16. Vectors are converted element by element and keep their element count.
  if (T->isFloatingPointTy()) {
    V = B.CreateBitCast(V, isSixteenBit(T) ? S->I16 : S->I32);
  } else if (auto *VT = dyn_cast<FixedVectorType>(T);
             VT && VT->getElementType()->isFloatingPointTy()) {
    Type *E = isSixteenBit(VT) ? S->I16 : S->I32;
    Value *Out = PoisonValue::get(FixedVectorType::get(E, VT->getNumElements()));
    for (unsigned I = 0; I < VT->getNumElements(); ++I)
      Out = B.CreateInsertElement(
          Out, B.CreateBitCast(B.CreateExtractElement(V, B.getInt64(I)), E),
          B.getInt64(I));
    V = Out;
  }
  // The address is computed from the converted type. That changes no indexing, since i16 counts as
  // sixteen-bit just as half does.
  BufferAddress A = computeBufferAddress(Store, Store->getPointerOperand(),
                                         V->getType(), G, false);
  emitBufferAccess(V->getType(), Store, A, V);
}

// Rewrites the call's own argument list instead of building a new one, so operands that are not
// touched here carry over unchanged. The old call is only queued for erasure, which keeps it valid
// for whoever is still walking the block.
void LowerNamedPointers::lowerBufferAtomic(CallInst *Call, GlobalVariable *G,
                                           bool IsCompareExchange) {
  State &St = *S;
  unsigned ID = getCalleeIntrinsicID(Call);
  BufferAddress A = computeBufferAddress(Call, Call->getArgOperand(0),
                                         St.I32, G, true);
  SmallVector<Value *, 10> Args(Call->args());
  Args[0] = A.Address;
  // A compare-exchange has one value operand more, which moves the offset and binding from
  // positions 2 and 3 to 3 and 4. It therefore needs at least five arguments, the other atomics
  // four.
  unsigned At = IsCompareExchange ? 3 : 2;
  if (Args.size() <= At + 1)
    VGPU_UNREACHABLE("buffer atomic with too few arguments");
  Args[At] = A.OffsetValue;
  Args[At + 1] = A.Binding;
  Function *Decl;
  if (St.UseBasePointers) {
    Decl = VI::getDeclaration(
        *St.M, ID, {VI::OverloadType::pointerTo(St.I32, 0), St.I32});
  } else {
    // Without base pointers the address is null, so the aligned offset and the bindless word are
    // appended for the atomic64 form, which takes them after the original arguments.
    Args.append({A.Aligned, St.C[0], A.Bindless});
    Decl = VI::getDeclaration(*St.M, atomic64For(ID), {St.I32});
  }
  IRBuilder<> B(Call);
  CallInst *New = B.CreateCall(Decl, Args);
  New->addFnAttr(Attribute::NoUnwind);
  Call->replaceAllUsesWith(New);
  St.EraseList.push_back(Call);
}

// Reads a read-only buffer through the sampler intrinsic, with the element index as coordinate.
// Node may be null or have two or three operands, and its shape decides where the binding words
// come from. The load itself is left in place and the rebuilt value returned.
Value *LowerNamedPointers::lowerReadOnlyLoadBySampler(LoadInst *Load,
                                                      GlobalVariable *G,
                                                      MDNode *Node) {
  State &St = *S;
  if (Options.TexelGranularity != 0)
    VGPU_UNREACHABLE("texel granularity on the sampler path");
  Type *T = Load->getType();
  auto *VT = dyn_cast<FixedVectorType>(T);
  unsigned N = VT ? VT->getNumElements() : 1;
  Type *E = T->getScalarType();
  bool Half = isSixteenBit(T);
  IRBuilder<> B(Load);
  Value *Index = B.CreateLShr(ptrToInt32(Load->getPointerOperand(), Load),
                              Half ? 1 : 2);
  uint32_t B0 = 0, B1 = 0;
  // With two operands the node holds just B0. With three, B1 comes first and B0 second.
  if (Node && Node->getNumOperands() == 2) {
    B0 = constantOperand(Node, 1);
  } else if (Node && Node->getNumOperands() == 3) {
    B0 = constantOperand(Node, 2);
    B1 = constantOperand(Node, 1);
  }
  // Without a node, or for a sixteen-bit load with a three-operand node, the buffer's symbol
  // record supplies the binding and overrides what the node gave. B1 is replaced only if the
  // record has a constant operand 9; otherwise it keeps its earlier value.
  if (!Node || (Node->getNumOperands() == 3 && Half)) {
    NamedMDNode *List = St.M->getNamedMetadata(contract::SymbolsBuffer);
    if (!List)
      VGPU_UNREACHABLE("read-only buffer without the buffer list");
    for (MDNode *Sym : List->operands()) {
      if (Sym->getNumOperands() == 0 ||
          mdconst::dyn_extract_or_null<GlobalVariable>(Sym->getOperand(0)) != G)
        continue;
      VGPUSymbolInfo Info;
      decodeSymbolInfo(Sym, Info);
      B0 = uint32_t(Info.layout) & 0xFFFFF;
      if (Sym->getNumOperands() > 9 &&
          mdconst::dyn_extract_or_null<ConstantInt>(Sym->getOperand(9)))
        B1 = Info.field9;
    }
  }
  // The same test on the node's shape as above: no node or three operands gives 2, any other node
  // gives 0.
  uint32_t Mode = (!Node || Node->getNumOperands() == 3) ? 2 : 0;
  Constant *Sampler = ConstantVector::get({B.getInt32(B0), B.getInt32(0)});
  Constant *StateWords = ConstantVector::get(
      {B.getInt32(0x80100), B.getInt32(Mode), B.getInt32(B1), B.getInt32(B1)});
  auto *V2 = FixedVectorType::get(St.I32, 2);
  auto *V4E = FixedVectorType::get(E, 4);
  Function *Decl =
      VI::getDeclaration(*St.M, VI::vgpu_isampler, {V4E, V2, V2, St.I32});
  Value *Result = PoisonValue::get(T);
  // One fetch per element, each at the next index. A three-element i32 load at byte 16 starts at
  // index 4 and fetches 4, 5 and 6, taking component 0 of each.
  for (unsigned I = 0; I < N; ++I) {
    Value *Coord = B.CreateInsertElement(
        ConstantVector::getNullValue(V2), B.CreateAdd(Index, B.getInt32(I)),
        B.getInt64(0));
    CallInst *Call = B.CreateCall(
        Decl, {St.C[0], Sampler, Coord, UndefValue::get(St.I32), StateWords,
               B.getInt16(0), B.getInt16(0)});
    Call->addFnAttr(Attribute::NoUnwind);
    // When whole vectors may be fetched, the first fetch already holds the elements, so the loop
    // ends in its first round.
    if (VT && St.WholeVectorFetch)       return firstElements(B, Call, N);
    Value *Elt = B.CreateExtractElement(Call, B.getInt64(0));
    if (!VT)
      return Elt;
    Result = B.CreateInsertElement(Result, Elt, B.getInt64(I));
  }
  return Result;
}

// Declares the image through which a read-only buffer is read and registers it in the constant
// symbol list. The record has ten operands: the image, its kind, a zero, the binding and six more
// fillers.
GlobalVariable *LowerNamedPointers::createBufferImage(GlobalVariable *G,
                                                      Constant *Binding) {
  State &St = *S;
  auto *Image = new GlobalVariable(
      *St.M, St.I32, false, GlobalValue::ExternalLinkage, nullptr,
      G->getName() + contract::ReadOnlyBufferImageSuffix);
  SmallVector<Metadata *, 10> Ops{ValueAsMetadata::get(Image)};
  for (uint32_t W : {uint32_t(contract::KindReadOnlyBufferImage), 0u})
    Ops.push_back(ConstantAsMetadata::get(ConstantInt::get(St.I32, W)));
  Ops.push_back(ConstantAsMetadata::get(Binding));
  for (unsigned I = 0; I < 6; ++I)
    Ops.push_back(ConstantAsMetadata::get(St.C[0]));
  St.M->getOrInsertNamedMetadata(contract::SymbolsConst)
      ->addOperand(MDNode::get(*St.Ctx, Ops));
  return Image;
}

Value *LowerNamedPointers::lowerReadOnlyLoadByImage(LoadInst *Load,
                                                    GlobalVariable *G,
                                                    MDNode *Node) {
  State &St = *S;
  State::ReadOnlyBuffer &Entry = St.ReadOnlyBuffers[G];
  // The image is created at the first load of a buffer and reused by later ones, so the module
  // gets one image and one record per buffer. Only that first load reads the node, which must then
  // be non-null with a constant binding as operand 1.
  if (!Entry.Image) {
    auto *Binding = mdconst::dyn_extract_or_null<ConstantInt>(Node->getOperand(1));
    if (!Binding)
      VGPU_UNREACHABLE("read-only buffer binding that is not a constant");
    Entry.Image = createBufferImage(G, ConstantInt::get(St.I32, Binding->getZExtValue()));
  }
  bool SixteenByteTexels;
  if (Options.TexelGranularity == 0)
    SixteenByteTexels = false;
  else if (Options.TexelGranularity == 2)
    SixteenByteTexels = true;
  else
    VGPU_UNREACHABLE("texel granularity that needs the buffer layout query");
  Type *T = Load->getType();
  auto *VT = dyn_cast<FixedVectorType>(T);
  unsigned N = VT ? VT->getNumElements() : 1;
  Type *E = T->getScalarType();
  auto *V2 = FixedVectorType::get(St.I32, 2);
  auto *V4E = FixedVectorType::get(E, 4);
  Function *Decl = VI::getDeclaration(
      *St.M, VI::vgpu_image_load,
      {V4E, VI::OverloadType::pointerTo(St.I32, 0), V2});
  IRBuilder<> B(Load);
  Value *Dword = B.CreateLShr(ptrToInt32(Load->getPointerOperand(), Load), 2);
  Constant *Format = ConstantVector::get({B.getInt32(3), B.getInt32(64)});
  Value *Result = PoisonValue::get(T);
  for (unsigned I = 0; I < N; ++I) {
    Value *At = B.CreateAdd(Dword, B.getInt32(I));
    // With 16-byte texels, four dwords share a texel: dword 6 is component 2 of texel 1. Otherwise
    // each dword is a texel of its own and component 0 is taken.
    Value *Texel = SixteenByteTexels ? B.CreateLShr(At, 2) : At;
    Value *Component = SixteenByteTexels ? B.CreateAnd(At, 3) : B.getInt32(0);
    Value *Coord = B.CreateInsertElement(ConstantVector::getNullValue(V2), Texel,
                                         B.getInt64(0));
    CallInst *Call = B.CreateCall(
        Decl, {Entry.Image, Coord, St.C[0], Format, St.C[0], St.C[0]});
    Call->addFnAttr(Attribute::NoUnwind);
    // Sixteen-byte texels are excluded because a vector may start in the middle of one. Two
    // elements from dword 7 on are component 3 of texel 1 and component 0 of texel 2, which takes
    // two fetches.
    if (VT && St.WholeVectorFetch && !SixteenByteTexels)       return firstElements(B, Call, N);
    Value *Elt = B.CreateExtractElement(Call, Component);
    if (!VT)
      return Elt;
    Result = B.CreateInsertElement(Result, Elt, B.getInt64(I));
  }
  return Result;
}

// Replaces a pointer query by its value and queues the call for erasure. Returns false, with
// nothing changed, for any instruction that is not one of these queries.
bool LowerNamedPointers::lowerPointerIntrinsic(Instruction &I) {
  auto *Call = dyn_cast<CallInst>(&I);
  if (!Call || Call->arg_size() == 0)
    return false;
  unsigned ID = getCalleeIntrinsicID(Call);
  switch (ID) {
  case VI::vgpu_vkptr_cast_to_workgroup: {
    // Only a variable promoted to local memory has a workgroup pointer.
    Value *P = Call->getArgOperand(0);
    GlobalVariable *G = getNamedGlobal(P);
    uint32_t Offset = 0;
    if (!G)
      VGPU_UNREACHABLE("workgroup cast of a pointer that is not named");
    if (!promoteSharedToLocal(G, Offset))
      VGPU_UNREACHABLE("workgroup cast of a variable outside local memory");
    IRBuilder<> B(Call);
    // The promoted variable starts at Offset in local memory, so the pointer's integer is added to
    // it before the cast to address space 3.
    Value *A = B.CreateAdd(ptrToInt32(P, Call), B.getInt32(Offset));
    Value *Local = B.CreateIntToPtr(A, PointerType::get(*S->Ctx, 3));
    if (Local->getType() != Call->getType())
      Local = B.CreatePointerBitCastOrAddrSpaceCast(Local, Call->getType());
    Call->replaceAllUsesWith(Local);
    S->EraseList.push_back(Call);
    return true;
  }
  case VI::vgpu_vkptr_get_base_address:
  case VI::vgpu_vkptr_get_binding_set:
  case VI::vgpu_vkptr_get_bindless_offset:
  case VI::vgpu_vkptr_get_offset:
  case VI::vgpu_vkptr_get_ssbo_offset:
    break;
  default:
    return false;
  }
  State &St = *S;
  Value *P = Call->getArgOperand(0);
  if (auto *BC = dyn_cast<BitCastOperator>(P))
    P = BC->getOperand(0);
  GlobalVariable *G = getNamedGlobal(P);
  // A null pointer that still names a global is an ordinary pointer to offset 0. Only a null
  // without a global has no buffer behind it, and the queries on it yield undef.
  bool NullWithoutGlobal = isa<ConstantPointerNull>(P) && !G;
  IRBuilder<> B(Call);
  Type *Ty = Call->getType();
  // Stops the pass when there is no global or no record. It is called lazily, so queries that
  // never need the record work without one.
  auto Record = [&]() -> const VGPUSymbolInfo & {
    const auto &Symbols = getSymbolInfoMap();
    auto It = G ? Symbols.find(G) : Symbols.end();
    if (It == Symbols.end())
      VGPU_UNREACHABLE("pointer query without a buffer record");
    return It->second;
  };
  // The integer a pointer query starts from.
  auto Offset = [&]() -> Value * {
    // An integer cast to a pointer is used directly, with its two low bits cleared: 22 becomes 20.
    // The other branches do not mask.
    if (auto *Op = dyn_cast<Operator>(P);
        Op && Op->getOpcode() == Instruction::IntToPtr)
      return B.CreateAnd(B.CreateZExtOrTrunc(Op->getOperand(0), St.I32), ~3u);
    if (isa<ConstantPointerNull>(P))
      return G ? static_cast<Value *>(St.C[0]) : UndefValue::get(St.I32);
    return B.CreatePtrToInt(P, St.I32);
  };
  Value *V;
  switch (ID) {
  case VI::vgpu_vkptr_get_base_address:
    // Without base pointers there is no address to report and the answer is zero. This test must
    // come first, because getBufferBase stops the pass on chips without descriptor bases.
    if (!St.UseBasePointers)
      V = Constant::getNullValue(Ty);
    else if (NullWithoutGlobal)
      V = UndefValue::get(Ty);
    else
      V = B.CreateIntToPtr(
          B.CreateAdd(getBufferBase(G, uint32_t(Record().layout) & 0xFFFFF),
                      B.CreateAnd(ptrToInt32(P, Call), ~3u)),
          Ty);
    break;
  case VI::vgpu_vkptr_get_binding_set:
    V = NullWithoutGlobal ? static_cast<Value *>(UndefValue::get(Ty))
                          : B.getInt32(St.BindlessStorage ? Record().field9
                                                          : 0xFFFFFFFFu);
    break;
  case VI::vgpu_vkptr_get_bindless_offset:
    V = NullWithoutGlobal ? static_cast<Value *>(UndefValue::get(Ty))
                          : B.getInt32(uint32_t(Record().layout) & 0xFFFFF);
    break;
  case VI::vgpu_vkptr_get_offset:
    V = Offset();
    break;
  default:
    // The storage-buffer offset is the same integer counted in dwords, so byte 20 gives 5.
    V = addressToOffset(*St.M, B.CreateLShr(Offset(), 2), St.I32,
                        [&](Instruction *NewI) { B.Insert(NewI); });
    break;
  }
  Call->replaceAllUsesWith(V);
  St.EraseList.push_back(Call);
  return true;
}
