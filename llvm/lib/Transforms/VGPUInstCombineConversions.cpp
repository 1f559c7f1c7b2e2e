//===- VGPUInstCombineConversions.cpp - Float conversion and pointer casts -===//
//
// A float-to-integer conversion of a value clamped by llvm.vgpu.min and
// llvm.vgpu.max to the integer range becomes one saturating vendor
// conversion. On the GPU the number canonicaliser has already turned
// fptoui / fptosi into llvm.fpto[su]i.sat at the GPU width (32 bits for a
// float, 16 for a half) followed by an extension or truncation to the IR's
// width; the rules match that form too and keep what it computes.
//
// Beside them: Mk1's float extension of a float truncation, the byte view
// of a word loaded through an integer-made pointer, and a pair of
// address-space casts through the generic space.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUInstCombine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUConstantFolding.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <optional>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

constexpr unsigned GenericAddressSpace = 4;

unsigned width(Type *Ty) { return Ty->getScalarSizeInBits(); }

CallInst *intrinsicCall(Value *V) {
  auto *CI = dyn_cast<CallInst>(V);
  return CI && getCalleeIntrinsicID(CI) ? CI : nullptr;
}

// The width at which the GPU converts a float of type Ty to an integer.
unsigned gpuConversionWidth(Type *Ty) {
  Type *E = Ty->getScalarType();
  return E->isFloatTy() ? 32 : E->isHalfTy() ? 16 : 0;
}

// A float-to-integer conversion: fptoui / fptosi, or the canonical form.
struct Conversion {
  Value *Src = nullptr;
  bool Signed = false;
  // llvm.fpto[su]i.sat: out-of-range values saturate at the GPU width.
  bool Saturating = false;
  // The canonical form cut below the GPU width by a truncation.
  bool Cut = false;
};

std::optional<Conversion> saturatingConversion(Value *V) {
  CallInst *CI = intrinsicCall(V);
  if (!CI || CI->arg_size() != 1)
    return std::nullopt;
  unsigned ID = getCalleeIntrinsicID(CI);
  if (ID != llvm::Intrinsic::fptoui_sat && ID != llvm::Intrinsic::fptosi_sat)
    return std::nullopt;
  Value *Src = CI->getArgOperand(0);
  unsigned W = gpuConversionWidth(Src->getType());
  if (!W || width(CI->getType()) != W)
    return std::nullopt;
  return Conversion{Src, ID == llvm::Intrinsic::fptosi_sat, true, false};
}

std::optional<Conversion> conversionOf(Value *V) {
  auto *C = dyn_cast<CastInst>(V);
  if (!C)
    return saturatingConversion(V);
  switch (C->getOpcode()) {
  case Instruction::FPToUI:
  case Instruction::FPToSI:
    return Conversion{C->getOperand(0),
                      C->getOpcode() == Instruction::FPToSI, false, false};
  case Instruction::ZExt:
  case Instruction::SExt:
  case Instruction::Trunc: {
    std::optional<Conversion> S = saturatingConversion(C->getOperand(0));
    if (!S)
      return std::nullopt;
    // The canonicaliser extends by the conversion's own signedness.
    if ((C->getOpcode() == Instruction::ZExt && S->Signed) ||
        (C->getOpcode() == Instruction::SExt && !S->Signed))
      return std::nullopt;
    S->Cut = C->getOpcode() == Instruction::Trunc;
    return S;
  }
  default:
    return std::nullopt;
  }
}

// Whether V is the constant Bound (a scalar or a splat): Bound converted to
// V's format in the context's rounding mode, compared bit for bit. With
// Exact, a bound the format does not hold exactly never matches.
bool isBound(Value *V, double Bound, bool Exact) {
  auto *C = dyn_cast<ConstantFP>(V);
  if (!C)
    if (auto *K = dyn_cast<Constant>(V); K && K->getType()->isVectorTy())
      C = dyn_cast_or_null<ConstantFP>(K->getSplatValue());
  if (!C)
    return false;
  LLVMContext &Ctx = C->getContext();
  GpuFloat G(APFloat(Bound), &Ctx);
  bool Loses = false;
  G.convert(C->getValueAPF().getSemantics(), getTargetRoundingMode(Ctx),
            &Loses);
  if (Exact && Loses)
    return false;
  return G.value().bitwiseIsEqual(C->getValueAPF());
}

