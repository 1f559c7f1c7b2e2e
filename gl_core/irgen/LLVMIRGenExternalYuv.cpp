//===- LLVMIRGenExternalYuv.cpp - External YUV samples and small emitters -===//
//
// Whether a sample of an external texture holds YUV is known only at draw
// time: a driver-filled control word has bit k set for the texture of
// handle k, and the sample is converted with a driver-filled matrix in one
// branch of a run-time test. Beside it: the variables of a few named
// constants, the fixed-point gl_FragCoord transform, the vertical scale of
// an interpolation offset and the normalisation of a 16-bit boolean input.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "intrinsics/IntrinsicCache.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace {
// The two slots select entries of intrinsicCache and must stay in step with its numbering.
constexpr unsigned GetBitI32Slot = 95;
constexpr unsigned MadF32Slot = 19;
constexpr uint32_t AddCode = 29;
constexpr uint32_t FractCode = 90;
// These three bits belong to the Flags argument of emitYuvSamplerTest and are separate from the
// Operand... flags stored in an operand.
constexpr uint32_t Flag16BitResult = 0x20;
constexpr uint32_t FlagSignedResult = 0x40;
constexpr uint32_t FlagUnsignedResult = 0x80;

// A missing sampler or symbol yields type code 0, which lies outside the inclusive range 68 to 75
// and so counts as not external.
bool isExternalSampler(const IROperand *Sampler) {
  uint32_t Code = Sampler && Sampler->symbol ? Sampler->symbol->type.typeCode
                                             : 0;
  return Code >= 68 && Code <= 75;
}

// Any precision mode other than Full counts as 16-bit.
bool isSixteen(const IROperand *Op) {
  return Op->getPrecisionMode() != uint32_t(PrecisionMode::Full);
}
} // namespace

// Returns the symbol's existing operand when it already has a value, so repeated requests share
// one variable. Otherwise it creates a float initialised to 1.0 and records it in the symbol for
// the next request.
IROperand *LLVMIRGen::createNamedConstantVariable(Symbol *Sym) {
  VGPU_ASSERT(Sym, "named-constant variable without its symbol");
  if (Sym->operand && Sym->operand->info && Sym->operand->info->value)
    return Sym->operand;
  IRValueInfoPtr Info;
  createVariable(Info, Sym->name, floatTy, Sym, floatTy, true, oneF32);
  IROperand *Op = createOperand(std::move(Info), 0, Sym);
  Sym->operand = Op;
  return Op;
}

// Creates a new variable on each call and replaces the symbol's operand. Either integer flag
// selects i32, since LLVM integers carry no sign; signedness survives only in the operand flags.
// One component gives a plain scalar, not a vector of length one.
IROperand *LLVMIRGen::createZeroVectorVariable(Symbol *Sym, unsigned N,
                                               bool Integer, bool Unsigned) {
  VGPU_ASSERT(Sym && N >= 1 && N <= 4, "zero vector variable of no symbol");
  Type *Scalar = (Integer || Unsigned) ? static_cast<Type *>(i32Ty) : floatTy;
  Type *Ty = N == 1 ? Scalar : FixedVectorType::get(Scalar, N);
  IRValueInfoPtr Info;
  createVariable(Info, Sym->name, Scalar, Sym, Ty, true,
                 Constant::getNullValue(Ty));
  IROperand *Op =
      createOperandWithFlags(std::move(Info), false, Integer, Unsigned, Sym);
  Sym->operand = Op;
  return Op;
}

