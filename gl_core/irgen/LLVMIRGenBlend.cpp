//===- LLVMIRGenBlend.cpp - Advanced blend equations ----------------------===//
//
// The fifteen blend functions f(Cs, Cd) of the advanced blend equations and
// the colour-space operations they share, on unpremultiplied colours, and
// the two module functions that combine f with the source and destination:
// "blendModulate" (Cs.rgb * (1 - Ad) + f.rgb * Ad, As) and "sourceOver"
// (the premultiplied source-over of that and the destination). Together they
// give RGB = f * As * Ad + Cs * As * (1 - Ad) + Cd * Ad * (1 - As) and
// A = As + Ad * (1 - As). All comparisons are ordered and every choice is a
// select over two computed sides.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "intrinsics/IntrinsicCache.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace {
constexpr unsigned SqrtF16Slot = 10;
constexpr unsigned SqrtF32Slot = 11;
// These two codes select min and max both in the per-component helper and in the operand-level
// emitMinMax.
constexpr unsigned MinCode = 93, MaxCode = 94;

// Arithmetic on the components of one colour computation.
struct ColorMath {
  // Held by reference, so the helpers emit wherever the generator is currently inserting. The
  // arithmetic helpers do not cast, so both operands must already share one type.
  LLVMIRGen &G;

  // The constant takes the type of Like, which keeps half computations in half.
  Value *k(Value *Like, double V) const {
    return ConstantFP::get(Like->getType(), V);
  }
  Value *add(Value *A, Value *B) { return G.createBinaryOp(Instruction::FAdd, A, B); }
  Value *sub(Value *A, Value *B) { return G.createBinaryOp(Instruction::FSub, A, B); }
  Value *mul(Value *A, Value *B) { return G.createBinaryOp(Instruction::FMul, A, B); }
  Value *div(Value *A, Value *B) { return G.createBinaryOp(Instruction::FDiv, A, B); }
  Value *cmp(CmpInst::Predicate P, Value *A, Value *B) {
    return G.createCompare(Instruction::FCmp, P, A, B);
  }
  Value *sel(Value *C, Value *A, Value *B) { return G.createSelect(C, A, B); }
  Value *min(Value *A, Value *B) { return G.emitCompareSelectMinMax(MinCode, A, B); }
  Value *max(Value *A, Value *B) { return G.emitCompareSelectMinMax(MaxCode, A, B); }

  // Components the operand does not have come back as null, and a caller must replace them before
  // using them in arithmetic.
  void read(IROperand *Op, Value *Out[4]) {
    IRValueInfoPtr V;
    G.getOperandValue(Op, V);
    unsigned N = V->getComponentCount();
    for (unsigned I = 0; I < 4; ++I)
      Out[I] = I < N ? V->getComponent(I) : nullptr;
  }
  // N must be at least 1. Component 0 alone decides whether the operand is marked as half, so the
  // components must not mix half and float.
  IROperand *make(Value *const *C, unsigned N) {
    auto Info = G.makeInfo();
    for (unsigned I = 0; I < N; ++I)
      Info->setComponent(I, C[I]);
    Info->componentCount = int32_t(N);
    bool Half = C[0]->getType()->isHalfTy();
    return G.createOperandWithFlags(std::move(Info), Half, false, false);
  }
  Value *scalar(IROperand *Op) {
    Value *C[4];
    read(Op, C);
    return C[0];
  }
  Value *toFloat(Value *V) {
    return V->getType()->isHalfTy()
               ? G.createCast(Instruction::FPExt, V, G.floatTy)
               : V;
  }
};
} // namespace

// ---- Per-channel blend functions ----

