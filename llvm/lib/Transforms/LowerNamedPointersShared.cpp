//===- LowerNamedPointersShared.cpp - Workgroup-shared variables ----------===//
//
// A shared variable of a compute module lives in on-chip local memory while
// the local-memory budget has room, else in the workgroup's slice of global
// memory. Loads, stores and atomic calls through its named pointer are
// rewritten to the chosen memory; the bytes used of each kind are recorded
// for the link.
//
//===----------------------------------------------------------------------===//
#include "LowerNamedPointersState.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/NamedPointerAddressing.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu;
namespace VI = vgpu::Intrinsic;

namespace {

// Each access to a shared variable becomes a byte address plus a typed access to it. sharedAddress
// asks promoteSharedToLocal for room and falls back to allocateSharedOffset; the load, store and
// atomic rewrites then use the address it returns. The offset maps and byte totals last for the
// module, while WorkgroupBase and SharedBase belong to one function and are built at its entry
// point. The slice size is not known until the last variable has its place, so it is first emitted
// as a load, which recordScratchUsage turns into a constant. That call therefore has to follow the
// lowering of the accesses.
constexpr const char *NumWorkGroupsConstant = "$GLComputeNumWorkGroupsUVec3";
constexpr const char *SharedBase32 = "$SharedMemGlobalBasePtr32";
constexpr const char *SharedBase64 = "$SharedMemGlobalBasePtr64";
constexpr unsigned LocalAddrSpace = 3;

// The atomic forms the front ends make on shared variables.
StringRef legacyAtomicStem(StringRef Name) {
  static const char *const Stems[] = {
      "llvm.atomic.cmp.swap",  "llvm.atomic.load.add",  "llvm.atomic.load.and",
      "llvm.atomic.load.max",  "llvm.atomic.load.min",  "llvm.atomic.load.or",
      "llvm.atomic.load.umax", "llvm.atomic.load.umin", "llvm.atomic.load.xor",
      "llvm.atomic.swap"};
  for (const char *Stem : Stems) {
    StringRef Rest = Name;
    // What follows the stem must be empty or start with a dot: "llvm.atomic.load.max.i32" matches,
    // but a longer word that merely begins with a stem does not. The result points into the table,
    // so it does not depend on the storage behind Name.
    if (Rest.consume_front(Stem) && (Rest.empty() || Rest.front() == '.'))
      return Stem;
  }
  return {};
}

} // namespace

// Gives the value of a link constant by making a load of it, having that load lowered, and caching
// the result by name. The code goes to the entry point of the function, so that the cached value
// can also serve later accesses in other blocks.
Value *LowerNamedPointers::readNamedConstant(StringRef Name, Instruction *At) {
  State &St = *S;
  auto Cached = St.NamedConstantValues.find(Name.str());
  if (Cached != St.NamedConstantValues.end())
    return Cached->second;
  GlobalVariable *G = St.M->getNamedGlobal(Name);
  if (!G)
    VGPU_UNREACHABLE("named constant the link did not create");
  CbRecord *R = findCbLocation(G);
  if (!R)
    VGPU_UNREACHABLE("named constant without its constant-buffer record");
  // The null pointer is no real address: the load exists to give lowerConstantLoad an instruction
  // to work on, and the record R is passed beside it.
  auto *Load = new LoadInst(G->getValueType(),
                            ConstantPointerNull::get(G->getType()), Name,
                            entryPointFor(At));
  // A user that asks for the whole value, dropped once it is built.
  auto *Keep = new FreezeInst(Load, "", entryPointFor(At));
  Value *Out = nullptr;
  if (!lowerConstantLoad(Load, *R, Out))
    VGPU_UNREACHABLE("named constant that does not fold");
  // The operand of the freeze follows any replacement of the load's uses, so it names the final
  // value even after the load itself has been replaced.
  Out = Keep->getOperand(0);
  Keep->eraseFromParent();
  St.NamedConstantValues[Name.str()] = Out;
  return Out;
}

// Rounds bits up to bytes, then bytes up to the ABI alignment of the type. An i1 takes (1 + 7) / 8
// = 1 byte; a 96-bit type with an alignment of 16 takes 12 bytes and counts as 16.
static uint32_t sharedSize(const DataLayout &DL, const GlobalVariable *G) {
  Type *Ty = G->getValueType();
  uint64_t Bytes = (DL.getTypeSizeInBits(Ty).getFixedValue() + 7) / 8;
  return uint32_t(alignTo(Bytes, DL.getABITypeAlign(Ty)));
}