// Builds an array of N mat4 values, each an array of four column vectors. A symbol that is not an
// array still gets one element, so the type is nested in the same way for N = 1, which
// applyYuvConversion relies on to find the first matrix.
IROperand *LLVMIRGen::createYuvCoefficientVariable(Symbol *Sym) {
  VGPU_ASSERT(Sym, "YUV coefficients without their symbol");
  auto *Column = FixedVectorType::get(floatTy, 4);
  auto *Mat4 = ArrayType::get(Column, 4);
  uint32_t N = std::max(Sym->type.arraySize, 1u);
  auto *ArrayTy = ArrayType::get(Mat4, N);
  Constant *Columns[4];
  for (unsigned C = 0; C < 4; ++C) {
    Constant *E[4];
    // The diagonal is one and the rest zero, so until the values are replaced the matrix leaves
    // the first three components of a sample as they are.
    for (unsigned R = 0; R < 4; ++R)
      E[R] = R == C ? oneF32 : zeroF32;
    Columns[C] = ConstantVector::get(E);
  }
  Constant *Identity = ConstantArray::get(Mat4, Columns);
  std::vector<Constant *> Elements(N, Identity);
  IRValueInfoPtr Info;
  createVariable(Info, Sym->name, floatTy, Sym, ArrayTy, true,
                 ConstantArray::get(ArrayTy, Elements));
  IROperand *Op = createOperand(std::move(Info), 0, Sym);
  Sym->operand = Op;
  return Op;
}

// Multiplies the sample by the matrix, keeps the first three components of the product and sets
// the fourth to one. The sample's own fourth component still takes part in the product. Precision
// and signedness are copied from the sample.
IROperand *LLVMIRGen::applyYuvConversion(IROperand *Sample, IROperand *Matrix) {
  VGPU_ASSERT(Sample && Matrix && Matrix->info,
              "YUV conversion without the sample or the matrix");
  // The matrix: a mat4 in memory (an element of the coefficient array, or
  // the whole array for its first element) or held by value.
  IROperand *M = Matrix;
  const IRValueInfo &MI = *Matrix->info;
  if (MI.value && MI.value->getType()->isPointerTy() && MI.storageType) {
    Type *Ty = MI.storageType;
    Value *Base = MI.value;
    // An array whose elements are arrays is the whole coefficient array, so the pointer steps to
    // element 0 and the type is narrowed to one mat4. A single mat4 has vector elements and is
    // used directly.
    if (auto *A = dyn_cast<ArrayType>(Ty))
      if (isa<ArrayType>(A->getElementType())) {
        Base = createElementPointerAt(Ty, Base, 0);
        Ty = A->getElementType();
      }
    auto *Mat = dyn_cast<ArrayType>(Ty);
    VGPU_ASSERT(Mat && Mat->getNumElements() == 4,
                "YUV conversion matrix is no mat4");
    // The table is indexed by column, then row: each load brings in one column vector, which is
    // split into its four rows.
    Value *Table[4][4] = {};
    for (unsigned C = 0; C < 4; ++C) {
      Value *Col = createLoad(Mat->getElementType(),
                              createElementPointerAt(Mat, Base, C));
      for (unsigned R = 0; R < 4; ++R)
        Table[C][R] = createExtractElement(Col, R, 0);
    }
    M = createMatrixOperand(Table, 4, 4, 0);
  }
  bool Sixteen = isSixteen(Sample);
  bool Signed = Sample->flags & OperandSigned;
  bool Unsigned = Sample->flags & OperandUnsigned;
  IROperand *Product = emitMatrixTimesVector(M, Sample);
  IRValueInfoPtr P;
  getOperandValue(Product, P);
  auto Out = makeInfo();
  for (unsigned K = 0; K < 3; ++K)
    Out->setComponent(K, P->getComponent(K));
  // The constant one takes the type of the product's first component, because a vector built from
  // these components needs a single element type.
  Type *ET = P->getComponent(0)->getType();
  Out->setComponent(3, ET->isHalfTy() ? static_cast<Value *>(oneF16)
                                      : static_cast<Value *>(oneF32));
  Out->componentCount = 4;
  return createOperandWithFlags(std::move(Out), Sixteen, Signed, Unsigned);
}

