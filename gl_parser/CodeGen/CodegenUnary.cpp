//===- CodegenUnary.cpp - Unary operators and one-argument built-ins ----===//
//
// A unary node stands for every one-operand operator and every built-in
// called with one argument: the visit generates the operand and hands it to
// the IR generator's emitter for the operator code.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/TextureTables.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/DerivedTypes.h"

using namespace llvm;
using namespace vglc::texture;

// The correction operand the derivative emitters take: the rotation matrix
// on family 0, none where the texture pipe rotates or the input is SPIR-V,
// else the vertical flip factor.
static IROperand *derivativeCorrection(LLVMIRGen &G) {
  // The context may be null; the family and feature tests are then skipped and only the SPIR-V
  // check can give a null correction.
  vglc::Context *Ctx = G.context;
  // Family 0 is decided first, so it gets the matrix even for SPIR-V input.
  if (Ctx && Ctx->getFamily() == 0) {
    TSlType Mat2(EbtFloat, EvqUniform);
    Mat2.setSize(2);
    Mat2.setMatrix(true);
    Mat2.setMatrixRows(2);
    Mat2.setPrecision(3);
    SymbolType ST;
    G.makeSymbolType(ST, Mat2);
    return G.createMat2Variable(G.getNamedConstantSymbol(56, ST), false);
  }
  bool Spirv = G.compiler && G.compiler->options().apiType() == 1;
  bool RotationInTP = false;
  if (Ctx) {
    vgpu::VGPUTargetFeatures &F = Ctx->getTargetFeatures();
    // The feature flag is looked up only when the table exists, and GenRotationBit25 in the
    // generation flags cancels the texture pipe's rotation, so the flip factor may still be
    // needed.
    RotationInTP = F.hasTable() && F.hasFlag0(vgpu::SupportRotationModeInTP) &&
                   !(G.generationFlags & GenRotationBit25);
  }
  if (Spirv || RotationInTP)
    return nullptr;
  TSlType Float(EbtFloat, EvqUniform);
  Float.setPrecision(3);
  SymbolType ST;
  G.makeSymbolType(ST, Float);
  Symbol *Flip = G.getNamedConstantSymbol(39, ST);
  // A flip constant that already has a value is reused; only otherwise is a variable created for
  // it.
  if (Flip->operand && Flip->operand->info && Flip->operand->info->value)
    return Flip->operand;
  return G.createNamedConstantVariable(Flip);
}

