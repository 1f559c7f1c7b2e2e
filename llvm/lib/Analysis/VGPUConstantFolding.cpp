//===- VGPUConstantFolding.cpp - Eligibility and dispatch of call folds ---===//
//
// The entry points of the call folder: which callees may fold, how vector
// calls split into lanes, and which group of cases a scalar call goes to by
// operand count, operand kinds, target and intrinsic. The casts whose GPU
// results differ from LLVM's fold here too.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUConstantFolding.h"

#include "VGPUFoldCases.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/APSInt.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instruction.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;

namespace LI = llvm::Intrinsic;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace fold {

bool isGPUTarget(LLVMContext &Ctx) {
  return getTargetTriple(Ctx).isGPUTarget();
}

double toHostDouble(const APFloat &V) {
  APFloat D = V;
  bool Loses = false;
  D.convert(APFloat::IEEEdouble(), RoundingMode::NearestTiesToEven, &Loses);
  return D.convertToDouble();
}

Constant *halfFromFloatBits(LLVMContext &Ctx, uint32_t Bits) {
  return ConstantFP::get(Ctx, GpuFloat::fromFloatBits(Bits, Ctx, true));
}

Constant *floatOrHalfFromFloatBits(Type *Ty, uint32_t Bits) {
  if (Ty->isHalfTy())
    return halfFromFloatBits(Ty->getContext(), Bits);
  if (Ty->isFloatTy())
    return ConstantFP::get(Ty->getContext(),
                           APFloat(APFloat::IEEEsingle(), APInt(32, Bits)));
  return nullptr;
}

} // namespace fold