// There are three outcomes: a sampler that is not external returns the sample unchanged, an
// external one without a control symbol is converted unconditionally, and otherwise a run-time
// branch decides. In the last case the insert point ends in the footer block, and Flags, not the
// sample, sets the result type.
IROperand *LLVMIRGen::emitYuvSamplerTest(IROperand *Sampler, IROperand *Sample,
                                         uint32_t Flags) {
  VGPU_ASSERT(Sampler && Sample, "YUV test without sampler or sample");
  if (!isExternalSampler(Sampler))
    return Sample;
  VGPU_ASSERT(yuvMatrixSymbol && yuvMatrixSymbol->operand,
              "external sample without the YUV conversion matrices");
  // A matrix operand chosen beforehand takes precedence over the first element of the symbol's
  // array.
  IROperand *Matrix = yuvMatrixOperand ? yuvMatrixOperand
                                       : yuvMatrixSymbol->operand;
  if (!yuvControlSymbol)
    return applyYuvConversion(Sample, Matrix);

  // The control word, all ones until the driver fills it.
  Symbol *Control = yuvControlSymbol;
  // The variable is created at the first external sample and kept in the symbol, so later samples
  // test the same word.
  IROperand *ControlOp = Control->operand;
  if (!ControlOp || !ControlOp->info || !ControlOp->info->value) {
    Type *Ty = nativeIntegers ? static_cast<Type *>(i32Ty) : floatTy;
    IRValueInfoPtr Info;
    createVariable(Info, Control->name, Ty, Control, Ty, true,
                   Constant::getAllOnesValue(Ty));
    ControlOp = createOperand(std::move(Info), nativeIntegers ? uint32_t(CreatorSigned) : 0u,
                              Control);
    Control->operand = ControlOp;
  }
  IRValueInfoPtr CV;
  getOperandValue(ControlOp, CV);
  Value *Word = CV->getComponent(0);
  // Without native integers the word is declared as float but still holds a bit mask. It must be
  // reinterpreted, not converted, or the bits to be tested would change.
  if (Word->getType()->isFloatTy())
    Word = createCast(Instruction::BitCast, Word, i32Ty);

  Value *SamplerHandle = nullptr, *TextureHandle = nullptr;
  emitBindlessHandles(Sampler, SamplerHandle, TextureHandle, nullptr, false);
  // The bit index has to be 32 bits wide like the word; a narrower handle is zero-extended because
  // it is an index and must not become negative.
  Value *Handle = TextureHandle->getType() == i32Ty
                      ? TextureHandle
                      : createCast(Instruction::ZExt, TextureHandle, i32Ty);
  auto *GetBit = cast<Function>(
      intrinsicCache->getBinary(i1Ty, i32Ty, i32Ty, GetBitI32Slot));
  CallInst *Bit = createCallInst(GetBit, {Word, Handle}, "", SafeMathNone);
  Bit->setMetadata(
      "uniform.value",
      MDNode::get(*llvmContext, {ConstantAsMetadata::get(getI32Constant(1))}));

  bool Sixteen = Flags & Flag16BitResult;
  bool Signed = Flags & FlagSignedResult;
  bool Unsigned = Flags & FlagUnsignedResult;
  Type *Scalar = (Signed || Unsigned)
                     ? (Sixteen ? static_cast<Type *>(i16Ty) : i32Ty)
                     : (Sixteen ? halfTy : floatTy);
  auto *VecTy = FixedVectorType::get(Scalar, 4);
  // Both branches store to this slot and the footer reads it back, so no phi node is needed. It is
  // placed in the entry block because LLVM promotes allocas from there and a loop would otherwise
  // allocate stack on each pass.
  AllocaInst *Slot = createAlloca(VecTy);
  insertIntoEntryBlock(Slot);
  auto SlotInfo = makeInfo();
  SlotInfo->value = Slot;
  SlotInfo->storageType = VecTy;
  SlotInfo->componentCount = 4;
  IROperand *Var =
      createOperandWithFlags(std::move(SlotInfo), Sixteen, Signed, Unsigned);

  Value *Cond = convertToBool(Bit, false);
  BasicBlock *Test = ensureOpenBlock("yuv_test");
  VGPU_ASSERT(Test, "YUV test without its block");
  BasicBlock *True = createBasicBlock("yuv_test_true");
  BasicBlock *False = createBasicBlock("yuv_test_false");
  BasicBlock *Footer = createBasicBlock("yuv_test_footer");
  createCondBranchIn(Test, True, False, Cond);

  setInsertBlock(True);
  emitAssign(Var, applyYuvConversion(Sample, Matrix));
  // The assignment may have moved the insert point, so the check looks at the current block and
  // not at True. A block that already has a terminator must not receive a second one.
  if (isBlockOpen(insertBlock))
    createBranch(Footer);
  setInsertBlock(False);
  emitAssign(Var, Sample);
  if (isBlockOpen(insertBlock))
    createBranch(Footer);
  setInsertBlock(Footer);

  IRValueInfoPtr Result;
  getOperandValue(Var, Result);
  return createOperandWithFlags(std::move(Result), Sixteen, Signed, Unsigned);
}

