//===- SPVCodegenExtInst.cpp - Extended instructions ----------------------===//
//
// OpExtInst of the "GLSL.std.450" set: each instruction becomes one call of
// the IR generator's built-in emitters, after the relaxation rule has
// brought its operands to medium precision where the decorations ask for
// it. Instructions of non-semantic sets carry no meaning and are skipped;
// every other set is refused by name.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"
#include "spir_v/codegen/SPVOperandFlags.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"

#include "llvm/ADT/StringRef.h"

using namespace llvm;
using namespace spvflags;

// Reads the result ids, picks the instruction set by its import id and hands GLSL.std.450 on. It
// returns 1 when the instruction is translated or skipped and 0 when it is refused. A skipped
// instruction records no value for its result id.
int SPVCodegen::translateExtInst(const uint32_t *Ops, uint32_t, uint32_t Count) {
  uint32_t TypeId, Id;
  const uint32_t *P = Ops;
  readResult(P, TypeId, Id);
  auto It = extInstImports.find(P[0]);
  if (It == extInstImports.end())
    return 0;
  StringRef Set(It->second);
  if (Set.starts_with("NonSemantic."))
    return 1;
  if (Set != "GLSL.std.450") {
    reportError("Extended instruction set " + Set.str() + " not supported");
    return 0;
  }
  // readResult has moved P to the set id, so P + 1 starts at the instruction number. The 5 covers
  // the opcode word, result type, result id, set and number: a Count of 7 means two operands.
  return translateGLSLStd450(P + 1, Id, Count - 5, TypeId);
}

