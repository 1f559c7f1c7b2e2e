//===- LLVMModuleUpdaterSubsampled.cpp - Reads of subsampled textures -----===//
//
// A subsampled texture keeps its screen tiles at different resolutions. At
// link time each read of one gets its coordinate mapped into the texture's
// layout: the clamped coordinate picks a tile, and the tile's scale and
// offset (named constants the driver fills at draw time) move the
// unclamped coordinate there.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "gl_core/irgen/NamedConstants.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <cstring>
#include <string>

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// Finds the texture reads whose constant descriptor marks them as subsampled and rewrites only
// their coordinate operand, leaving the call itself in place. A predicate on the call's name,
// argument count and descriptor selects the reads; the pass collects them first, then emits the
// tile lookup in front of each. Both steps work on the updater's module, and the lookup reads two
// named constants obtained through the linker object.
constexpr uint32_t SubsampledDescriptorBit = 1u << 18;

const char *const SubsampledReads[] = {
    "llvm.vgpu.mk2samplergq", "llvm.vgpu.mk2samplergqrck",
    "llvm.vgpu.fsampler",     "llvm.vgpu.fsamplerrck",
    "llvm.vgpu.isampler",     "llvm.vgpu.isamplerrck",
    "llvm.vgpu.sampler",      "llvm.vgpu.samplergp",
    "llvm.vgpu.samplergprck", "llvm.vgpu.samplergq"};

// The name without its type suffixes is one of the texture reads.
bool isTextureRead(StringRef Name) {
  // The character after the prefix must be a dot, so "llvm.vgpu.samplergp" does not match through
  // the shorter "llvm.vgpu.sampler". Testing equality first keeps the index inside Name.
  for (const char *Read : SubsampledReads)
    if (Name == Read || (Name.starts_with(Read) && Name[strlen(Read)] == '.'))
      return true;
  return false;
}

} // namespace

bool LLVMModuleUpdater::isSubsampledTextureCall(const CallInst &Call) {
  const Function *F = Call.getCalledFunction();
  if (!F || Call.arg_size() != 7 || !isTextureRead(F->getName()))
    return false;
  // A descriptor computed at run time is not a Constant, so such a read is left alone.
  const auto *Descriptor = dyn_cast<Constant>(Call.getArgOperand(4));
  auto *VT = Descriptor ? dyn_cast<FixedVectorType>(Descriptor->getType())
                        : nullptr;
  if (!VT || VT->getNumElements() != 4 || !VT->getElementType()->isIntegerTy(32))
    return false;
  // getAggregateElement can return null, and an undef element is no ConstantInt; both count as not
  // subsampled.
  const auto *First =
      dyn_cast_or_null<ConstantInt>(Descriptor->getAggregateElement(0u));
  return First && (First->getZExtValue() & SubsampledDescriptorBit);
}

