//===- LLVMIRGenDerivatives.cpp - Derivatives and texture gather ----------===//
//
// Derivatives are taken at 32 bits in groups of two or three components per
// intrinsic call, corrected for a rotated or flipped surface through the
// driver constant the caller passes. Gathers pass a shape word; four
// independent offsets become four gathers, and integer gathers from formats
// the hardware gathers normalised are corrected by selects on the
// texture's format information.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/TextureTables.h"

#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
using namespace vglc::texture;
namespace VI = vgpu::Intrinsic;

namespace {
constexpr unsigned SlotFCreateMap2F32 = 130;
constexpr unsigned SlotFCreateMap3F32 = 132;
constexpr unsigned SlotICreateMap2I32 = 124;
constexpr unsigned SlotICreateMap3I32 = 126;
constexpr unsigned SlotFCreateMap5_16 = 151;
// Operator codes, compared with OperatorCode. They are a separate numbering from the slots above,
// so the 151 shared with SlotFCreateMap5_16 is no clash.
constexpr unsigned OpDFdx = 151;
constexpr unsigned OpDFdy = 152;

// Recognises the helpers by name prefix; a null function is not one. While simulateVRS is set,
// emitDerivative leaves out the vertical flip inside them.
bool isVrsSupportFunction(const Function *F) {
  if (!F)
    return false;
  StringRef N = F->getName();
  return N.starts_with("reorder_output_") || N.starts_with("get_vrs_shape") ||
         N.starts_with("calc_new_ij");
}
} // namespace