namespace {

bool isGPUListIntrinsic(unsigned ID) {
  switch (ID) {
  case VI::clz:
  case LI::cos:
  case VI::ctz:
  case LI::exp2:
  case LI::fabs:
  case VI::iabs:
  case LI::log2:
  case LI::sin:
  case LI::sqrt:
  case VI::vorx_f162s16:
  case VI::vorx_f162s32:
  case VI::vorx_f162u16:
  case VI::vorx_f162u32:
  case VI::vorx_f322s16:
  case VI::vorx_f322s32:
  case VI::vorx_f322u16:
  case VI::vorx_f322u32:
  case VI::vorx_s162f16:
  case VI::vorx_s162f32:
  case VI::vorx_s162s16:
  case VI::vorx_s162s32:
  case VI::vorx_s162u16:
  case VI::vorx_s162u32:
  case VI::vorx_s322f16:
  case VI::vorx_s322f32:
  case VI::vorx_s322s16:
  case VI::vorx_s322s32:
  case VI::vorx_s322u16:
  case VI::vorx_s322u32:
  case VI::vorx_u162f16:
  case VI::vorx_u162f32:
  case VI::vorx_u162s16:
  case VI::vorx_u162s32:
  case VI::vorx_u162u16:
  case VI::vorx_u162u32:
  case VI::vorx_u322f16:
  case VI::vorx_u322f32:
  case VI::vorx_u322s16:
  case VI::vorx_u322s32:
  case VI::vorx_u322u16:
  case VI::vorx_u322u32:
  case VI::vgpu_absneg:
  case VI::vgpu_bfrev:
  case VI::vgpu_clzs:
  case VI::vgpu_compose_i64:
  case VI::vgpu_extract_hi:
  case VI::vgpu_extract_lo:
  case VI::vgpu_fceil:
  case VI::vgpu_floor:
  case VI::vgpu_getbit:
  case VI::vgpu_iabsneg:
  case VI::vgpu_iadd_sat:
  case VI::vgpu_iadd_shr:
  case VI::vgpu_imad:
  case VI::vgpu_imax:
  case VI::vgpu_imin:
  case VI::vgpu_isub_sat:
  case VI::vgpu_isub_shr:
  case VI::vgpu_mad:
  case VI::vgpu_max:
  case VI::vgpu_min:
  case VI::vgpu_mmadsh:
  case VI::vgpu_msad:
  case VI::vgpu_mul16:
  case VI::vgpu_mulhi:
  case VI::vgpu_mulshi:
  case VI::vgpu_rcp:
  case VI::vgpu_roundaz:
  case VI::vgpu_roundne:
  case VI::vgpu_rsq:
  case VI::vgpu_sad:
  case VI::vgpu_sign:
  case VI::vgpu_smul24:
  case VI::vgpu_trunc:
  case VI::vgpu_uadd_sat:
  case VI::vgpu_uadd_shr:
  case VI::vgpu_umad:
  case VI::vgpu_umadsh:
  case VI::vgpu_umax:
  case VI::vgpu_umin:
  case VI::vgpu_umul16:
  case VI::vgpu_umul24:
  case VI::vgpu_umull16:
  case VI::vgpu_usub_sat:
  case VI::vgpu_usub_shr:
    return true;
  default:
    return false;
  }
}

bool isGenericListIntrinsic(unsigned ID) {
  switch (ID) {
  case LI::bswap:
  case LI::convert_from_fp16:
  case LI::convert_to_fp16:
  case LI::ctlz:
  case LI::ctpop:
  case LI::cttz:
  case LI::pow:
  case LI::powi:
  case LI::sadd_with_overflow:
  case LI::smul_with_overflow:
  case LI::ssub_with_overflow:
  case LI::uadd_with_overflow:
  case LI::umul_with_overflow:
  case LI::usub_with_overflow:
  case LI::sqrt:
    return true;
  default:
    return false;
  }
}

bool isLibraryName(StringRef Name) {
  static const char *const Names[] = {
      "acos", "asin", "atan", "atan2", "ceil",  "cos", "cosf",  "cosh",
      "exp",  "exp2", "fabs", "floor", "fmod",  "log", "log10", "pow",
      "sin",  "sinf", "sinh", "sqrt",  "sqrtf", "tan", "tanh"};
  for (const char *N : Names)
    if (Name == N)
      return true;
  return false;
}

Constant *foldOneOperand(StringRef Name, unsigned ID, Type *Ty, Constant *Op,
                         const TargetLibraryInfo *TLI, bool GPU) {
  if (auto *FP = dyn_cast<ConstantFP>(Op)) {
    const APFloat &V = FP->getValueAPF();
    if (ID == LI::convert_to_fp16)
      return fold::foldConvertToFP16(Ty, V);
    if (GPU && (Ty->isHalfTy() || Ty->isFloatTy())) {
      bool Handled = false;
      Constant *C = fold::foldGPUFloatUnary(ID, Ty, V, Handled);
      if (Handled)
        return C;
    }
    return fold::foldLibraryUnary(Name, ID, Ty, V, TLI);
  }
  if (auto *CI = dyn_cast<ConstantInt>(Op)) {
    if (Constant *C = fold::foldIntegerUnary(ID, Ty, CI->getValue()))
      return C;
    return fold::foldGPUIntegerUnary(ID, Ty, CI->getValue());
  }
  if (isa<UndefValue>(Op) && ID == LI::bswap)
    return Op;
  return nullptr;
}

Constant *foldTwoOperands(StringRef Name, unsigned ID, Type *Ty, Constant *A,
                          Constant *B, const TargetLibraryInfo *TLI, bool GPU) {
  if (auto *FA = dyn_cast<ConstantFP>(A)) {
    if (!Ty->isFloatTy() && !Ty->isDoubleTy())
      return nullptr;
    if (auto *FB = dyn_cast<ConstantFP>(B)) {
      if (FA->getType() != FB->getType())
        return nullptr;
      if (ID == LI::pow)
        return fold::foldLibraryBinary(Name, ID, Ty, FA->getValueAPF(),
                                       FB->getValueAPF(), TLI);
      if (GPU && (ID == VI::vgpu_min || ID == VI::vgpu_max))
        return FA->getType() == Ty ? fold::foldGPUMinMax(ID, A, B) : nullptr;
      return fold::foldLibraryBinary(Name, ID, Ty, FA->getValueAPF(),
                                     FB->getValueAPF(), TLI);
    }
    if (auto *IB = dyn_cast<ConstantInt>(B)) {
      if (ID == VI::vgpu_absneg)
        return fold::foldAbsNeg(Ty, FA->getValueAPF(), IB->getValue());
      if (ID == LI::powi)
        return fold::foldPowi(Ty, FA->getValueAPF(), IB->getValue());
    }
    return nullptr;
  }
  auto *IA = dyn_cast<ConstantInt>(A);
  auto *IB = dyn_cast<ConstantInt>(B);
  if (!IA || !IB)
    return nullptr;
  if (GPU)
    if (Constant *C =
            fold::foldGPUIntegerBinary(ID, Ty, IA->getValue(), IB->getValue()))
      return C;
  return fold::foldIntegerBinary(ID, Ty, IA->getValue(), IB->getValue());
}

Constant *foldThreeOperands(unsigned ID, Type *Ty, ArrayRef<Constant *> Ops,
                            bool GPU) {
  if (!GPU)
    return nullptr;
  auto *A = dyn_cast<ConstantInt>(Ops[0]);
  auto *B = dyn_cast<ConstantInt>(Ops[1]);
  auto *C = dyn_cast<ConstantInt>(Ops[2]);
  if (A && B && C) {
    if (Constant *R = fold::foldVendorConversion(ID, Ty, Ops))
      return R;
    return fold::foldGPUIntegerTernary(ID, Ty, A->getValue(), B->getValue(),
                                       C->getValue());
  }
  if (Constant *R = fold::foldVendorConversion(ID, Ty, Ops))
    return R;
  if (ID == VI::vgpu_mad)
    return fold::foldMad(Ty, Ops[0], Ops[1], Ops[2]);
  return nullptr;
}

} // namespace