// Returns true only if a read was rewritten. Run it once per module: a rewritten call keeps its
// descriptor, so it would match again and have its coordinate mapped twice.
bool LLVMModuleUpdater::lowerSubsampledTextureScale(uint32_t ScaleFactorCount,
                                                    NamedConstantLinker &Link) {
  SmallVector<CallInst *, 8> Calls;
  for (Function &F : *module) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *CI = dyn_cast<CallInst>(&I))
          if (isSubsampledTextureCall(*CI))
            Calls.push_back(CI);
  }
  // Leaving here means a module without such reads gains no max or min declarations.
  if (Calls.empty())
    return false;

  LLVMContext &C = *context;
  Type *F32 = Type::getFloatTy(C), *F16 = Type::getHalfTy(C);
  Type *I16 = Type::getInt16Ty(C), *I32 = Type::getInt32Ty(C);
  FunctionCallee Max = module->getOrInsertFunction(
      "llvm.vgpu.max.f32", FunctionType::get(F32, {F32, F32}, false));
  FunctionCallee Min = module->getOrInsertFunction(
      "llvm.vgpu.min.f32", FunctionType::get(F32, {F32, F32}, false));
  for (CallInst *Call : Calls) {
    Value *Coord = Call->getArgOperand(0);
    auto *VT = dyn_cast<FixedVectorType>(Coord->getType());
    if (!VT || VT->getNumElements() < 2 || VT->getNumElements() > 4 ||
        !VT->getElementType()->isFloatingPointTy())
      VGPU_UNREACHABLE("subsampled texture read without a float coordinate");
    bool Half = VT->getElementType()->isHalfTy();
    unsigned Width = VT->getNumElements();
    IRBuilder<> B(Call);

    LoadInst *K = loadNamedConstant(NcTextureFovSubsampledConstants, Call, Link,
                                    10, {});
    // K0 scales U to a column, K1 scales V to a row, and K2 is the number of table entries from
    // one row to the next.
    Value *K0 = B.CreateExtractElement(K, uint64_t(0));
    Value *K1 = B.CreateExtractElement(K, uint64_t(1));
    Value *K2 = B.CreateExtractElement(K, uint64_t(2));
    Value *U = B.CreateExtractElement(Coord, uint64_t(0));
    Value *V = B.CreateExtractElement(Coord, uint64_t(1));
    // All the mapping arithmetic runs in 32-bit float; half coordinates are widened here and
    // narrowed again at the end.
    if (Half) {
      U = B.CreateFPExt(U, F32);
      V = B.CreateFPExt(V, F32);
    }
    // The result goes only into the tile choice; U and V keep their original values for the
    // mapping below.
    auto Clamp = [&](Value *X) {
      Value *Low = B.CreateCall(Max, {X, ConstantFP::get(F32, 0.0)});
      return B.CreateCall(Min, {Low, ConstantFP::get(F32, 0.9999f)});
    };
    Value *RowF = B.CreateFMul(Clamp(V), K1);
    Value *ColF = B.CreateFMul(Clamp(U), K0);
    Value *Row = B.CreateFPToSI(B.CreateFPTrunc(RowF, F16), I16);
    Value *Col = B.CreateFPToSI(B.CreateFPTrunc(ColF, F16), I16);
    Value *Stride = B.CreateTrunc(B.CreateFPToSI(K2, I32), I16);
    // Row-major index: with K0 = K1 = K2 = 4, U = 0.6 and V = 0.3 give column 2 and row 1, so
    // entry 4 * 1 + 2 = 6. The sum is formed in 16 bits and sign-extended, so it has to fit in
    // 32767.
    Value *Index = B.CreateSExt(B.CreateAdd(B.CreateMul(Stride, Row), Col), I32);

    // An existing global is used with the type it has; ScaleFactorCount matters only when the
    // global is created here.
    GlobalVariable *S = module->getNamedGlobal(
        getNamedConstantName(NcTextureFovSubsampledScaleFactor));
    if (!S)
      S = createNamedConstant(NcTextureFovSubsampledScaleFactor, Link, 11,
                              {ScaleFactorCount});
    // The address starts from null in S's address space, so S supplies just the type and the
    // address space, and the array must begin at address 0 there.
    Value *Base = ConstantPointerNull::get(
        PointerType::get(C, S->getAddressSpace()));
    Value *EntryPtr = B.CreateInBoundsGEP(
        S->getValueType(), Base, {ConstantInt::get(I32, 0), Index});
    Type *EntryTy = cast<ArrayType>(S->getValueType())->getElementType();
    Value *Entry = B.CreateAlignedLoad(EntryTy, EntryPtr, Align(16));
    auto Element = [&](unsigned N) {
      return B.CreateExtractElement(Entry, uint64_t(N));
    };
    // Elements 0 and 1 of the entry are the scales, 2 and 3 the offsets. With scale 0.5 and offset
    // 0.25, U = 0.6 becomes 0.55, and an out-of-range U = 1.5 becomes 1.0.
    Value *X = B.CreateFMul(U, Element(0));
    Value *Y = B.CreateFMul(V, Element(1));
    contract::setCombineGroup({X, Y});
    X = B.CreateFAdd(X, Element(2));
    Y = B.CreateFAdd(Y, Element(3));
    contract::setCombineGroup({X, Y});
    if (Half) {
      X = B.CreateFPTrunc(X, F16);
      Y = B.CreateFPTrunc(Y, F16);
    }

    Type *ElementTy = Half ? F16 : F32;
    // The name has to agree with the signature built below; three half elements give
    // "llvm.vgpu.fcreate.map3.v3f16.f16".
    std::string Name = "llvm.vgpu.fcreate.map" + std::to_string(Width) + ".v" +
                       std::to_string(Width) + (Half ? "f16.f16" : "f32.f32");
    SmallVector<Value *, 4> Args = {X, Y};
    // Elements past the first two are carried over unchanged, already in the element type.
    for (unsigned E = 2; E < Width; ++E)
      Args.push_back(B.CreateExtractElement(Coord, uint64_t(E)));
    SmallVector<Type *, 4> Params(Width, ElementTy);
    FunctionCallee Create = module->getOrInsertFunction(
        Name, FunctionType::get(VT, Params, false));
    CallInst *Rebuilt = B.CreateCall(Create, Args);
    Rebuilt->setDoesNotThrow();
    // The rebuilt vector has the type of the old coordinate, so the call's signature still holds.
    Call->setArgOperand(0, Rebuilt);
  }
  return true;
}