IROperand *LLVMIRGen::emitColorDodge(IROperand *S, IROperand *D, IROperand *Mask) {
  // Gives 0 where Cd <= 0, otherwise 1 where the mask is set, otherwise min(1, Cd / (1 - Cs)). Cs
  // = 0.5 and Cd = 0.25 give 0.25 / 0.5 = 0.5.
  ColorMath M{*this};
  Value *X[4], *Y[4], *Mk[4] = {};
  M.read(S, X);
  M.read(D, Y);
  if (Mask)
    M.read(Mask, Mk);
  Value *R[4];
  for (unsigned K = 0; K < 4; ++K) {
    Value *Zero = M.k(X[K], 0.0), *One = M.k(X[K], 1.0);
    // The mask covers at most the three colour channels. Alpha, or a call without a mask, falls
    // back to testing Cs >= 1 directly.
    Value *Mask = K < 3 && Mk[K] ? Mk[K] : M.cmp(CmpInst::FCMP_OGE, X[K], One);
    Value *DstZero = M.cmp(CmpInst::FCMP_OLE, Y[K], Zero);
    Value *T = M.sel(DstZero, Zero, One);
    // The division is emitted even for Cs = 1, where it yields infinity or NaN. The select below
    // drops that result, because the mask or the zero test is then set.
    Value *U = M.min(One, M.div(Y[K], M.sub(One, X[K])));
    R[K] = M.sel(createBinaryOp(Instruction::Or, DstZero, Mask), T, U);
  }
  return M.make(R, 4);
}

// Gives 1 where the mask is set, otherwise 0 where Cs <= 0, otherwise 1 - min(1, (1 - Cd) / Cs).
// Cs = 0.5 and Cd = 0.75 give 1 - 0.5 = 0.5. Unlike in the dodge, the mask is required here.
IROperand *LLVMIRGen::emitColorBurn(IROperand *S, IROperand *D, IROperand *Mask) {
  ColorMath M{*this};
  Value *X[4], *Y[4], *Mk[4] = {};
  M.read(S, X);
  M.read(D, Y);
  M.read(Mask, Mk);
  Value *R[4];
  for (unsigned K = 0; K < 3; ++K) {
    Value *Zero = M.k(X[K], 0.0), *One = M.k(X[K], 1.0);
    // The mask is asked first, so a white destination stays 1 even under a black source.
    Value *T = M.sel(Mk[K], One, Zero);
    Value *U = M.sub(One, M.min(One, M.div(M.sub(One, Y[K]), X[K])));
    Value *Either = createBinaryOp(Instruction::Or, Mk[K],
                                   M.cmp(CmpInst::FCMP_OLE, X[K], Zero));
    R[K] = M.sel(Either, T, U);
  }
  // The alpha of f is a filler: emitBlendModulate takes its alpha from the source colour.
  R[3] = M.k(X[0], 0.0);
  return M.make(R, 4);
}

// Multiplies by 2 * Cs in the lower half and screens with V = 2 * Cs - 1 in the upper half. Cs =
// 0.75 and Cd = 0.5 give V = 0.5 and 0.5 + 0.5 - 0.25 = 0.75. At Cs = 0.5 both sides equal Cd, so
// there is no step.
IROperand *LLVMIRGen::emitHardLight(IROperand *S, IROperand *D) {
  ColorMath M{*this};
  Value *X[4], *Y[4], *R[4];
  M.read(S, X);
  M.read(D, Y);
  for (unsigned K = 0; K < 4; ++K) {
    Value *Two = M.k(X[K], 2.0);
    Value *T = M.mul(M.mul(Two, X[K]), Y[K]);
    Value *V = M.sub(M.mul(Two, X[K]), M.k(X[K], 1.0));
    Value *U = M.sub(M.add(V, Y[K]), M.mul(V, Y[K]));
    R[K] = M.sel(M.cmp(CmpInst::FCMP_OLE, X[K], M.k(X[K], 0.5)), T, U);
  }
  return M.make(R, 4);
}