// Widens the components to 32 bits, differentiates them in groups, applies the surface correction
// and narrows the result again. Correction may be null, which means no correction; on family 0 it
// is read as a four-component matrix, elsewhere its first component is the flip factor.
IROperand *LLVMIRGen::emitDerivative(IROperand *Op, IROperand *Correction,
                                     unsigned OperatorCode, bool Fine) {
  if (!Op || (OperatorCode != OpDFdx && OperatorCode != OpDFdy))
    VGPU_UNREACHABLE("");
  unsigned Family = unsigned(context->getFamily());
  vglc::ShaderOptions Options = compiler->options();

  // 1. Components.
  SmallVector<Value *, 4> C, M;
  readComponents(Op, C);
  if (Correction)
    readComponents(Correction, M);
  // Decides how Correction is read. With rotation, M[0] to M[3] are all used below, so fewer than
  // four components is a fatal error.
  bool Rotation = Correction && Family == 0;
  if (Rotation && M.size() < 4)
    VGPU_UNREACHABLE("rotation without its matrix");

  // 2. At 32 bits.
  bool Sixteen = Op->getPrecisionMode() == 3;
  bool Integer = Op->flags & (OperandSigned | OperandUnsigned);
  Type *T32 = Integer ? (Type *)i32Ty : floatTy;
  for (Value *&V : C)
    V = convertWidth(V, T32);

  // 3. The intrinsics.
  bool PerPixel = Fine || Options.usePerPixelDerivative() || simulateVRS;
  // One choice for both axes, so a rotation never mixes per-pixel and ordinary derivatives.
  unsigned XId = PerPixel ? VI::vgpu_dsxpp : VI::vgpu_dsx;
  unsigned YId = PerPixel ? VI::vgpu_dsypp : VI::vgpu_dsy;
  unsigned Primary = OperatorCode == OpDFdx ? XId : YId;

  // 4. Groups.
  SmallVector<SmallVector<unsigned, 3>, 2> Groups;
  switch (C.size()) {
  case 1:
    Groups.push_back({0});
    break;
  case 2:
    Groups.push_back({0, 1});
    break;
  case 3:
    // Family 0 gets no group of three: the third component is passed twice to fill a pair. Other
    // families take all three in one call.
    if (Family == 0)
      Groups = {{0, 1}, {2, 2}};
    else
      Groups.push_back({0, 1, 2});
    break;
  case 4:
    Groups = {{0, 1}, {2, 3}};
    break;
  default:
    VGPU_UNREACHABLE("");
  }
  // Derivative of every component along Id.
  auto Differentiate = [&](unsigned Id) {
    // Null marks a component without a result yet; the extraction loop below relies on it.
    SmallVector<Value *, 4> Out(C.size(), nullptr);
    for (const auto &G : Groups) {
      Value *Arg;
      // A lone component is passed as a scalar, so it needs neither a vector built before the call
      // nor an extract after it.
      if (G.size() == 1) {
        Arg = C[G[0]];
      } else {
        SmallVector<Value *, 3> Parts;
        for (unsigned I : G)
          Parts.push_back(C[I]);
        // The slot has to match both the group's width and its element type, as the vector type
        // requested below is built from the same two.
        unsigned Slot = G.size() == 2
                            ? (Integer ? SlotICreateMap2I32 : SlotFCreateMap2F32)
                            : (Integer ? SlotICreateMap3I32 : SlotFCreateMap3F32);
        SmallVector<Type *, 3> Tys(G.size(), T32);
        Function *Map = cast<Function>(intrinsicCache->getWithArgs(
            FixedVectorType::get(T32, G.size()), Tys.data(), unsigned(G.size()),
            Slot));
        Arg = createCallInst(Map, Parts, "", SafeMathNone);
      }
      Function *D = VI::getDeclaration(*module, Id, {Arg->getType()});
      Value *R = createCallInst(D, {Arg}, "", SafeMathNone);
      if (G.size() == 1) {
        Out[G[0]] = R;
        continue;
      }
      // The first result for a component wins. For group {2, 2}, K = 0 fills Out[2] and K = 1 is
      // skipped, so the duplicate adds no extract.
      for (unsigned K = 0; K < G.size(); ++K)
        if (!Out[G[K]])
          Out[G[K]] = createExtractElement(R, K, 0);
    }
    return Out;
  };

  SmallVector<Value *, 4> R;
  // Each output mixes both screen axes, so X and Y derivatives are both needed whichever operator
  // was asked for.
  if (Rotation) {
    // 5. Both derivatives, combined by the rotation matrix.
    SmallVector<Value *, 4> DX = Differentiate(XId), DY = Differentiate(YId);
    for (unsigned I = 0; I < C.size(); ++I) {
      if (!DX[I] || !DY[I])
        VGPU_UNREACHABLE("rotation without its second derivative");
      Value *V;
      // dFdx is M[0]*DX + M[1]*DY and dFdy is -(M[2]*DY) - (M[3]*DX). With M = {1, 0, -1, 0} these
      // give DX and DY unchanged; with {0, 1, 0, -1} the axes swap, giving DY and DX.
      if (OperatorCode == OpDFdx) {
        Value *A = createBinaryOp(Instruction::FMul, M[0], DX[I]);
        Value *B = createBinaryOp(Instruction::FMul, M[1], DY[I]);
        V = createBinaryOp(Instruction::FAdd, A, B);
      } else {
        // CreateFNeg only builds the instruction, so it has to be inserted by hand before the
        // addition uses it.
        auto Negated = [&](Value *X) {
          auto *N = UnaryOperator::CreateFNeg(X);
          insertInstruction(N, nullptr, SafeMathNone);
          return N;
        };
        Value *A = Negated(createBinaryOp(Instruction::FMul, M[2], DY[I]));
        Value *B = Negated(createBinaryOp(Instruction::FMul, M[3], DX[I]));
        V = createBinaryOp(Instruction::FAdd, A, B);
      }
      R.push_back(V);
    }
  } else {
    R = Differentiate(Primary);
    // 6. Vertical flip.
    vgpu::VGPUTargetFeatures &Features = context->getTargetFeatures();
    // hasTable is tested first, so the feature flag is read only when there is a table. If this
    // holds, the multiplication by the flip factor below is left out.
    bool RotationInTP = Features.hasTable() &&
                        Features.hasFlag0(vgpu::SupportRotationModeInTP) &&
                        !(generationFlags & GenRotationBit25);
    bool InVrsSupport = simulateVRS && isVrsSupportFunction(currentFunction);
    // The flip concerns the Y derivative alone. It also needs a Correction and an API type other
    // than 1, and is left out in the VRS helpers and when RotationInTP holds.
    if (OperatorCode == OpDFdy && Correction && Options.apiType() != 1 &&
        !InVrsSupport && !RotationInTP) {
      Value *Factor = M[0];
      if (!Factor->getType()->isFloatingPointTy())
        VGPU_UNREACHABLE("flip factor of a non-floating-point type");
      // The factor may be narrower than the 32-bit derivatives it multiplies. With a factor of -1,
      // a derivative of 0.25 becomes -0.25.
      Factor = convertWidth(Factor, floatTy);
      for (Value *&V : R)
        V = createBinaryOp(Instruction::FMul, V, Factor);
    }
  }

  // 7. Back to 16 bits.
  auto Info = makeInfo();
  // Narrowing comes last, so the grouping and correction above work at 32 bits even for a 16-bit
  // operand.
  for (unsigned I = 0; I < R.size(); ++I) {
    Value *V = R[I];
    if (Sixteen)
      V = createCast(Integer ? Instruction::Trunc : Instruction::FPTrunc, V,
                     Integer ? (Type *)i16Ty : halfTy);
    Info->setComponent(I, V);
  }
  Info->componentCount = int32_t(R.size());
  return createOperandWithFlags(std::move(Info), Sixteen, Integer,
                                Op->flags & OperandUnsigned);
}