// Returns false, with Offset untouched, when G has to go to global memory. A variable that has a
// local offset keeps it, so later accesses to it agree with the first.
bool LowerNamedPointers::promoteSharedToLocal(GlobalVariable *G,
                                              uint32_t &Offset) {
  State &St = *S;
  if (!isSharedToLocalEnabled())
    return false;
  if (auto It = St.LocalOffsets.find(G); It != St.LocalOffsets.end()) {
    Offset = It->second;
    return true;
  }
  uint32_t Size = sharedSize(*St.DL, G);
  // The sum is made in 64 bits so that it cannot wrap past the budget. LocalUsed only grows here,
  // so under an unchanged budget a variable refused once is refused again and does not end up
  // split between two memories. A smaller variable met later may still fit.
  if (uint64_t(St.LocalUsed) + Size > St.LocalBudget)
    return false;
  Offset = St.LocalOffsets[G] = St.LocalUsed;
  St.LocalUsed += Size;
  return true;
}

uint32_t LowerNamedPointers::allocateSharedOffset(GlobalVariable *G) {
  State &St = *S;
  // try_emplace adds G at the current end of the slice, or finds its earlier entry and leaves the
  // map alone. The total grows only for a new entry, so repeated accesses do not reserve the bytes
  // twice.
  auto [It, New] = St.GlobalOffsets.try_emplace(G, St.GlobalUsed);
  if (New)
    St.GlobalUsed += sharedSize(*St.DL, G);
  return It->second;
}

// Computes where the slice of the running workgroup starts, once per function. In 32-bit mode the
// result is a full address; in 64-bit mode it is a 32-bit offset, and the access adds
// "$SharedMemGlobalBasePtr64" itself.
Value *LowerNamedPointers::getWorkgroupSharedBase(Instruction *At) {
  State &St = *S;
  if (St.WorkgroupBase)
    return St.WorkgroupBase;
  Module &M = *St.M;
  auto *V3 = FixedVectorType::get(St.I32, 3);
  for (const char *Name : {"gl_WorkGroupID", "gl_NumWorkGroups"})
    if (!M.getNamedGlobal(Name))
      new GlobalVariable(M, V3, false, GlobalValue::ExternalLinkage, nullptr,
                         Name);
  Value *Num = readNamedConstant(NumWorkGroupsConstant, At);
  IRBuilder<> B(entryPointFor(At));
  Value *CountX = B.CreateExtractElement(Num, uint64_t(0));
  Value *CountY = B.CreateExtractElement(Num, uint64_t(1));
  Function *GroupId = VI::getDeclaration(M, VI::opencl_get_group_id);
  Value *Id[3];
  for (unsigned K = 0; K < 3; ++K)
    Id[K] = B.CreateCall(GroupId, {St.C[K]});
  // Flattens the group id as x + y * CountX + z * CountX * CountY. With counts of 4 and 3 in x and
  // y, group (1, 2, 1) gets 1 + 8 + 12 = 21; with slices of 64 bytes it starts at byte 1344.
  Value *Linear = B.CreateAdd(
      B.CreateAdd(B.CreateMul(B.CreateMul(CountX, CountY), Id[2]),
                  B.CreateMul(Id[1], CountX)),
      Id[0]);
  auto *Slice = cast<GlobalVariable>(M.getOrInsertGlobal(
      contract::SharedGlobalSize, St.I32, [&] {
        return new GlobalVariable(M, St.I32, false, GlobalValue::ExternalLinkage,
                                  nullptr, contract::SharedGlobalSize);
      }));
  LoadInst *SliceLoad = B.CreateLoad(St.I32, Slice);
  // Kept so that recordScratchUsage can put the final byte count in place of this load. More
  // variables may still join the slice after this point, so GlobalUsed cannot be used here yet.
  St.SliceSizeLoads.push_back(SliceLoad);
  Value *Base = B.CreateMul(Linear, SliceLoad);
  if (!St.Is64Bit)
    Base = B.CreateAdd(readNamedConstant(SharedBase32, At), Base);
  return St.WorkgroupBase = Base;
}

namespace {

// The global-memory pointer from Base and the element index of an access of
// Elem at byte address Address.
std::pair<Value *, Value *> globalElementAddress(IRBuilder<> &B, Module &M,
                                                 Type *I32, Type *Elem,
                                                 Value *Base, Value *Address) {
  // Elem is the scalar type, also for a vector access. Pointers report 0 bits and so stop here, as
  // do 64-bit elements.
  unsigned Bits = Elem->getPrimitiveSizeInBits();
  if (Bits != 32 && Bits != 16)
    VGPU_UNREACHABLE("global access of an element that is not 16 or 32 bits");
  Value *Ptr = B.CreateIntToPtr(Base, PointerType::get(M.getContext(), 1));
  // The intrinsics take an element index, not a byte address: byte 20 is index 5 for 32-bit
  // elements and index 10 for 16-bit ones.
  Value *Index = addressToOffset(M, B.CreateLShr(Address, Bits == 32 ? 2 : 1),
                                 I32, [&](Instruction *I) { B.Insert(I); });
  return {Ptr, Index};
}

} // namespace