// Darkens Cd for Cs below 0.5 and moves it towards a brighter curve above; at exactly 0.5 both
// sides give Cd.
IROperand *LLVMIRGen::emitSoftLight(IROperand *S, IROperand *D) {
  ColorMath M{*this};
  Value *X[4], *Y[4], *R[4];
  M.read(S, X);
  M.read(D, Y);
  bool Half = X[0]->getType()->isHalfTy();
  Type *Ty = X[0]->getType();
  // The cached square root is specific to the type. Colours coming from emitAdvancedBlendEquation
  // are already widened, so they take the F32 slot.
  auto *Sqrt = cast<Function>(intrinsicCache->getUniform(
      Ty, Ty, Half ? SqrtF16Slot : SqrtF32Slot, 1));
  for (unsigned K = 0; K < 3; ++K) {
    Value *x = X[K], *y = Y[K];
    Value *One = M.k(x, 1.0);
    Value *Poly = M.mul(
        M.add(M.mul(M.sub(M.mul(M.k(x, 16.0), y), M.k(x, 12.0)), y), M.k(x, 4.0)),
        y);
    Value *Root = createCallInst(Sqrt, {y}, "", SafeMathNone);
    // The cubic replaces the root for small Cd, where the root's slope grows without bound. The
    // two meet at Cd = 0.25: ((4 - 12) * 0.25 + 4) * 0.25 = 0.5 = sqrt(0.25).
    Value *Gy = M.sel(M.cmp(CmpInst::FCMP_OLE, y, M.k(x, 0.25)), Poly, Root);
    Value *OneMinus2x = M.sub(One, M.mul(M.k(x, 2.0), x));
    Value *Low = M.sub(y, M.mul(M.mul(OneMinus2x, y), M.sub(One, y)));
    // OneMinus2x is negative on this side, so the term adds (2 * Cs - 1) * (Gy - Cd). Cs = 1 and
    // Cd = 0.25 give 0.25 + 0.25 = 0.5.
    Value *High = M.add(y, M.mul(OneMinus2x, M.sub(y, Gy)));
    R[K] = M.sel(M.cmp(CmpInst::FCMP_OLE, x, M.k(x, 0.5)), Low, High);
  }
  R[3] = M.k(X[0], 1.0);
  return M.make(R, 4);
}

// ---- Colour-space operations ----

IROperand *LLVMIRGen::emitLum(IROperand *K) {
  ColorMath M{*this};
  Value *C[4];
  M.read(K, C);
  // The weights sum to 1. Alpha is left out by building a three-component operand from the colour.
  Value *W[3] = {M.k(C[0], 0.3), M.k(C[0], 0.59), M.k(C[0], 0.11)};
  IROperand *Weights = M.make(W, 3);
  IROperand *Rgb = M.make(C, 3);
  return emitGeometricBuiltin(Rgb, Weights, 140, false);
}

// Saturation is the spread between the largest and smallest colour component: (0.8, 0.5, 0.2)
// gives 0.6, and a grey gives 0.
IROperand *LLVMIRGen::emitSat(IROperand *K) {
  ColorMath M{*this};
  Value *C[4];
  M.read(K, C);
  Value *Hi = M.max(M.max(C[0], C[1]), C[2]);
  Value *Lo = M.min(M.min(C[0], C[1]), C[2]);
  Value *R = M.sub(Hi, Lo);
  return M.make(&R, 1);
}