// Both derivatives get the same operand, correction and Fine setting. Each then passes through
// unary builtin 83 before operator 29 joins them.
IROperand *LLVMIRGen::emitFwidth(IROperand *Op, IROperand *Correction,
                                 bool Fine) {
  IROperand *X = emitDerivative(Op, Correction, OpDFdx, Fine);
  IROperand *Y = emitDerivative(Op, Correction, OpDFdy, Fine);
  IROperand *AbsX = emitUnaryMathBuiltin(X, 83);
  IROperand *AbsY = emitUnaryMathBuiltin(Y, 83);
  return emitBinaryArithmetic(AbsX, AbsY, 29, false);
}

// Reads elements 0 and 1 of the texture's information. Either output pointer may be null, and then
// no extract is emitted for it.
void LLVMIRGen::queryTextureInfo(Value *Handle, Value *Shape, Value **First,
                                 Value **Second) {
  if (!Handle || !Shape)
    VGPU_UNREACHABLE("");
  // The intrinsic is declared for an i16 handle, so any other type is truncated first.
  if (Handle->getType() != i16Ty)
    Handle = createCast(Instruction::Trunc, Handle, i16Ty);
  Function *GetInfo = VI::getDeclaration(*module, VI::vgpu_getinfo, {i16Ty});
  Value *R = createCallInst(GetInfo, {Handle, Shape}, "", SafeMathNone);
  if (First)
    *First = createExtractElement(R, 0, 0);
  if (Second)
    *Second = createExtractElement(R, 1, 0);
}

// Fills Result with four components, from one gather or from one gather per offset. Extra must
// hold at least two descriptors, since both are operands of each call.
void LLVMIRGen::emitGather4(Type *ResultTy, Value *Component, Value *Handles,
                            Value *Coordinates, ArrayRef<Value *> Offsets,
                            Value *Shape, ArrayRef<Value *> Extra,
                            IRValueInfo &Result) {
  if (Offsets.empty() || Extra.size() < 2)
    VGPU_UNREACHABLE("gather without offsets or descriptors");
  // The overload is taken from Offsets[0], so all offsets must share its type.
  Function *Gather = VI::getDeclaration(
      *module, VI::vgpu_gather4,
      {ResultTy, Handles->getType(), Coordinates->getType(),
       Offsets[0]->getType()});
  if (Offsets.size() == 1) {
    CallInst *Call = createCallInst(Gather,
                                    {Component, Handles, Coordinates,
                                     Offsets[0], Shape, Extra[0], Extra[1]},
                                    "", SafeMathNone);
    for (unsigned I = 0; I < 4; ++I)
      Result.setComponent(I, createExtractElement(Call, I, 0));
    // Only a single gather yields a vector equal to the whole result; separate gathers leave no
    // such vector to cache.
    Result.cachedVector = Call;
  } else {
    for (unsigned I = 0; I < Offsets.size() && I < 4; ++I) {
      CallInst *Call = createCallInst(Gather,
                                      {Component, Handles, Coordinates,
                                       Offsets[I], Shape, Extra[0], Extra[1]},
                                      "", SafeMathNone);
      Result.setComponent(I, createExtractElement(Call, 3, 0));
    }
  }
  Result.componentCount = 4;
}