// Runs in stages whose order matters: result type, instruction number, operand count and operand
// types are checked before the operands are looked up, their precision is adjusted, and one
// emitter chain builds the result. Nothing is emitted until the checks have passed, and the result
// is stored under ResultId for later instructions.
int SPVCodegen::translateGLSLStd450(const uint32_t *Ops, uint32_t ResultId,
                                    uint32_t OperandCount,
                                    uint32_t ResultTypeId) {
  uint32_t Number = Ops[0];
  const uint32_t *Ids = Ops + 1;
  // Every instruction of the set gives a number, a vector of them, (Modf,
  // Frexp) a struct of them or (MatrixInverse) a matrix.
  const TypeRecord *RT = typeManager->getRecord(ResultTypeId);
  // A matrix result is let through for 34 alone, the inverse.
  if (!RT || !(RT->kind == TypeInteger || RT->kind == TypeSignedScalar ||
               RT->kind == TypeFloat || RT->kind == TypeVector ||
               RT->kind == TypeStruct ||
               (RT->kind == TypeMatrix && Number == 34))) {
    reportError("Invalid SPIR-V module: GLSL.std.450 instruction " +
                std::to_string(Number) +
                " with a result type that is no number, vector or struct "
                "(OpExtInst at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  // Operands each instruction of the set takes, by number.
  static const uint8_t Operands[82] = {
      0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
      1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 2, 2, 2, 2,
      2, 3, 3, 3, 3, 3, 2, 3, 3, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
      1, 1, 1, 1, 2, 2, 1, 3, 2, 3, 1, 1, 1, 1, 2, 2, 2, 2, 3};
  // This test has to come before the table is read, since Number is the index and the table ends
  // at 81.
  if (Number == 0 || Number > 81) {
    reportError("Invalid SPIR-V module: GLSL.std.450 has no instruction " +
                std::to_string(Number) + " (OpExtInst at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  // The count must match exactly. The type checks below read Ids[0] to Ids[2] without testing the
  // count again, and rely on this.
  if (OperandCount != Operands[Number]) {
    reportError("Invalid SPIR-V module: GLSL.std.450 instruction " +
                std::to_string(Number) + " takes " +
                std::to_string(Operands[Number]) + " operands, not " +
                std::to_string(OperandCount) + " (OpExtInst at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  // Float instructions take operands of the result type; the integer ones
  // integers of its shape and width, signedness aside.
  {
    // Gives the component type and sets C to the component count. A vector of three floats gives
    // the float record and 3; any other type gives itself and 1, and null stays null, so callers
    // test the returned record.
    auto componentOf = [&](const TypeRecord *T, uint32_t &C) {
      C = 1;
      if (T && T->kind == TypeVector) {
        C = T->operands[1];
        return typeManager->getRecord(T->operands[0]);
      }
      return T;
    };
    uint32_t Components, C;
    const TypeRecord *RC = componentOf(RT, Components);
    bool Fits = true;
    switch (Number) {
    case 1: case 2: case 3: case 4: case 6: case 8: case 9: case 10: case 11:
    case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27:
    case 28: case 29: case 30: case 31: case 32: case 37: case 40: case 43:
    case 46: case 48: case 49: case 50: case 68: case 69: case 70: case 71:
    case 79: case 80: case 81:
      // Cross takes three components.
      Fits = RC && RC->kind == TypeFloat && (Number != 68 || Components == 3);
      for (uint32_t I = 0; I < OperandCount && Fits; ++I)
        Fits = idTypeIds.lookup(Ids[I]) == ResultTypeId;
      break;
    case 76: case 77: case 78: { // interpolation of a fragment input
      // Execution model 4 is Fragment and storage class 1 is Input in SPIR-V. The operand must be
      // a pointer to an input whose pointee is the result type, because interpolation works on the
      // input itself and not on a loaded value.
      const TypeRecord *P = idTypes.lookup(Ids[0]);
      Fits = executionModel == 4 && RC && RC->kind == TypeFloat && P &&
             P->kind == TypePointer && P->operands[1] == 1 &&
             P->operands[0] == ResultTypeId;
      const TypeRecord *S = Number == 76 ? nullptr
                                         : componentOf(idTypes.lookup(Ids[1]), C);
      // The second operand differs: 77 takes a single integer, the sample, and 78 takes a
      // two-component float vector, the offset. For 76 there is none, so S stays null and is not
      // read.
      if (Number == 77)
        Fits = Fits && S && S->kind == TypeInteger && C == 1;
      if (Number == 78)
        Fits = Fits && S && S->kind == TypeFloat && C == 2 &&
               idTypes.lookup(Ids[1])->kind == TypeVector;
      break;
    }
    case 5: case 7: case 38: case 39: case 41: case 42: case 44: case 45:
    case 73: case 74: case 75:
      Fits = RC && RC->kind == TypeInteger;
      for (uint32_t I = 0; I < OperandCount && Fits; ++I) {
        const TypeRecord *T = componentOf(idTypes.lookup(Ids[I]), C);
        // For integers operands[1] is the width. Type ids are not compared, so integer types that
        // differ only in sign still fit, provided shape and width agree.
        Fits = T && T->kind == TypeInteger && C == Components &&
               T->operands[1] == RC->operands[1];
      }
      break;
    case 33: case 34: { // Determinant, MatrixInverse: a square matrix
      const TypeRecord *M = idTypes.lookup(Ids[0]);
      const TypeRecord *Column =
          M && M->kind == TypeMatrix ? typeManager->getRecord(M->operands[0])
                                     : nullptr;
      // Square means that the column length equals the column count. The determinant has the
      // column's component type, while the inverse has the very type of its operand.
      Fits = Column && Column->kind == TypeVector &&
             Column->operands[1] == M->operands[1] &&
             (Number == 33 ? Column->operands[0] == ResultTypeId
                           : idTypeIds.lookup(Ids[0]) == ResultTypeId);
      break;
    }
    case 35: case 51: { // Modf, Frexp: x and a pointer to the second part
      const TypeRecord *P = idTypes.lookup(Ids[1]);
      const TypeRecord *Part =
          P && P->kind == TypePointer ? typeManager->getRecord(P->operands[0])
                                      : nullptr;
      const TypeRecord *PC = componentOf(Part, C);
      // For 35 the pointer must lead to the result type itself. For 51 it leads to integers, one
      // exponent per component of x: a three-component x needs three.
      Fits = RC && RC->kind == TypeFloat &&
             idTypeIds.lookup(Ids[0]) == ResultTypeId && PC &&
             (Number == 35 ? P->operands[0] == ResultTypeId
                           : PC->kind == TypeInteger && C == Components);
      break;
    }
    case 36: case 52: { // ModfStruct, FrexpStruct: {x's type, second part}
      // The member count is tested first because the lookups below read members 0 and 1. When it
      // fails, X stays null and the last test stops before it reads XC.
      Fits = RT->kind == TypeStruct && RT->members.size() == 2 &&
             idTypeIds.lookup(Ids[0]) == RT->members[0].typeId;
      uint32_t XC;
      const TypeRecord *X =
          Fits ? componentOf(typeManager->getRecord(RT->members[0].typeId), XC)
               : nullptr;
      const TypeRecord *PC =
          Fits ? componentOf(typeManager->getRecord(RT->members[1].typeId), C)
               : nullptr;
      Fits = X && X->kind == TypeFloat && PC &&
             (Number == 36 ? RT->members[1].typeId == RT->members[0].typeId
                           : PC->kind == TypeInteger && C == XC);
      break;
    }
    case 53: { // Ldexp: x of the result type, integer exponents of its shape
      const TypeRecord *E = componentOf(idTypes.lookup(Ids[1]), C);
      Fits = RC && RC->kind == TypeFloat &&
             idTypeIds.lookup(Ids[0]) == ResultTypeId && E &&
             E->kind == TypeInteger && C == Components;
      break;
    }
    case 66: case 67: { // Length, Distance: a scalar of the operands' floats
      const TypeRecord *X = componentOf(idTypes.lookup(Ids[0]), C);
      // The result is one float even for vector operands, and comparing records makes it the same
      // float type as their components. Distance also needs both operands to have one type.
      Fits = RC && RC->kind == TypeFloat && Components == 1 && X == RC &&
             (Number == 66 || idTypeIds.lookup(Ids[1]) == idTypeIds.lookup(Ids[0]));
      break;
    }
    case 72: // Refract: two of the result type and a scalar ratio
      Fits = RC && RC->kind == TypeFloat &&
             idTypeIds.lookup(Ids[0]) == ResultTypeId &&
             idTypeIds.lookup(Ids[1]) == ResultTypeId &&
             idTypes.lookup(Ids[2]) == RC;
      break;
    case 54: case 55: case 56: case 57: case 58: { // packing
      const TypeRecord *X = componentOf(idTypes.lookup(Ids[0]), C);
      // Numbers 54 and 55 pack four floats into the 32-bit integer, 56 to 58 pack two.
      Fits = RT->kind == TypeInteger && RT->operands[1] == 32 && X &&
             X->kind == TypeFloat && C == (Number <= 55 ? 4u : 2u);
      break;
    }
    case 60: case 61: case 62: case 63: case 64: { // unpacking
      const TypeRecord *X = idTypes.lookup(Ids[0]);
      // The mirror of packing: 60 to 62 give two floats and 63 and 64 give four, each from one
      // 32-bit integer.
      Fits = RC && RC->kind == TypeFloat &&
             Components == (Number <= 62 ? 2u : 4u) && X &&
             X->kind == TypeInteger && X->operands[1] == 32;
      break;
    }
    // Numbers 47, 59 and 65 arrive here. The last two are refused by name in the emitting switch.
    default:
      break;
    }
    if (!Fits) {
      reportError("Invalid SPIR-V module: GLSL.std.450 instruction " +
                  std::to_string(Number) +
                  " with operands that do not fit the result type (OpExtInst "
                  "at word " +
                  std::to_string(currentWord) + ")");
      return 0;
    }
  }
  // Operands are sought among the values first. The first two can also be variables known only as
  // symbols, in which case the symbol's operand is used; the third must be a value. An operand
  // that is not found ends the translation with 0.
  IROperand *X[3] = {};
  if (OperandCount >= 1) {
    X[0] = values.lookup(Ids[0]);
    // A value without info does not count as found, so the symbol gets its turn. A symbol used
    // this way is flagged, which happens for the first operand only.
    if (!X[0] || !X[0]->info) {
      X[0] = nullptr;
      if (Symbol *S = symbols.lookup(Ids[0])) {
        S->flags |= 0x01004000u;
        X[0] = S->operand;
      }
    }
    if (!X[0])
      return 0;
  }
  if (OperandCount >= 2) {
    X[1] = values.lookup(Ids[1]);
    if (!X[1])
      if (Symbol *S = symbols.lookup(Ids[1]))
        X[1] = S->operand;
    if (!X[1])
      return 0;
  }
  if (OperandCount >= 3) {
    X[2] = values.lookup(Ids[2]);
    if (!X[2])
      return 0;
  }
  auto need = [&](unsigned N) { return OperandCount >= N; };

  // Relaxation.
  if (executionModel >= 4 && OperandCount >= 1) {
    // Numbers 35 and 51 have two operands, but the second is a pointer that receives a result, so
    // only x takes part. They also satisfy the two-operand test of Pair, which is why Unary must
    // be tried first.
    bool Unary = OperandCount == 1 || Number == 35 || Number == 51;
    // The exponent of 53 and the sample or offset of 77 and 78 are not of x's kind, so those
    // instructions are left out. For 46, 47 and 49 the first two operands form the pair and the
    // third keeps its precision. Other three-operand instructions, such as 43 and 50, are not
    // touched.
    bool Pair = (OperandCount == 2 && Number != 53 && Number != 77 &&
                 Number != 78) ||
                Number == 46 || Number == 47 || Number == 49;
    // Op refers to an entry of X, so the emitters below see the converted operand, while the entry
    // in values is not replaced here.
    auto toMedium = [&](IROperand *&Op) {
      Op = irGen->convertOperandPrecision(Op, -1, 0);
    };
    const SPVDecorationRecord *D = getDecorations(ResultId);
    if (Unary) {
      // Precision 0 is the one still to be lowered. It is lowered when the result is decorated as
      // relaxed, or when the operand is marked and its own id is relaxed.
      if (precisionOf(X[0]) == 0 &&
          ((D && (D->flags & DecoRelaxedPrecision)) ||
           (marked(X[0]) && isRelaxed(Ids[0]))))
        toMedium(X[0]);
    } else if (Pair) {
      // Step2 decides whether the operands' own decorations may lower the pair. They may when the
      // result has no decoration record, or has one without relaxed precision and the first
      // operand is marked. A relaxed result is settled in this block instead.
      bool Step2 = !D;
      if (D) {
        if (D->flags & DecoRelaxedPrecision) {
          if (marked(X[0])) {
            // Two marked operands are lowered together, and only if both are at precision 0. Two
            // unmarked ones are merely evened out: with precisions 0 and 1, the one at 0 is
            // converted. One marked and one unmarked stay as they are.
            if (marked(X[1]) && precisionOf(X[0]) == 0 &&
                precisionOf(X[1]) == 0) {
              toMedium(X[0]);
              toMedium(X[1]);
            }
          } else if (!marked(X[1]) && precisionOf(X[0]) != precisionOf(X[1])) {
            toMedium(precisionOf(X[0]) == 0 ? X[0] : X[1]);
          }
        } else {
          Step2 = marked(X[0]);
        }
      }
      // One relaxed operand is enough to lower both, so that the instruction does not mix
      // precisions. If only Ids[0] is relaxed and both operands are marked, X[1] is converted too.
      if (Step2 && marked(X[0]) && marked(X[1]) &&
          (isRelaxed(Ids[0]) || isRelaxed(Ids[1]))) {
        toMedium(X[0]);
        toMedium(X[1]);
      }
    }
  }

  LLVMIRGen &G = *irGen;
  // Used for the logarithms and square roots, which have no defined result for negative input.
  // Taking the absolute value first makes the square root of -4 come out as 2; with
  // removeEdgeCaseCheck set, the operand goes in unchanged.
  auto absUnlessUnchecked = [&](IROperand *Op) {
    return G.removeEdgeCaseCheck ? Op : G.emitAbs(Op);
  };
  // Sine, cosine and tangent pass their angle through this before the built-in; the inverse
  // functions take a ratio and do not.
  auto reduce = [&](IROperand *Op) {
    return G.reduceTrigArgument(Op, false);
  };
  IROperand *R = nullptr;
  int32_t RType = int32_t(ResultTypeId);
  // The case labels are instruction numbers of the set, while the numbers given to the emitters
  // are the generator's own codes. The two orders differ, so a code cannot be worked out from its
  // label in general.
  switch (Number) {
  case 1: R = G.emitUnaryMathBuiltin(X[0], 87); break;
  case 2: R = G.emitUnaryMathBuiltin(X[0], 88); break;
  case 3: R = G.emitUnaryMathBuiltin(X[0], 86); break;
  case 4: case 5: R = G.emitAbs(X[0]); break;
  case 6: case 7: R = G.emitUnaryMathBuiltin(X[0], 84); break;
  case 8: R = G.emitUnaryMathBuiltin(X[0], 85); break;
  case 9: R = G.emitUnaryMathBuiltin(X[0], 89); break;
  case 10: R = G.emitUnaryMathBuiltin(X[0], 90); break;
  case 11: R = G.emitRadiansDegrees(X[0], 60); break;
  case 12: R = G.emitRadiansDegrees(X[0], 61); break;
  case 13: R = G.emitUnaryMathBuiltin(reduce(X[0]), 62); break;
  case 14: R = G.emitUnaryMathBuiltin(reduce(X[0]), 63); break;
  case 15: R = G.emitTan(reduce(X[0])); break;
  case 16: R = G.emitAsinAcos(X[0], 65); break;
  case 17: R = G.emitAsinAcos(X[0], 66); break;
  case 18: R = G.emitAtan(X[0], nullptr); break;
  case 19: case 20: case 21:
    // The three codes follow each other in label order: 20 gives 68 + 1 = 69. The inverse
    // functions below do the same from 71.
    R = G.emitHyperbolic(X[0], 68 + (Number - 19));
    break;
  case 22: case 23: case 24:
    R = G.emitInverseHyperbolic(X[0], 71 + (Number - 22));
    break;
  case 25: if (!need(2)) return 0; R = G.emitAtan(X[0], X[1]); break;
  case 26: if (!need(2)) return 0; R = G.emitPow(X[0], X[1]); break;
  case 27: R = G.emitExp(X[0]); break;
  case 28: R = G.emitLog(absUnlessUnchecked(X[0])); break;
  case 29: R = G.emitUnaryMathBuiltin(X[0], 77); break;
  case 30: R = G.emitUnaryMathBuiltin(absUnlessUnchecked(X[0]), 78); break;
  case 31: R = G.emitUnaryMathBuiltin(absUnlessUnchecked(X[0]), 79); break;
  case 32: R = G.emitUnaryMathBuiltin(absUnlessUnchecked(X[0]), 80); break;
  case 33: R = G.emitDeterminant(X[0]); break;
  case 34: {
    // The type check has shown the matrix to be square, so the column count alone picks the
    // emitter.
    const TypeRecord *T = idTypes.lookup(Ids[0]);
    uint32_t Cols = T && T->kind == TypeMatrix ? T->operands[1] : 0;
    if (Cols == 4)
      R = G.emitMatrixInverse4(X[0]);
    else if (Cols == 3)
      R = G.emitMatrixInverse3(X[0]);
    else if (Cols == 2)
      R = G.emitMatrixInverse2(X[0]);
    else
      return 0;
    break;
  }
  // The pointer form passes the destination and -1 for the type. The struct form in the next case
  // passes no destination and the result type id, from which the two-member result gets its type.
  // Numbers 51 and 52 follow the same pattern.
  case 35: if (!need(2)) return 0; R = G.emitModf(X[0], X[1], -1); break;
  case 36: R = G.emitModf(X[0], nullptr, RType); break;
  case 37: case 38: case 39:
    if (!need(2)) return 0;
    // Code 93 is the minimum and 94 the maximum, shared by the float and both integer forms. The
    // last argument is true only for 79 to 81, the forms that prefer a number over a NaN.
    R = G.emitMinMax(X[0], X[1], 93, false);
    break;
  case 40: case 41: case 42:
    if (!need(2)) return 0;
    R = G.emitMinMax(X[0], X[1], 94, false);
    break;
  case 43: case 44: case 45:
    if (!need(3)) return 0;
    R = G.emitClamp(X[0], X[1], X[2], false);
    break;
  case 46:
    if (!need(3)) return 0;
    R = G.emitMix(X[0], X[1], X[2], X[2]->flags & OperandBoolean ? 97 : 96);
    break;
  case 47: if (!need(3)) return 0; R = G.emitMix(X[0], X[1], X[2], 97); break;
  case 48: if (!need(2)) return 0; R = G.emitStep(X[0], X[1]); break;
  case 49: if (!need(3)) return 0; R = G.emitSmoothStep(X[0], X[1], X[2]); break;
  case 50: if (!need(3)) return 0; R = G.emitFma(X[0], X[1], X[2]); break;
  case 51: if (!need(2)) return 0; R = G.emitFrexp(X[0], X[1], -1); break;
  case 52: R = G.emitFrexp(X[0], nullptr, RType); break;
  case 53: if (!need(2)) return 0; R = G.emitLdexp(X[0], X[1]); break;
  // Each pack code is one below the code of its unpack partner: 54 uses 126 and 63 uses 127, 56
  // uses 120 and 60 uses 121.
  case 54: R = G.emitPackBuiltin(X[0], 126); break;
  case 55: R = G.emitPackBuiltin(X[0], 128); break;
  case 56: R = G.emitPackBuiltin(X[0], 120); break;
  case 57: R = G.emitPackBuiltin(X[0], 122); break;
  case 58: R = G.emitPackBuiltin(X[0], 124); break;
  case 59:
    reportError("Extended instruction PackDouble2x32 not supported");
    return 0;
  case 60: R = G.emitUnpackBuiltin(X[0], 121); break;
  case 61: R = G.emitUnpackBuiltin(X[0], 123); break;
  case 62: R = G.emitUnpackBuiltin(X[0], 125); break;
  case 63: R = G.emitUnpackBuiltin(X[0], 127); break;
  case 64: R = G.emitUnpackBuiltin(X[0], 129); break;
  case 65:
    reportError("Extended instruction UnpackDouble2x32 not supported");
    return 0;
  case 66: R = G.emitGeometricBuiltin(X[0], nullptr, 138, false); break;
  case 67:
    if (!need(2)) return 0;
    R = G.emitGeometricBuiltin(X[0], X[1], 139, false);
    break;
  case 68: if (!need(2)) return 0; R = G.emitCross(X[0], X[1]); break;
  case 69: R = G.emitGeometricBuiltin(X[0], nullptr, 142, false); break;
  case 70:
    if (!need(3)) return 0;
    R = G.emitFaceForward(X[0], X[1], X[2]);
    break;
  case 71: {
    if (!need(2)) return 0;
    // The reflection I - 2 * dot(N, I) * N needs the dot product, so it is emitted first and
    // handed over as a ready operand.
    IROperand *Dot = G.emitGeometricBuiltin(X[0], X[1], 140, false);
    R = G.emitReflect(X[0], X[1], Dot);
    break;
  }
  case 72:
    if (!need(3)) return 0;
    R = G.emitRefract(X[0], X[1], X[2]);
    break;
  case 73: R = G.emitFindBit(X[0], 113); break;
  // The codes do not follow the labels here: 74, the signed search for the highest bit, takes 115
  // and 75, the unsigned one, takes 114.
  case 74: R = G.emitFindBit(X[0], 115); break;
  case 75: R = G.emitFindBit(X[0], 114); break;
  case 76: case 77: case 78: {
    if (Number != 76 && !need(2))
      return 0;
    // An element of an input array interpolates as a symbol of its own.
    IROperand *In = X[0];
    if (In->symbol && In->symbol->type.arraySizes) {
      // The element symbol copies the array's type, drops the array sizes and keeps kind and
      // flags. An input array named color yields color[*].
      SymbolType Element = In->symbol->type;
      Element.setArraySizes(nullptr);
      Symbol *S = symbolManager->createSymbol(Element, In->symbol->getKind());
      S->name = In->symbol->name + "[*]";
      S->flags = In->symbol->flags;
      // The operand is copied before its symbol is replaced. Changing it in place would make the
      // array's own operand, which other instructions may share, point to the element symbol.
      In = G.createOperandCopy(*In);
      In->symbol = S;
      S->operand = In;
    }
    // Only 77 and 78 read X[1]. The code tells the shared emitter whether it is a sample number,
    // 496, or an offset, 497.
    R = Number == 76 ? G.emitInterpolateAtCentroid(In)
                     : G.emitInterpolateAtSampleOffset(
                           In, X[1], Number == 77 ? 496 : 497);
    break;
  }
  case 79: if (!need(2)) return 0; R = G.emitMinMax(X[0], X[1], 93, true); break;
  case 80: if (!need(2)) return 0; R = G.emitMinMax(X[0], X[1], 94, true); break;
  case 81:
    if (!need(3)) return 0;
    R = G.emitClamp(X[0], X[1], X[2], true);
    break;
  default:
    return 0;
  }
  // The result is entered only if an emitter returned an operand, so values gets no null entry
  // from here.
  if (R)
    values[ResultId] = R;
  return 1;
}