// Pulls an out-of-range colour towards the grey of level L until it fits. L must be the luminosity
// of K itself, because scaling around it is what leaves the luminosity unchanged.
IROperand *LLVMIRGen::emitClipColor(IROperand *K, IROperand *L) {
  ColorMath M{*this};
  Value *C[4];
  M.read(K, C);
  Value *l = M.scalar(L);
  Value *Zero = M.k(l, 0.0), *One = M.k(l, 1.0);
  Value *Lo = M.min(M.min(C[0], C[1]), C[2]);
  Value *Hi = M.max(M.max(C[0], C[1]), C[2]);
  Value *HiSpan = M.sub(Hi, l);
  // The upper correction is chosen only when no component is negative; otherwise the lower one
  // decides.
  Value *HighOnly =
      createBinaryOp(Instruction::And, M.cmp(CmpInst::FCMP_OGT, Hi, One),
                     M.cmp(CmpInst::FCMP_OGE, Lo, Zero));
  Value *R[4];
  for (unsigned I = 0; I < 3; ++I) {
    Value *Rel = M.sub(C[I], l);
    // Maps the smallest component to 0. With l = 0.3 and Lo = -0.2 that component becomes 0.3 +
    // (-0.5 * 0.3) / 0.5 = 0.
    Value *Low = M.add(l, M.div(M.mul(Rel, l), M.sub(l, Lo)));
    Value *A = M.sel(M.cmp(CmpInst::FCMP_OLT, Lo, Zero), Low, C[I]);
    // Maps the largest component to 1. With l = 0.5 and Hi = 1.5 that component becomes 0.5 + (1 *
    // 0.5) / 1 = 1.
    Value *High = M.add(l, M.div(M.mul(Rel, M.sub(One, l)), HiSpan));
    // A zero span would divide by zero, so the component is kept.
    Value *H = M.sel(M.cmp(CmpInst::FCMP_OEQ, HiSpan, Zero), C[I], High);
    R[I] = M.sel(HighOnly, H, A);
  }
  R[3] = C[3];
  return M.make(R, 4);
}

// Gives K the luminosity of Y by adding one difference to the three channels: 0.6 against 0.4 adds
// 0.2 to each. The sum may leave the 0 to 1 range, so it is clipped around Y's luminosity, which
// the shifted colour now has. Alpha stays K's.
IROperand *LLVMIRGen::emitSetLum(IROperand *K, IROperand *Y) {
  ColorMath M{*this};
  IROperand *LumY = emitLum(Y);
  Value *D = M.sub(M.scalar(LumY), M.scalar(emitLum(K)));
  Value *C[4];
  M.read(K, C);
  Value *R[4] = {M.add(C[0], D), M.add(C[1], D), M.add(C[2], D), C[3]};
  return emitClipColor(M.make(R, 4), LumY);
}

// Takes the hue from K1, the saturation from K2 and the luminosity from K3.
IROperand *LLVMIRGen::emitSetLumSat(IROperand *K1, IROperand *K2,
                                    IROperand *K3) {
  ColorMath M{*this};
  Value *C[4];
  M.read(K1, C);
  Value *Lo = M.min(M.min(C[0], C[1]), C[2]);
  Value *S1 = M.scalar(emitSat(K1));
  Value *S2 = M.scalar(emitSat(K2));
  // A grey K1 has no hue to scale and would divide by zero, so it becomes black and emitSetLum
  // then raises it to a grey. The float zero requires float colours, which
  // emitAdvancedBlendEquation ensures.
  Value *Positive = M.cmp(CmpInst::FCMP_OGT, S1, zeroF32);
  Value *R[4];
  // Stretches the spread of K1 from S1 to S2 with the minimum at 0: (0.8, 0.5, 0.2) with S2 = 0.3
  // becomes (0.3, 0.15, 0).
  for (unsigned I = 0; I < 3; ++I)
    R[I] = M.sel(Positive, M.mul(M.div(M.sub(C[I], Lo), S1), S2), zeroF32);
  R[3] = C[3];
  return emitSetLum(M.make(R, 4), K3);
}

// ---- Module function bodies ----

IROperand *LLVMIRGen::emitBlendModulate(IROperand *A, IROperand *B,
                                        IROperand *C) {
  // Blends from the source colour A to the blend result B by the destination alpha C: 0.8 and 0.4
  // at weight 0.25 give 0.6 + 0.1 = 0.7.
  ColorMath M{*this};
  Value *X[4], *Y[4];
  M.read(A, X);
  M.read(B, Y);
  Value *W = M.scalar(C);
  Type *Ty = X[0]->getType();
  // The weight follows the colour's type, because the arithmetic below needs equal types.
  if (Ty->isFloatTy() && W->getType()->isHalfTy())
    W = createCast(Instruction::FPExt, W, Ty);
  else if (Ty->isHalfTy() && !W->getType()->isHalfTy())
    W = createCast(Instruction::FPTrunc, W, Ty);
  Value *OneMinus = M.sub(M.k(W, 1.0), W);
  Value *R[4];
  for (unsigned K = 0; K < 3; ++K)
    R[K] = M.add(M.mul(X[K], OneMinus), M.mul(Y[K], W));
  // Source alpha passes through, since emitSourceOver still has to multiply by it.
  R[3] = X[3];
  return M.make(R, 4);
}