bool canConstantFoldCallTo(const Function *F) {
  LLVMContext &Ctx = F->getContext();
  unsigned ID = getIntrinsicID(*F);
  if (getTargetTriple(Ctx).isGPUTarget() && isGPUListIntrinsic(ID))
    return !F->getReturnType()->isDoubleTy();
  if (isGenericListIntrinsic(ID))
    return true;
  if (ID == 0 && F->hasName())
    return isLibraryName(F->getName());
  return false;
}

Constant *ConstantFoldCall(const Function *F, ArrayRef<Constant *> Ops,
                           const TargetLibraryInfo *TLI) {
  if (!F->hasName())
    return nullptr;
  StringRef Name = F->getName();
  unsigned ID = getIntrinsicID(*F);
  Type *Ty = F->getReturnType();
  auto *VT = dyn_cast<FixedVectorType>(Ty);
  if (!VT)
    return ConstantFoldScalarCall(Name, ID, Ty, Ops, TLI);
  SmallVector<Constant *, 8> Lanes;
  SmallVector<Constant *, 4> LaneOps(Ops.size());
  for (unsigned I = 0, E = VT->getNumElements(); I != E; ++I) {
    for (unsigned J = 0; J != Ops.size(); ++J) {
      LaneOps[J] = Ops[J]->getAggregateElement(I);
      if (!LaneOps[J])
        return nullptr;
    }
    Constant *Lane =
        ConstantFoldScalarCall(Name, ID, VT->getElementType(), LaneOps, TLI);
    if (!Lane)
      return nullptr;
    Lanes.push_back(Lane);
  }
  return ConstantVector::get(Lanes);
}

Constant *ConstantFoldScalarCall(StringRef Name, unsigned ID, Type *Ty,
                                 ArrayRef<Constant *> Ops,
                                 const TargetLibraryInfo *TLI) {
  bool GPU = fold::isGPUTarget(Ty->getContext());
  switch (Ops.size()) {
  case 1:
    return foldOneOperand(Name, ID, Ty, Ops[0], TLI, GPU);
  case 2:
    return foldTwoOperands(Name, ID, Ty, Ops[0], Ops[1], TLI, GPU);
  case 3:
    return foldThreeOperands(ID, Ty, Ops, GPU);
  default:
    return nullptr;
  }
}