// Updates Position in place, in a fixed order: fixed point to float, matrix and offset, scale and
// offset arrays, then z and w. It must run once per position, because a second run would read the
// finished floats as raw integers again.
IROperand *LLVMIRGen::transformFragCoord(IROperand *Position, IROperand *Matrix,
                                         IROperand *Offset,
                                         IROperand *ScaleArray,
                                         IROperand *OffsetArray,
                                         IROperand *WFactor) {
  VGPU_ASSERT(Position, "fragment coordinate transform of no position");
  IRValueInfoPtr P;
  getOperandValue(Position, P);
  unsigned N = P->getComponentCount();
  VGPU_ASSERT(N >= 2, "fragment position of fewer than two components");
  Value *C[4] = {};
  for (unsigned K = 0; K < N && K < 4; ++K)
    C[K] = P->getComponent(K);
  // x and y arrive as signed integers stored in float bits, in units of one sixteenth: an integer
  // 168 becomes 168 * 0.0625 = 10.5. The bit cast comes first because the value read as a float
  // has no meaning yet.
  for (unsigned K = 0; K < 2; ++K) {
    Value *I = createCast(Instruction::BitCast, C[K], i32Ty);
    Value *F = createCast(Instruction::SIToFP, I, floatTy);
    C[K] = createBinaryOp(Instruction::FMul, F, getFPConstant(floatTy, 0.0625));
  }
  // The matrix sees x and y alone. Offset is added to its result and has no effect when there is
  // no matrix.
  if (Matrix) {
    auto XY = makeInfo();
    XY->setComponent(0, C[0]);
    XY->setComponent(1, C[1]);
    XY->componentCount = 2;
    IROperand *V = createOperand(std::move(XY), 0);
    IROperand *R = emitMatrixTimesVector(Matrix, V);
    if (Offset)
      R = emitBinaryArithmetic(R, Offset, AddCode, false);
    IRValueInfoPtr RV;
    getOperandValue(R, RV);
    C[0] = RV->getComponent(0);
    C[1] = RV->getComponent(1);
  }
  // This step needs both arrays and reads element 0 of each. Every coordinate is combined with its
  // own component of the scale and of the offset in one call.
  if (ScaleArray && OffsetArray) {
    auto Element0 = [&](IROperand *A) -> Value * {
      const IRValueInfo &I = *A->info;
      auto *AT = dyn_cast_or_null<ArrayType>(I.storageType);
      VGPU_ASSERT(AT && I.value, "foveation array not in memory");
      return createLoad(AT->getElementType(),
                        createElementPointerAt(AT, I.value, 0));
    };
    Value *S = Element0(ScaleArray), *O = Element0(OffsetArray);
    auto *Mad = cast<Function>(
        intrinsicCache->getUniform(floatTy, floatTy, MadF32Slot, 3));
    Value *M[2];
    for (unsigned K = 0; K < 2; ++K)
      M[K] = createCallInst(Mad,
                            {C[K], createExtractElement(S, K, 0),
                             createExtractElement(O, K, 0)},
                            "", SafeMathNone);
    if (isa<Instruction>(M[0]) && isa<Instruction>(M[1]))
      contract::setCombineGroup(ArrayRef<Value *>(M, 2));
    C[0] = M[0];
    C[1] = M[1];
  }
  // For family 0, a depth clearly outside 0 to 1 is replaced by its fraction, so 1.25 becomes
  // 0.25. The margin of 0.0001 leaves small rounding overshoots such as 1.00005 alone. The
  // comparisons are ordered, so a NaN fails both and is kept.
  if (N >= 3 && context && context->getFamily() == 0) {
    Value *Z = C[2];
    Value *Above = createCompare(Instruction::FCmp, CmpInst::FCMP_OGT, Z,
                                 getFPConstant(floatTy, 1.0001));
    Value *Below = createCompare(Instruction::FCmp, CmpInst::FCMP_OLT, Z,
                                 getFPConstant(floatTy, -0.0001));
    Value *Out = createBinaryOp(Instruction::Or, Above, Below);
    auto ZI = makeInfo();
    ZI->setComponent(0, Z);
    ZI->componentCount = 1;
    IROperand *Fract = emitUnaryMathBuiltin(createOperand(std::move(ZI), 0),
                                            FractCode);
    C[2] = createSelect(Out, Fract->info->getComponent(0), Z);
  }
  if (N >= 4 && WFactor) {
    IRValueInfoPtr W;
    getOperandValue(WFactor, W);
    C[3] = createBinaryOp(Instruction::FMul, C[3], W->getComponent(0));
  }
  auto Result = makeInfo();
  // At most four components are written back, and a position with fewer keeps its own count.
  for (unsigned K = 0; K < N && K < 4; ++K)
    Result->setComponent(K, C[K]);
  Result->componentCount = int32_t(std::min(N, 4u));
  emitAssign(Position, createOperand(std::move(Result), 0));
  return Position;
}