// X when V clamps X to [Lo, Hi]: min(max(X, Lo), Hi) or max(min(X, Hi), Lo),
// each bound the calls' second argument.
Value *clampedValue(Value *V, double Lo, double Hi, bool Exact) {
  CallInst *O = intrinsicCall(V);
  if (!O || O->arg_size() != 2)
    return nullptr;
  CallInst *I = intrinsicCall(O->getArgOperand(0));
  if (!I || I->arg_size() != 2)
    return nullptr;
  unsigned OID = getCalleeIntrinsicID(O), IID = getCalleeIntrinsicID(I);
  Value *OB = O->getArgOperand(1), *IB = I->getArgOperand(1);
  bool Form1 = OID == VI::vgpu_min && IID == VI::vgpu_max &&
               isBound(OB, Hi, Exact) && isBound(IB, Lo, Exact);
  bool Form2 = !Form1 && IID == VI::vgpu_min && OID == VI::vgpu_max &&
               isBound(IB, Hi, Exact) && isBound(OB, Lo, Exact);
  return Form1 || Form2 ? I->getArgOperand(0) : nullptr;
}

struct ClampRule {
  bool Signed;
  double Lo, Hi;
  unsigned ResultWidth;
  unsigned From32, From16; // vendor conversions by source width
};

// Conversions cut to 16 bits by a truncation: the bounds are the 16-bit
// limits, which the clamp reaches.
constexpr ClampRule TruncatingRules[] = {
    {false, 0.0, 65535.0, 16, VI::vorx_f322u16, 0},
    {true, -32768.0, 32767.0, 16, VI::vorx_f322s16, VI::vorx_f162s16},
};

// Direct conversions: the upper bounds lie one past the range, a value the
// plain conversion leaves undefined.
constexpr ClampRule DirectRules[] = {
    {false, 0.0, 4294967296.0, 32, VI::vorx_f322u32, VI::vorx_f162u32},
    {false, 0.0, 65536.0, 16, VI::vorx_f322u16, VI::vorx_f162u16},
    {true, -2147483648.0, 2147483648.0, 32, VI::vorx_f322s32, VI::vorx_f162s32},
    {true, -32768.0, 32768.0, 16, VI::vorx_f322s16, VI::vorx_f162s16},
};

} // namespace

bool InstCombiner::replaceClampedConversion(Instruction &I, Value *Src,
                                            bool Signed, bool Saturating,
                                            bool Truncating) {
  ArrayRef<ClampRule> Rules =
      Truncating ? ArrayRef<ClampRule>(TruncatingRules) : DirectRules;
  for (const ClampRule &R : Rules) {
    if (R.Signed != Signed || width(I.getType()) != R.ResultWidth)
      continue;
    // A plain conversion needs bounds its source holds exactly: a half
    // 32767.0 is 32768.0, which wraps when truncated, and a half clamped to
    // +-2^31 is not clamped at all, while the vendor conversion of a half
    // saturates at 16 bits. The canonical form saturates as the vendor
    // conversion does.
    Value *X = clampedValue(Src, R.Lo, R.Hi, !Saturating);
    if (!X)
      continue;
    unsigned ID = 0;
    switch (width(X->getType())) {
    case 32:
      ID = R.From32;
      break;
    case 16:
      ID = R.From16;
      break;
    default:
      break;
    }
    if (!ID)
      continue;
    Function *F = VI::getDeclaration(
        *I.getModule(), ID,
        {VI::OverloadType(I.getType()), VI::OverloadType(X->getType())});
    IRBuilder<> &B = *Builder;
    replace(I, B.CreateCall(F, {X, B.getTrue(), B.getInt8(0)}));
    return true;
  }
  return false;
}

bool InstCombiner::visitFPToUI(Instruction &I) {
  std::optional<Conversion> C = conversionOf(&I);
  if (!C || C->Signed || C->Cut || !isa<CallInst>(C->Src))
    return false;
  return replaceClampedConversion(I, C->Src, C->Signed, C->Saturating,
                                  /*Truncating=*/false);
}

bool InstCombiner::visitFPToSI(Instruction &I) {
  std::optional<Conversion> C = conversionOf(&I);
  if (!C || !C->Signed || C->Cut || !isa<CallInst>(C->Src))
    return false;
  return replaceClampedConversion(I, C->Src, C->Signed, C->Saturating,
                                  /*Truncating=*/false);
}

bool InstCombiner::visitConversionCall(CallInst &CI, unsigned ID) {
  if (ID == llvm::Intrinsic::fptoui_sat)
    return visitFPToUI(CI);
  if (ID == llvm::Intrinsic::fptosi_sat)
    return visitFPToSI(CI);
  return false;
}