IROperand *LLVMIRGen::emitSourceOver(IROperand *S, IROperand *D) {
  ColorMath M{*this};
  Value *X[4], *Y[4];
  M.read(S, X);
  M.read(D, Y);
  Value *W = M.sub(M.k(X[3], 1.0), X[3]);
  Value *R[4];
  for (unsigned K = 0; K < 3; ++K)
    R[K] = M.add(M.mul(X[3], X[K]), M.mul(M.mul(W, Y[K]), Y[3]));
  R[3] = M.add(X[3], M.mul(Y[3], W));
  return M.make(R, 4);
}

// Builds one of the two helpers in the module. An existing function of that name is kept, so
// repeated requests are harmless. The signature is float in both cases, which is why the caller
// widens half colours first.
void LLVMIRGen::createBlendModuleFunction(bool Modulate, const char *Name,
                                          size_t Length,
                                          const BlendRecord &Blend) {
  VGPU_ASSERT(Name, "blend function without a name");
  StringRef FnName(Name, Length);
  if (module->getFunction(FnName))
    return;
  auto *Vec4 = FixedVectorType::get(floatTy, 4);
  SmallVector<Type *, 3> Params = {Vec4, Vec4};
  static const char *const ModulateNames[3] = {"src_modulate", "blend",
                                               "weight"};
  static const char *const SourceOverNames[2] = {"src_sourceOver", "dst"};
  Symbol *const *Syms = Modulate ? Blend.modulateParams : Blend.sourceOverParams;
  const char *const *Defaults = Modulate ? ModulateNames : SourceOverNames;
  if (Modulate)
    Params.push_back(floatTy);
  SmallVector<StringRef, 3> Names;
  // A parameter without a symbol takes its default name, so the symbol entries may be null.
  for (unsigned I = 0; I < Params.size(); ++I)
    Names.push_back(Syms[I] ? StringRef(Syms[I]->name) : StringRef(Defaults[I]));

  // The body may be requested while another function is being generated. The generator's position
  // and return state are therefore saved here and put back at the end; without that, later code
  // would land in this helper.
  Function *SavedFunction = currentFunction;
  BasicBlock *SavedBlock = insertBlock, *SavedReturn = returnBlock;
  IROperand *SavedReturnValue = returnValueOperand;
  bool SavedEntryOpen = entryOpen, SavedStarted = functionStarted;

  Function *F = createFunction(FunctionType::get(Vec4, Params, false), FnName,
                               false);
  beginFunctionBody(F, Vec4, Names, false);
  // Forced inlining means the helpers cost no call in the final shader.
  F->addFnAttr(Attribute::AlwaysInline);
  SmallVector<IROperand *, 3> Ops;
  unsigned I = 0;
  for (Argument &A : F->args()) {
    // Each argument is stored in a stack slot and described by address, so the emitters read it
    // like an ordinary variable.
    AllocaInst *Slot = createAlloca(A.getType(), Names[I]);
    insertIntoEntryBlock(Slot);
    createStore(&A, Slot);
    auto Info = makeInfo();
    Info->value = Slot;
    Info->storageType = A.getType();
    Info->componentCount = A.getType()->isVectorTy() ? 4 : 1;
    IROperand *Op = createOperand(std::move(Info), 0, Syms[I]);
    // References to the parameter's symbol must find this slot, so the symbol is tied to the new
    // operand.
    if (Syms[I])
      Syms[I]->operand = Op;
    Ops.push_back(Op);
    ++I;
  }
  IROperand *Result = Modulate ? emitBlendModulate(Ops[0], Ops[1], Ops[2])
                               : emitSourceOver(Ops[0], Ops[1]);
  IRValueInfoPtr RV;
  getOperandValue(Result, RV);
  Value *Vector = buildVector(*RV, 4);
  // The result goes through the return slot and the shared return block, which is placed after the
  // branch to it.
  createStore(Vector, returnValueOperand->info->value);
  createBranch(returnBlock);
  appendBlock(returnBlock);

  currentFunction = SavedFunction;
  returnBlock = SavedReturn;
  returnValueOperand = SavedReturnValue;
  entryOpen = SavedEntryOpen;
  functionStarted = SavedStarted;
  setInsertBlock(SavedBlock);
}