// Emits a global load in 64-bit mode, where Base is the 64-bit start of a region and Address a
// 32-bit byte offset into it. The integer or float intrinsic is chosen by the scalar type, and a
// vector is loaded by one call.
Value *LowerNamedPointers::emitGlobalLoad64(Type *Ty, Value *Base,
                                            Value *Address, Instruction *At) {
  State &St = *S;
  IRBuilder<> B(At);
  Type *Elem = Ty->getScalarType();
  auto [Ptr, Index] =
      globalElementAddress(B, *St.M, St.I32, Elem, Base, Address);
  unsigned ID = Elem->isIntegerTy() ? VI::vgpu_ildga : VI::vgpu_fldga;
  Function *F = VI::getDeclaration(*St.M, ID,
                                   {Ty, VI::OverloadType::pointerTo(Elem, 1)});
  CallInst *Call = B.CreateCall(F, {Ptr, Index, St.C[1], St.C[0]});
  Call->addFnAttr(Attribute::NoUnwind);
  return Call;
}

// The counterpart of emitGlobalLoad64, with the same address split; the stored value comes first
// in the call.
void LowerNamedPointers::emitGlobalStore64(Value *V, Value *Base,
                                           Value *Address, Instruction *At) {
  State &St = *S;
  IRBuilder<> B(At);
  Type *Ty = V->getType();
  Type *Elem = Ty->getScalarType();
  auto [Ptr, Index] =
      globalElementAddress(B, *St.M, St.I32, Elem, Base, Address);
  unsigned ID = Elem->isIntegerTy() ? VI::vgpu_stga : VI::vgpu_fstga;
  Function *F = VI::getDeclaration(*St.M, ID,
                                   {Ty, VI::OverloadType::pointerTo(Elem, 1)});
  CallInst *Call = B.CreateCall(F, {V, Ptr, Index, St.C[1], St.C[0]});
  Call->addFnAttr(Attribute::NoUnwind);
}

namespace {

// Where one shared access goes: the byte address and whether it is local.
struct SharedAddress {
  // For global memory this includes the workgroup base and the variable's offset; in 64-bit mode
  // the region's base is still to be added.
  Value *Address;
  bool Local;
};

} // namespace

static SharedAddress sharedAddress(LowerNamedPointers &P, Instruction *I,
                                   Value *Ptr, GlobalVariable *G,
                                   Value *ByteAddress) {
  uint32_t Offset = 0;
  bool Local = P.promoteSharedToLocal(G, Offset);
  if (!Local)
    Offset = P.allocateSharedOffset(G);
  IRBuilder<> B(I);
  Value *A = ByteAddress;
  // The workgroup base is asked for only on the global path, so a function whose shared variables
  // are all local gets neither the group-id arithmetic nor a slice-size load.
  if (!Local)
    A = B.CreateAdd(A, P.getWorkgroupSharedBase(I));
  A = B.CreateAdd(A, B.getInt32(Offset));
  (void)Ptr;
  return {A, Local};
}

bool LowerNamedPointers::lowerSharedLoad(LoadInst *Load, GlobalVariable *G) {
  State &St = *S;
  Value *Ptr = Load->getPointerOperand();
  SharedAddress A = sharedAddress(*this, Load, Ptr, G, ptrToInt32(Ptr, Load));
  IRBuilder<> B(Load);
  Type *Ty = Load->getType();
  Value *V;
  // Local memory, and global memory in 32-bit mode, are reached by a plain load through a 32-bit
  // address. Global memory in 64-bit mode needs the separate base and index.
  if (A.Local || !St.Is64Bit) {
    Value *P = B.CreateIntToPtr(
        A.Address, PointerType::get(*St.Ctx, A.Local ? LocalAddrSpace : 1));
    V = B.CreateAlignedLoad(Ty, P, Load->getAlign());
  } else {
    if (!St.SharedBase)
      St.SharedBase = readNamedConstant(SharedBase64, Load);
    V = emitGlobalLoad64(Ty, St.SharedBase, A.Address, Load);
  }
  Load->replaceAllUsesWith(V);
  // The old load stays in its block, without users, until the erase list is worked off.
  St.EraseList.push_back(Load);
  return true;
}