Constant *GetConstantFoldFPValue(double V, Type *Ty) {
  if (Ty->isHalfTy()) {
    // One rounding from double, by IEEE rules in the context's mode.
    APFloat H(V);
    bool Loses = false;
    H.convert(APFloat::IEEEhalf(), getTargetRoundingMode(Ty->getContext()),
              &Loses);
    return ConstantFP::get(Ty->getContext(), H);
  }
  if (Ty->isFloatTy())
    return ConstantFP::get(Ty->getContext(), APFloat(static_cast<float>(V)));
  return ConstantFP::get(Ty->getContext(), APFloat(V));
}

static Constant *foldScalarCast(unsigned Opcode, Constant *C, Type *DestTy) {
  LLVMContext &Ctx = DestTy->getContext();
  RoundingMode RM = getTargetRoundingMode(Ctx);
  switch (Opcode) {
  case Instruction::FPTrunc:
  case Instruction::FPExt: {
    auto *FP = dyn_cast<ConstantFP>(C);
    if (!FP || !DestTy->isFloatingPointTy())
      return nullptr;
    GpuFloat V(FP->getValueAPF(), &Ctx);
    bool Loses = false;
    if (V.convert(DestTy->getFltSemantics(), RM, &Loses, /*Bypass=*/false,
                  /*Flush=*/true) == APFloat::opInvalidOp)
      return nullptr;
    return ConstantFP::get(Ctx, V.value());
  }
  case Instruction::FPToSI:
  case Instruction::FPToUI: {
    auto *FP = dyn_cast<ConstantFP>(C);
    if (!FP || !DestTy->isIntegerTy())
      return nullptr;
    APSInt Result(DestTy->getIntegerBitWidth(),
                  /*isUnsigned=*/Opcode == Instruction::FPToUI);
    bool Exact = false;
    GpuFloat V(FP->getValueAPF(), &Ctx);
    // Outside the GPU rules an invalid conversion is LLVM's poison: leave it.
    if (V.convertToInteger(Result, RoundingMode::TowardZero, &Exact) &
        APFloat::opInvalidOp)
      return nullptr;
    return ConstantInt::get(Ctx, Result);
  }
  case Instruction::SIToFP:
  case Instruction::UIToFP: {
    auto *CI = dyn_cast<ConstantInt>(C);
    if (!CI || !DestTy->isFloatingPointTy())
      return nullptr;
    GpuFloat V(APFloat::getZero(DestTy->getFltSemantics()), &Ctx);
    if (V.convertFromAPInt(CI->getValue(), Opcode == Instruction::SIToFP, RM) ==
        APFloat::opInvalidOp)
      return nullptr;
    return ConstantFP::get(Ctx, V.value());
  }
  default:
    return nullptr;
  }
}

Constant *ConstantFoldCastWithGPURules(unsigned Opcode, Constant *C,
                                       Type *DestTy) {
  auto *VT = dyn_cast<FixedVectorType>(DestTy);
  if (!VT)
    return foldScalarCast(Opcode, C, DestTy);
  SmallVector<Constant *, 8> Lanes;
  for (unsigned I = 0, E = VT->getNumElements(); I != E; ++I) {
    Constant *Element = C->getAggregateElement(I);
    Constant *Lane = Element
                         ? foldScalarCast(Opcode, Element, VT->getElementType())
                         : nullptr;
    if (!Lane)
      return nullptr;
    Lanes.push_back(Lane);
  }
  return ConstantVector::get(Lanes);
}

namespace {

Constant *foldScalarArithmetic(unsigned Opcode, Constant *L, Constant *R) {
  auto *A = dyn_cast<ConstantFP>(L);
  auto *B = dyn_cast<ConstantFP>(R);
  if (!A || !B || A->getType() != B->getType())
    return nullptr;
  LLVMContext &Ctx = A->getContext();
  GpuFloat V(A->getValueAPF(), &Ctx);
  const APFloat &Other = B->getValueAPF();
  RoundingMode RM = getTargetRoundingMode(Ctx);
  switch (Opcode) {
  case Instruction::FAdd:
    V.add(Other, RM);
    break;
  case Instruction::FSub:
    V.subtract(Other, RM);
    break;
  case Instruction::FMul:
    V.multiply(Other, RM);
    break;
  case Instruction::FDiv:
    V.divide(Other, RM);
    break;
  default:
    return nullptr;
  }
  return ConstantFP::get(Ctx, V.value());
}

} // namespace