// S and D arrive premultiplied. The method divides alpha out, evaluates f, and lets the two module
// functions combine the result.
Value *LLVMIRGen::emitAdvancedBlendEquation(Value *S, IROperand *D,
                                            unsigned Equation) {
  VGPU_ASSERT(S && D && Equation <= 14, "blend equation out of range");
  Function *Modulate = module->getFunction("blendModulate");
  Function *Over = module->getFunction("sourceOver");
  VGPU_ASSERT(Modulate && Over, "blend equation before its module functions");
  ColorMath M{*this};
  Value *Sv[4], *Dv[4];
  for (unsigned K = 0; K < 4; ++K)
    Sv[K] = createExtractElement(S, K, 0);
  M.read(D, Dv);
  bool HalfS = Sv[0]->getType()->isHalfTy();
  Value *ZS = M.k(Sv[0], 0.0), *ZD = M.k(Dv[0], 0.0);
  Value *SZero = M.cmp(CmpInst::FCMP_OEQ, Sv[3], ZS);
  Value *DZero = M.cmp(CmpInst::FCMP_OEQ, Dv[3], ZD);
  Value *True = ConstantInt::getTrue(*llvmContext);
  Value *Mask[3] = {};
  // Dodge needs to know where Cs reaches 1, burn where Cd does. Comparing the premultiplied
  // channel with its alpha answers this before the division, so rounding cannot push an exact 1
  // just below the limit.
  if (Equation == 5 || Equation == 6)
    for (unsigned K = 0; K < 3; ++K) {
      Value *Ge = Equation == 5 ? M.cmp(CmpInst::FCMP_OGE, Sv[K], Sv[3])
                                : M.cmp(CmpInst::FCMP_OGE, Dv[K], Dv[3]);
      // Xor with true negates the flag. A zero alpha must be excluded: 0 >= 0 holds there, yet the
      // colour is set to 0 below.
      Value *NotZero = createBinaryOp(Instruction::Xor,
                                      Equation == 5 ? SZero : DZero, True);
      Mask[K] = createBinaryOp(Instruction::And, Ge, NotZero);
    }
  for (unsigned K = 0; K < 3; ++K) {
    // Unpremultiplies: 0.2 at alpha 0.5 becomes 0.4. A zero alpha selects 0 in place of the
    // undefined quotient.
    Sv[K] = M.sel(SZero, ZS, M.div(Sv[K], Sv[3]));
    Dv[K] = M.sel(DZero, ZD, M.div(Dv[K], Dv[3]));
  }
  for (unsigned K = 0; K < 4; ++K) {
    // Widening comes after the alpha tests and divisions, so those run in the type the colours
    // arrived in, and the blend functions below see float only.
    Sv[K] = M.toFloat(Sv[K]);
    Dv[K] = M.toFloat(Dv[K]);
  }
  IROperand *Cs = M.make(Sv, 4), *Cd = M.make(Dv, 4);
  IROperand *F = nullptr;
  Value *Fv[4];
  switch (Equation) {
  case 0:
    F = emitBinaryArithmetic(Cs, Cd, 31, false);
    break;
  case 1:
    F = emitBinaryArithmetic(emitBinaryArithmetic(Cs, Cd, 29, false),
                             emitBinaryArithmetic(Cs, Cd, 31, false), 30,
                             false);
    break;
  case 2:
    // Overlay is hard light with the operands swapped, so the destination chooses between multiply
    // and screen.
    F = emitHardLight(Cd, Cs);
    break;
  case 3:
    F = emitMinMax(Cs, Cd, MinCode, false);
    break;
  case 4:
    F = emitMinMax(Cs, Cd, MaxCode, false);
    break;
  case 5:
  case 6: {
    Value *MaskV[3] = {Mask[0], Mask[1], Mask[2]};
    auto Info = makeInfo();
    for (unsigned K = 0; K < 3; ++K)
      Info->setComponent(K, MaskV[K]);
    // The mask has no alpha component; the dodge tests alpha itself and the burn writes a constant
    // there.
    Info->componentCount = 3;
    IROperand *MaskOp = createOperand(std::move(Info), CreatorBoolean);
    F = Equation == 5 ? emitColorDodge(Cs, Cd, MaskOp)
                      : emitColorBurn(Cs, Cd, MaskOp);
    break;
  }
  case 7:
    F = emitHardLight(Cs, Cd);
    break;
  case 8:
    F = emitSoftLight(Cs, Cd);
    break;
  case 9:
    F = emitAbs(emitBinaryArithmetic(Cs, Cd, 30, false));
    break;
  case 10:
    // Exclusion, Cd + Cs - 2 * Cs * Cd: 0.5 and 0.5 give 0.5.
    for (unsigned K = 0; K < 4; ++K)
      Fv[K] = M.add(Dv[K], M.sub(Sv[K], M.mul(M.mul(Sv[K], Dv[K]),
                                              M.k(Sv[K], 2.0))));
    F = M.make(Fv, 4);
    break;
  case 11:
    // Source hue with the destination's saturation and luminosity.
    F = emitSetLumSat(Cs, Cd, Cd);
    break;
  case 12:
    // Source saturation with the destination's hue and luminosity.
    F = emitSetLumSat(Cd, Cs, Cd);
    break;
  case 13:
    // Source hue and saturation with the destination's luminosity.
    F = emitSetLum(Cs, Cd);
    break;
  default:
    // Equation 14: the destination's hue and saturation with the source's luminosity.
    F = emitSetLum(Cd, Cs);
    break;
  }
  Value *FC[4];
  M.read(F, FC);
  // A blend function may return fewer than four components, but the call needs a full vector. The
  // zero put in for alpha does not affect the result, because blendModulate ignores that
  // component.
  for (unsigned K = 0; K < 4; ++K)
    if (!FC[K])
      FC[K] = zeroF32;
  auto Vector = [&](Value *const *C) {
    auto Info = makeInfo();
    for (unsigned K = 0; K < 4; ++K)
      Info->setComponent(K, C[K]);
    Info->componentCount = 4;
    return buildVector(*Info, 4);
  };
  // The order is fixed: the modulated colour, which still carries the source alpha, becomes the
  // source of the second call.
  Value *Mod = createCallInst(Modulate, {Vector(Sv), Vector(FC), Dv[3]}, "",
                              SafeMathNone);
  Value *R = createCallInst(Over, {Mod, Vector(Dv)}, "", SafeMathNone);
  // The result follows the type of S, whatever type D has: a half source gets its four components
  // truncated back to half.
  if (!HalfS)
    return R;
  Value *H[4];
  for (unsigned K = 0; K < 4; ++K)
    H[K] = createCast(Instruction::FPTrunc, createExtractElement(R, K, 0),
                      halfTy);
  auto Info = makeInfo();
  for (unsigned K = 0; K < 4; ++K)
    Info->setComponent(K, H[K]);
  Info->componentCount = 4;
  return buildVector(*Info, 4);
}