bool LowerNamedPointers::lowerSharedStore(StoreInst *Store, GlobalVariable *G) {
  State &St = *S;
  Value *Ptr = Store->getPointerOperand();
  SharedAddress A = sharedAddress(*this, Store, Ptr, G, ptrToInt32(Ptr, Store));
  IRBuilder<> B(Store);
  Value *V = Store->getValueOperand();
  if (A.Local || !St.Is64Bit) {
    Value *P = B.CreateIntToPtr(
        A.Address, PointerType::get(*St.Ctx, A.Local ? LocalAddrSpace : 1));
    B.CreateAlignedStore(V, P, Store->getAlign());
  } else {
    if (!St.SharedBase)
      St.SharedBase = readNamedConstant(SharedBase64, Store);
    emitGlobalStore64(V, St.SharedBase, A.Address, Store);
  }
  St.EraseList.push_back(Store);
  return true;
}

// Call must be a direct call, since the callee's name selects the operation. Operand 0 is the
// pointer and operand 1 the i32 value; a compare-and-swap has a second i32 in operand 2.
bool LowerNamedPointers::lowerSharedAtomic(CallInst *Call, GlobalVariable *G) {
  State &St = *S;
  Function *Callee = Call->getCalledFunction();
  StringRef Stem = legacyAtomicStem(Callee->getName());
  // The out-of-bounds atomics carry arguments this rewrite would drop.
  if (Stem.empty())
    VGPU_UNREACHABLE("buffer atomic on a shared variable");
  Value *Ptr = Call->getArgOperand(0);
  SharedAddress A = sharedAddress(*this, Call, Ptr, G, ptrToInt32(Ptr, Call));
  IRBuilder<> B(Call);
  unsigned AS = A.Local ? LocalAddrSpace : 1;
  Value *P;
  if (A.Local || !St.Is64Bit) {
    P = B.CreateIntToPtr(A.Address, PointerType::get(*St.Ctx, AS));
  } else {
    if (!St.SharedBase)
      St.SharedBase = readNamedConstant(SharedBase64, Call);
    if (!St.SharedBase->getType()->isIntegerTy(64))
      VGPU_UNREACHABLE("64-bit shared base that is not 64 bits wide");
    // The atomics take one pointer and no index, so the full address is formed here. The 32-bit
    // offset is unsigned and is zero-extended before the add.
    P = B.CreateIntToPtr(
        B.CreateAdd(St.SharedBase, B.CreateZExt(A.Address, St.I64)),
        PointerType::get(*St.Ctx, AS));
  }
  bool CmpSwap = Stem == "llvm.atomic.cmp.swap";
  SmallVector<Type *, 3> Params{P->getType(), St.I32};
  SmallVector<Value *, 3> Args{P, Call->getArgOperand(1)};
  if (CmpSwap) {
    Params.push_back(St.I32);
    Args.push_back(Call->getArgOperand(2));
  }
  // The address space is part of the name: an add becomes "llvm.atomic.load.add.i32.p3i32" in
  // local memory and "llvm.atomic.load.add.i32.p1i32" in global memory.
  std::string Name = (Stem + ".i32.p" + Twine(AS) + "i32").str();
  FunctionCallee New = St.M->getOrInsertFunction(
      Name, FunctionType::get(St.I32, Params, false));
  CallInst *NewCall = B.CreateCall(New, Args);
  NewCall->addFnAttr(Attribute::NoUnwind);
  Call->replaceAllUsesWith(NewCall);
  St.EraseList.push_back(Call);
  return true;
}

// Has to run once, after the accesses of the whole module are lowered: GlobalUsed must be final,
// and a second call would append the byte counts again. A total of zero gets no entry.
void LowerNamedPointers::recordScratchUsage() {
  State &St = *S;
  LLVMContext &Ctx = *St.Ctx;
  auto Append = [&](const char *List, uint32_t Bytes) {
    St.M->getOrInsertNamedMetadata(List)->addOperand(MDNode::get(
        Ctx, ConstantAsMetadata::get(ConstantInt::get(St.I32, Bytes))));
  };
  if (St.GlobalUsed) {
    for (LoadInst *L : St.SliceSizeLoads) {
      L->replaceAllUsesWith(ConstantInt::get(St.I32, St.GlobalUsed));
      L->eraseFromParent();
    }
    St.SliceSizeLoads.clear();
    // With its loads gone, the size global usually has no user left and is removed; any other use
    // keeps it.
    if (GlobalVariable *Slice = St.M->getNamedGlobal(contract::SharedGlobalSize))
      if (Slice->use_empty())
        Slice->eraseFromParent();
    Append(contract::GlobalScratchMemUsed, St.GlobalUsed);
  }
  if (St.LocalUsed)
    Append(contract::LocalScratchMemUsed, St.LocalUsed);
}