bool isGPURoundedArithmetic(unsigned Opcode, Type *Ty) {
  if (Opcode != Instruction::FAdd && Opcode != Instruction::FSub &&
      Opcode != Instruction::FMul && Opcode != Instruction::FDiv)
    return false;
  if (Ty->isVectorTy() && !isa<FixedVectorType>(Ty))
    return false;
  Type *Elt = Ty->getScalarType();
  return Elt->isFloatTy() || Elt->isHalfTy();
}

Constant *ConstantFoldArithmeticWithGPURules(unsigned Opcode, Constant *L,
                                             Constant *R) {
  if (!isGPURoundedArithmetic(Opcode, L->getType()))
    return nullptr;
  auto *VT = dyn_cast<FixedVectorType>(L->getType());
  if (!VT)
    return foldScalarArithmetic(Opcode, L, R);
  SmallVector<Constant *, 8> Lanes;
  for (unsigned I = 0, E = VT->getNumElements(); I != E; ++I) {
    Constant *A = L->getAggregateElement(I), *B = R->getAggregateElement(I);
    Constant *Lane = A && B ? foldScalarArithmetic(Opcode, A, B) : nullptr;
    if (!Lane)
      return nullptr;
    Lanes.push_back(Lane);
  }
  return ConstantVector::get(Lanes);
}

namespace {

constexpr StringLiteral HiddenPrefix = "vgpu.exact.";

struct HiddenOp {
  unsigned Opcode;
  const char *Name;
} const HiddenOps[] = {{Instruction::FAdd, "fadd"},
                       {Instruction::FSub, "fsub"},
                       {Instruction::FMul, "fmul"},
                       {Instruction::FDiv, "fdiv"}};

} // namespace

std::string getHiddenArithmeticName(unsigned Opcode, Type *Ty) {
  std::string S = HiddenPrefix.str();
  for (const HiddenOp &H : HiddenOps)
    if (H.Opcode == Opcode)
      S += H.Name;
  S += ".";
  if (auto *VT = dyn_cast<FixedVectorType>(Ty))
    S += "v" + std::to_string(VT->getNumElements());
  return S + (Ty->getScalarType()->isHalfTy() ? "f16" : "f32");
}

unsigned getHiddenArithmeticOpcode(const Function &F) {
  if (!F.isDeclaration() || !F.getName().starts_with(HiddenPrefix))
    return 0;
  StringRef Op =
      F.getName().drop_front(HiddenPrefix.size()).split('.').first;
  for (const HiddenOp &H : HiddenOps)
    if (Op == H.Name)
      return H.Opcode;
  return 0;
}

unsigned getHiddenArithmeticOpcode(const Value *V) {
  const auto *CB = dyn_cast<CallBase>(V);
  const Function *F = CB ? CB->getCalledFunction() : nullptr;
  return F && CB->arg_size() == 2 ? getHiddenArithmeticOpcode(*F) : 0;
}

bool roundsArithmeticTowardZero(LLVMContext &Ctx) {
  const VGPUTriple &T = getTargetTriple(Ctx);
  return T.isGPUTarget() && getFlushDenormals(Ctx) &&
         !useTargetIndependentMath() &&
         getTargetRoundingMode(Ctx) == RoundingMode::TowardZero;
}

void syncContextTriple(const Module &M) {
  LLVMContext &Ctx = M.getContext();
  if (getTargetTriple(Ctx).empty() && !M.getTargetTriple().empty())
    setTargetTriple(Ctx, M.getTargetTriple());
}

StringRef getFPTruncMarkName() { return contract::FPTruncMark; }

} // namespace vgpu