// Each operator code leads to one emitter, and codes that share an emitter pass Code along so that
// it can tell them apart. The operand is popped before the emitter runs and the result takes its
// place on the stack.
void Codegen::visitUnary(TAstUnaryNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  int32_t Op = Node->getOp();
  // Texture queries and subpass loads generate their operand themselves.
  if (Op >= 233 && Op <= 235) {
    // The texture paths must return before the dispatch below, or the sampler would be generated
    // twice. With Extra 0 no external sampler is handed over; 0x1100 & 0x31f is 0x100, which would
    // rule it out as well.
    emitTextureCall(Node, 0x1100, 0);
    return;
  }
  if (Op >= 236 && Op <= 241) {
    emitTextureCall(Node, 0x100, 0);
    return;
  }
  if (Op == EOpSubpassLoad) {
    emitSubpassLoad(Node, false, false);
    return;
  }

  size_t Depth = Operands.size();
  dispatch(Node->getOperand());
  // An operand that left nothing on the stack ends the visit; popping anyway would take a value
  // that belongs to an enclosing expression.
  if (Operands.size() <= Depth)
    return;
  IROperand *A = popOperand();
  if (!A)
    return;

  unsigned Code = unsigned(Op);
  // log, log2, sqrt and inversesqrt take |x| unless the shader keeps x.
  auto Domain = [&](IROperand *X) {
    // With x = -4, sqrt gets 4 and gives 2; when keepMathArguments is set it gets -4 unchanged.
    return G.keepMathArguments ? X : G.emitUnaryMathBuiltin(X, 83);
  };
  IROperand *R = nullptr;
  switch (Op) {
  case 5:
    R = G.emitNegate(A);
    break;
  case 6:
  case 7:
    R = G.emitLogicalNot(A);
    break;
  case 8:
    R = G.emitBitwiseNot(A);
    break;
  case 9:
  case 10:
  case 11:
  case 12:
    R = G.emitIncrementDecrement(A, Code);
    break;
  case 13:
  case 14:
    R = G.emitConvertToBool(A);
    break;
  case 15:
  case 16:
  case 17:
  case 18:
  case 19:
  case 20:
  case 21:
  case 22:
    // The last argument is false only for a node of precision 3.
    R = G.emitConversionConstructor(A, Code, Node->getPrecision() != 3);
    break;
  case 26:
  case 27:
    R = G.emitPrecisionConversion(A, Code, 0);
    break;
  case 60:
  case 61:
    R = G.emitRadiansDegrees(A, Code);
    break;
  case 62:
  case 63:
    // The argument is reduced before the function is applied, under the control of bit 1 of option
    // word 0; code 64 does the same, while the inverse functions take their operand unreduced.
    R = G.emitUnaryMathBuiltin(
        G.reduceTrigArgument(A, getOptions().words[0] & 2), Code);
    break;
  case 64:
    R = G.emitTan(G.reduceTrigArgument(A, getOptions().words[0] & 2));
    break;
  case 65:
  case 66:
    R = G.emitAsinAcos(A, Code);
    break;
  case 67:
    // The null stands for the second operand, which a unary node does not have.
    R = G.emitAtan(A, nullptr);
    break;
  case 68:
  case 69:
  case 70:
    R = G.emitHyperbolic(A, Code);
    break;
  case 71:
  case 72:
  case 73:
    R = G.emitInverseHyperbolic(A, Code);
    break;
  case 75:
    R = G.emitExp(A);
    break;
  case 76:
    R = G.emitLog(Domain(A));
    break;
  case 78:
  case 79:
  case 80:
    R = G.emitUnaryMathBuiltin(Domain(A), Code);
    break;
  case 77:
  case 84:
  case 85:
  case 86:
  case 87:
  case 88:
  case 89:
  case 90:
    // Code 77 belongs here and not with 78 to 80, because its operand must keep its sign.
    R = G.emitUnaryMathBuiltin(A, Code);
    break;
  case 81:
    R = G.emitIsInf(A);
    break;
  case 82:
    R = G.emitIsNan(A);
    break;
  case 83:
    R = G.emitAbs(A);
    break;
  case 102:
  case 103:
  case 104:
  case 105:
    R = G.emitFloatIntBitcast(A, Code);
    break;
  case 109:
    R = G.emitBitCount(A);
    break;
  case 110:
    R = G.emitBitfieldReverse(A, true);
    break;
  case 113:
  case 114:
  case 115:
    R = G.emitFindBit(A, Code);
    break;
  case 120:
  case 122:
  case 124:
  case 126:
  case 128:
    R = G.emitPackBuiltin(A, Code);
    break;
  case 121:
  case 123:
  case 125:
  case 127:
  case 129:
    R = G.emitUnpackBuiltin(A, Code);
    break;
  case 138:
  case 142:
    R = G.emitGeometricBuiltin(A, nullptr, Code, Node->getFlag() != 0);
    break;
  case 148:
    R = G.emitTranspose(A);
    break;
  case 149:
    R = G.emitDeterminant(A);
    break;
  case 150:
    // The node goes along with the operand because the matrix size is read from the argument's
    // type.
    R = emitMatrixInverse(Node, A);
    break;
  case 151:
  case 152:
  case 153: {
    // Both kinds of derivative need the same correction, so it is fetched once before the choice;
    // null means that none is to be applied.
    IROperand *Correction = derivativeCorrection(G);
    R = Op == 153 ? G.emitFwidth(A, Correction, false)
                  : G.emitDerivative(A, Correction, Code, false);
    break;
  }
  case 155:
  case 156:
    R = G.emitAnyAll(A, Code);
    break;
  case 495:
    R = G.emitInterpolateAtCentroid(A);
    break;
  case 520:
    R = G.emitImageSizeQuery(A);
    break;
  case 529:
  case 530:
  case 531:
    R = G.emitAtomicCounterOp(A, Code);
    break;
  default:
    // A new one-operand operator needs a case above, or it ends here.
    VGPU_UNREACHABLE("unary node of an operator the generator does not know");
  }
  // An emitter that returns null leaves the stack as it was before the visit; an enclosing unary
  // node then returns at its own depth check.
  if (R)
    pushOperand(R);
}

// Picks the emitter by the column count, so the argument must be a square matrix of size 2, 3 or
// 4: a mat3 has 3 columns and 3 rows and goes to emitMatrixInverse3, while a mat2x3 fails the
// square check.
IROperand *Codegen::emitMatrixInverse(TAstNode *Node, IROperand *Operand) {
  // Each step of this chain tolerates null, so a node of the wrong kind ends in the assertion
  // below and not in a null access here.
  TAstUnaryNode *Unary = Node ? Node->getAsUnary() : nullptr;
  TAstTypedNode *Arg = Unary && Unary->getOperand()
                           ? Unary->getOperand()->getAsTyped()
                           : nullptr;
  VGPU_ASSERT(Arg && Arg->isMatrix(), "inverse of something that is no matrix");
  int Columns = Arg->getType().getSize(), Rows = Arg->getType().getMatrixRows();
  VGPU_ASSERT(Columns == Rows, "inverse of a matrix that is not square");
  switch (Columns) {
  case 2:
    return IRGenerator->emitMatrixInverse2(Operand);
  case 3:
    return IRGenerator->emitMatrixInverse3(Operand);
  case 4:
    return IRGenerator->emitMatrixInverse4(Operand);
  default:
    VGPU_UNREACHABLE("inverse of a matrix of another size");
  }
}