// Scales the second component and copies the others into a new operand, so Offset itself is not
// changed. With a factor of -1, (0.25, 0.5) becomes (0.25, -0.5). Offset needs at least two
// components.
IROperand *LLVMIRGen::scaleOffsetY(IROperand *Offset, IROperand *Factor) {
  VGPU_ASSERT(Offset && Factor, "offset scale without its operands");
  IRValueInfoPtr O, F;
  getOperandValue(Offset, O);
  getOperandValue(Factor, F);
  bool Sixteen = isSixteen(Offset);
  Value *S = F->getComponent(0);
  // FMul requires equal operand types, so the factor is narrowed to half to match a 16-bit offset.
  if (Sixteen && !S->getType()->isHalfTy())
    S = createCast(Instruction::FPTrunc, S, halfTy);
  auto Out = makeInfo();
  unsigned N = O->getComponentCount();
  for (unsigned K = 0; K < N; ++K)
    Out->setComponent(K, O->getComponent(K));
  Out->setComponent(1, createBinaryOp(Instruction::FMul, O->getComponent(1), S));
  Out->componentCount = int32_t(N);
  return createOperandWithFlags(std::move(Out), Sixteen, false, false);
}

// Rewrites the operand in place as 0 or 1 according to its sign: a negative value such as -1
// becomes 0, and 0 or a positive value becomes 1.
IROperand *LLVMIRGen::normalizeSignedBool(IROperand *Op) {
  VGPU_ASSERT(Op, "boolean normalisation of no operand");
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  Value *C = V->getComponent(0);
  VGPU_ASSERT(C && C->getType() == i16Ty, "boolean input is not 16-bit");
  Value *NonNegative =
      createCompare(Instruction::ICmp, CmpInst::ICMP_SGE, C, zeroI16);
  V->setComponent(0, createSelect(NonNegative, oneI16, zeroI16));
  // The cached vector was built from the old component, so it is dropped to keep later readers
  // from seeing the stale value.
  V->cachedVector = nullptr;
  IROperand *Source = createOperand(std::move(V), 0);
  // Precision, sign and boolean flags are copied from the destination so that both sides of the
  // assignment describe the same kind of value.
  Source->flags = Op->flags & (OperandPrecisionMask | OperandSigned |
                               OperandUnsigned | OperandBoolean);
  emitAssign(Op, Source);
  return Op;
}