bool InstCombiner::truncateClampedConversion(TruncInst &TI) {
  if (std::optional<Conversion> C = conversionOf(TI.getOperand(0)))
    if (replaceClampedConversion(TI, C->Src, C->Signed, C->Saturating,
                                 /*Truncating=*/true))
      return true;
  // Canonical fpto[su]i.sat (vendor int-to-float (ext Y)) cut back to Y's
  // type: Y, when Y's width is below the float's precision (the float
  // holds every Y exactly in any rounding mode). A signed Y read back as
  // unsigned would saturate its negative values: not folded.
  std::optional<Conversion> C = conversionOf(&TI);
  if (!C || !C->Cut)
    return false;
  CallInst *ToFP = intrinsicCall(C->Src);
  if (!ToFP || ToFP->arg_size() != 3)
    return false;
  bool IntSigned;
  switch (getCalleeIntrinsicID(ToFP)) {
  case VI::vorx_s322f32:
  case VI::vorx_s322f16:
    IntSigned = true;
    break;
  case VI::vorx_u322f32:
  case VI::vorx_u322f16:
    IntSigned = false;
    break;
  default:
    return false;
  }
  if (IntSigned && !C->Signed)
    return false;
  auto *Ext = dyn_cast<CastInst>(ToFP->getArgOperand(0));
  if (!Ext || Ext->getOpcode() != (IntSigned ? Instruction::SExt
                                             : Instruction::ZExt))
    return false;
  Value *Y = Ext->getOperand(0);
  const fltSemantics &Sem = ToFP->getType()->getScalarType()->getFltSemantics();
  if (Y->getType() != TI.getType() ||
      width(Y->getType()) >= APFloat::semanticsPrecision(Sem))
    return false;
  replace(TI, Y);
  return true;
}

bool InstCombiner::visitFPExt(FPExtInst &CI) {
  const VGPUTriple &T = getTargetTriple(CI.getContext());
  if (!T.isGPUTarget() || T.getChipGeneration() != 3)
    return false;
  // Shader kind 7 (element 1 of the shader-identity global) keeps its
  // extensions.
  Module &M = *CI.getModule();
  if (GlobalVariable *GV =
          M.getGlobalVariable(contract::ShaderLang, /*AllowInternal=*/true))
    if (auto *D =
            dyn_cast_or_null<ConstantDataVector>(GV->getInitializer()))
      if (D->getNumElements() > 1 && D->getElementType()->isIntegerTy() &&
          D->getElementAsInteger(1) == 7)
        return false;
  Value *Op = CI.getOperand(0);
  Value *X = nullptr;
  if (auto *FT = dyn_cast<FPTruncInst>(Op)) {
    if (FT->hasOneUse())
      X = FT->getOperand(0);
  } else if (CallInst *Call = intrinsicCall(Op)) {
    // The canonical float-to-half truncation.
    if (getCalleeIntrinsicID(Call) == VI::vorx_f322f16 &&
        Call->getMetadata(getFPTruncMarkName()) && Call->hasOneUse() &&
        Call->arg_size() == 3)
      X = Call->getArgOperand(0);
  }
  if (!X || X->getType() != CI.getType())
    return false;
  replace(CI, X);
  return true;
}

bool InstCombiner::visitBitCast(BitCastInst &CI) {
  auto *VT = dyn_cast<FixedVectorType>(CI.getType());
  if (!CI.getSrcTy()->isIntegerTy(32) || !VT || VT->getNumElements() != 4 ||
      !VT->getElementType()->isIntegerTy(8))
    return false;
  auto *LI = dyn_cast<LoadInst>(CI.getOperand(0));
  if (!LI || !LI->isSimple() || !isa<IntToPtrInst>(LI->getPointerOperand()))
    return false;
  replace(CI, Builder->CreateAlignedLoad(VT, LI->getPointerOperand(),
                                         LI->getAlign()));
  return true;
}

bool InstCombiner::visitAddrSpaceCast(AddrSpaceCastInst &CI) {
  // Vectors of pointers are left alone.
  if (!IsGPU || CI.getType()->isVectorTy())
    return false;
  auto *Q = dyn_cast<AddrSpaceCastInst>(CI.getOperand(0));
  if (!Q || Q->getDestAddressSpace() != GenericAddressSpace)
    return false;
  // Out of the generic space into another space than the pointer came
  // from: no object of that space. Back into its own space, the pair is
  // LLVM's fold (pointers are opaque, so the types are the same).
  if (Q->getSrcAddressSpace() == CI.getDestAddressSpace())
    return false;
  replace(CI, ConstantPointerNull::get(cast<PointerType>(CI.getType())));
  return true;
}

} // namespace vgpu