// Third has two roles: the depth reference when FlagDepthCompare is set, otherwise the optional
// component selector. Shape collects its bits step by step and must be complete before ShapeVector
// turns it into a constant for the gathers.
IROperand *LLVMIRGen::emitTextureGather(IROperand *Sampler,
                                        IROperand *Coordinates,
                                        IROperand *Third, IROperand *Offsets,
                                        uint32_t Flags,
                                        bool DisableArrayRounding) {
  if (!Sampler || !Coordinates)
    VGPU_UNREACHABLE("");
  bool ShadowGather = Flags & FlagDepthCompare;
  bool IntResult = Flags & (FlagResultInteger | FlagResultUnsigned);
  bool Result16 = Flags & FlagResult16;

  // 1. Coordinates.
  shaderFlags |= ShaderFlagImageInfo;
  SmallVector<Value *, 5> Cs;
  readComponents(Coordinates, Cs);
  if ((Flags & FlagWidenCoordinates) &&
      Cs[0]->getType()->getScalarSizeInBits() == 16)
    for (Value *&V : Cs)
      V = convertWidth(V, i32Ty);
  // Taken after the optional widening, because the offsets and the depth reference are converted
  // to match the final coordinate width.
  Type *ET = Cs[0]->getType();
  Type *OffsetET = ET->getScalarSizeInBits() == 16 ? i16Ty : i32Ty;

  // 2. Shape.
  SamplerShape SS = getOperandSamplerShape(Sampler);
  uint32_t TypeCode = Sampler->symbol ? Sampler->symbol->type.typeCode : 0;
  bool IsArray = SS.array;
  uint32_t CoordCount = SS.coordinates;
  uint32_t Shape = SS.kind;
  if (ShadowGather)
    Shape |= ShapeShadowGather;
  if (IsArray)
    Shape |= ShapeArray;
  if (isShadowSamplerCode(TypeCode))
    Shape |= ShapeShadowSampler;

  // 3. Layer rounding.
  roundArrayLayer(Cs, SS, DisableArrayRounding);

  // 4. Offsets.
  SmallVector<Value *, 4> OffsetValues;
  auto ConvertOffset = [&](Value *V) { return convertWidth(V, OffsetET); };
  auto OffsetVector = [&](SmallVectorImpl<Value *> &Parts) {
    for (Value *&V : Parts)
      V = ConvertOffset(V);
    return buildValueVector(Parts);
  };
  // The intrinsic takes an offset operand in any case, so undef fills it, and ShapeOffset stays
  // clear.
  if (!Offsets) {
    OffsetValues.push_back(UndefValue::get(OffsetET));
  } else if (Flags & FlagGatherOffsets) {
    Shape |= ShapeOffset;
    Value *Array = getResourceVariable(Offsets);
    auto *ArrTy = dyn_cast_or_null<ArrayType>(Offsets->info->storageType);
    if (!Array || !ArrTy || !ArrTy->getElementType()->isVectorTy())
      VGPU_UNREACHABLE("gather offsets that are not an array of vectors");
    // Four offsets are read, one for each result component. An array in memory is loaded element
    // by element; one held as a value is taken apart with extractvalue.
    for (unsigned I = 0; I < 4; ++I) {
      Value *Element = Array;
      if (Array->getType()->isPointerTy()) {
        Value *Ptr = createElementPointerAt(ArrTy, Array, I);
        Element = createLoad(ArrTy->getElementType(), Ptr);
        if (!Element)
          VGPU_UNREACHABLE("gather offset that cannot be loaded");
      } else {
        Element = createExtractValue(Array, {I});
      }
      OffsetValues.push_back(ConvertOffset(Element));
    }
  } else {
    // One offset for the whole gather: its components are joined in one vector, so emitGather4
    // makes a single call.
    Shape |= ShapeOffset;
    SmallVector<Value *, 4> Parts;
    readComponents(Offsets, Parts);
    OffsetValues.push_back(OffsetVector(Parts));
  }

  // 5. Component.
  Value *Component = zeroI32;
  // In a shadow gather Third is the reference, so the component stays 0.
  if (Third && !ShadowGather) {
    SmallVector<Value *, 4> V;
    readComponents(Third, V);
    Component = convertWidth(V[0], i32Ty);
  }

  Type *ResultElem = IntResult ? (Result16 ? (Type *)i16Ty : i32Ty)
                               : (Result16 ? halfTy : floatTy);
  Type *ResultTy = FixedVectorType::get(ResultElem, 4);
  auto Wrap = [&](IRValueInfoPtr Info) {
    Info->componentCount = 4;
    return createOperandWithFlags(std::move(Info), Result16,
                                  Flags & FlagResultInteger,
                                  Flags & FlagResultUnsigned);
  };

  // 6. The reference.
  Value *CoordVector = nullptr;
  if (ShadowGather) {
    if (!Third)
      VGPU_UNREACHABLE("shadow gather without a reference");
    SmallVector<Value *, 4> V;
    readComponents(Third, V);
    // The reference becomes an element of the coordinate vector, so it must have the coordinates'
    // type.
    Value *Ref = convertWidth(V[0], ET);
    // The reference goes between the coordinates and the array layer. With CoordCount 2, {x, y,
    // layer} becomes {x, y, ref, layer}; without a layer, {x, y} becomes {x, y, ref}.
    if (Cs.size() < 4) {
      if (IsArray && Cs.size() > CoordCount)
        Cs.insert(Cs.begin() + CoordCount, Ref);
      else
        Cs.push_back(Ref);
    } else {
      // Cube-array shadow gathers take five components on every family.
      Function *Map5 = getCachedIntrinsic(SlotFCreateMap5_16, ET->isHalfTy(),
                                          FixedVectorType::get(ET, 5),
                                          {ET, ET, ET, ET, ET});
      CoordVector = createCallInst(Map5, {Cs[0], Cs[1], Cs[2], Cs[3], Ref}, "",
                                   SafeMathNone);
    }
  }

  // 7. Coordinates and result type.
  if (!CoordVector)
    CoordVector = buildValueVector(Cs);
  // The shape bit is set whenever correction is active, but only integer results go on to the
  // select-based path below.
  bool Correct = gatherCorrectionActive();
  if (Correct)
    Shape |= ShapeCorrection;
  // The shape word is the first of four i32; the other three are zero.
  auto ShapeVector = [&](uint32_t Word) {
    uint32_t W[4] = {Word, 0, 0, 0};
    return ConstantDataVector::get(*llvmContext, W);
  };

  // 8. Handles and descriptors.
  Value *TextureHandle = nullptr, *SamplerHandle = nullptr, *Address = nullptr;
  Value *Handles = emitBindlessHandles(Sampler, SamplerHandle, TextureHandle,
                                       &Address, Correct && IntResult);
  SmallVector<Value *, 2> Extra;
  Value *Resource = getResourceVariable(Sampler);
  appendSubsampledDescriptors(Resource, Extra, Address);

  // 9. The plain gather.
  if (!(Correct && IntResult)) {
    auto Info = makeInfo();
    emitGather4(ResultTy, Component, Handles, CoordVector, OffsetValues,
                ShapeVector(Shape), Extra, *Info);
    return Wrap(std::move(Info));
  }

  // Corrected integer gathers.
  bool UnsignedResult = !(Flags & FlagResultInteger);
  Type *IntElem = Result16 ? (Type *)i16Ty : i32Ty;
  Value *Info0 = nullptr, *Info1 = nullptr;
  // The format is known only when the shader runs, so the candidate values are all computed and
  // selects on these two fields pick one.
  queryTextureInfo(emitResourceHandle(Resource, Address, 2), ShapeVector(Shape),
                   &Info0, &Info1);
  // The companion: a normalised gather scaled back to 8-bit integers.
  auto Companion = makeInfo();
  emitGather4(FixedVectorType::get(halfTy, 4), Component, Handles, CoordVector,
              OffsetValues, ShapeVector(Shape | ShapeCompanion), Extra,
              *Companion);
  Value *CompanionValue[4];
  for (unsigned I = 0; I < 4; ++I) {
    Value *C = Companion->getComponent(I);
    // Scales 0..1 to 0..255. FPToUI truncates, so 0.5 is added to round: 0.5 gives 127.5 + 0.5 =
    // 128, and 1.0 gives 255.5, which becomes 255. The byte is then extended by the result's
    // signedness, so 255 stays 255 or becomes -1.
    C = createBinaryOp(Instruction::FMul, C, getFPConstant(halfTy, 255.0));
    C = createBinaryOp(Instruction::FAdd, C, getFPConstant(halfTy, 0.5));
    C = createCast(Instruction::FPToUI, C, i8Ty);
    CompanionValue[I] = createCast(
        UnsignedResult ? Instruction::ZExt : Instruction::SExt, C, IntElem);
  }
  // The plain value, gathered at 32 bits.
  auto Plain = makeInfo();
  emitGather4(FixedVectorType::get(i32Ty, 4), Component, Handles, CoordVector,
              OffsetValues, ShapeVector(Shape), Extra, *Plain);
  Value *PlainValue[4];
  for (unsigned I = 0; I < 4; ++I) {
    PlainValue[I] = Plain->getComponent(I);
    if (Result16)
      PlainValue[I] = createCast(Instruction::Trunc, PlainValue[I], i16Ty);
  }
  auto Equals = [&](Value *Info, uint64_t K) {
    return createCompare(Instruction::ICmp, CmpInst::ICMP_EQ, Info,
                         ConstantInt::get(i16Ty, K));
  };
  auto Result = makeInfo();
  if (UnsignedResult) {
    // A third gather, of component 0 and without the correction bit, fetches packed words; the
    // read intrinsic below then takes the requested component out of each.
    auto Packed = makeInfo();
    emitGather4(FixedVectorType::get(i32Ty, 4), zeroI32, Handles, CoordVector,
                OffsetValues, ShapeVector(Shape & ~uint32_t(ShapeCorrection)),
                Extra, *Packed);
    Function *Read = VI::getDeclaration(*module, VI::vgpu_read_rgb10a2_comp,
                                        {IntElem});
    Value *Is10 = Equals(Info0, 10), *Is16 = Equals(Info0, 16);
    Value *Info1Is8 = Equals(Info1, 8);
    for (unsigned I = 0; I < 4; ++I) {
      Value *G = Packed->getComponent(I);
      Value *F = createCallInst(Read,
                                {G, Component, ConstantInt::getFalse(*llvmContext),
                                 Extra[0], Extra[1]},
                                "", SafeMathNone);
      Value *T = createCallInst(Read,
                                {G, Component, ConstantInt::getTrue(*llvmContext),
                                 Extra[0], Extra[1]},
                                "", SafeMathNone);
      // With Info0 equal to 10 the companion wins. With 16, the packed read is used, in its false
      // variant if Info1 is 8 and its true variant otherwise. Any other format keeps the plain
      // value.
      Value *Wide = createSelect(Is16, createSelect(Info1Is8, F, T),
                                 PlainValue[I]);
      Result->setComponent(I, createSelect(Is10, CompanionValue[I], Wide));
    }
  } else {
    // Signed results test other formats: 7 selects the companion, and 8 the low 16 bits
    // sign-extended. The second test is left out for 16-bit results, whose plain value is already
    // truncated to i16.
    Value *Is7 = Equals(Info0, 7);
    Value *Is8 = Result16 ? nullptr : Equals(Info0, 8);
    for (unsigned I = 0; I < 4; ++I) {
      Value *Other = PlainValue[I];
      if (!Result16) {
        // Rebuilds the sign from bit 15: 0x0000FFFF becomes -1, where the plain value would read
        // 65535.
        Value *P16 = createCast(Instruction::SExt,
                                createCast(Instruction::Trunc, Other, i16Ty),
                                i32Ty);
        Other = createSelect(Is8, P16, Other);
      }
      Result->setComponent(I, createSelect(Is7, CompanionValue[I], Other));
    }
  }
  return Wrap(std::move(Result));
}
