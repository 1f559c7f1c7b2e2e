//===- BuiltInFolding.cpp - Folding of built-in calls on constants --------===//
//
// TAstBuilder::foldCall computes a built-in call of two or three constant
// arguments when the built-in is a component-wise rule or a short formula
// over float vectors. Every product, sum and difference is rounded on its own
// (the file is built without floating-point contraction); a sum of products
// starts from 0.0 and runs in index order. Calls it does not know stay in the
// tree. The caller gives the folded node the built-in's return type.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"

#include <cmath>

namespace {

// The arithmetic a component-wise rule uses, from the first argument.
enum class Kind { Float, Int, Uint };

// Bool and every other type fall under Float, so they are ordered as floats and tagged float again
// by ofKind.
Kind kindOf(const ConstantUnion &V) {
  switch (V.getType()) {
  case EbtInt:
    return Kind::Int;
  case EbtUint:
    return Kind::Uint;
  default:
    return Kind::Float;
  }
}

bool less(Kind K, const ConstantUnion &A, const ConstantUnion &B) {
  switch (K) {
  case Kind::Int:
    return A.getIConst() < B.getIConst();
  case Kind::Uint:
    return A.getUConst() < B.getUConst();
  default:
    return A.getFConst() < B.getFConst();
  }
}

// Copies the raw bits without converting the value and sets a fresh type tag, so a result
// component is tagged int, uint or float whatever tag the chosen argument had.
ConstantUnion ofKind(Kind K, const ConstantUnion &V) {
  ConstantUnion C;
  C.set(V.getBits(), K == Kind::Int    ? uint32_t(EbtInt)
                     : K == Kind::Uint ? uint32_t(EbtUint)
                                       : uint32_t(EbtFloat));
  return C;
}

// The comparison kind of two values: both float, both int, both uint, or
// anything else.
enum class CompareKind { Float, Int, Uint, Truth };

// Both tags must agree to get a numeric comparison. Two bools, or a mixed pair such as int with
// uint, end up as Truth.
CompareKind compareKindOf(const ConstantUnion &X, const ConstantUnion &Y) {
  if (X.getType() == EbtFloat && Y.getType() == EbtFloat)
    return CompareKind::Float;
  if (X.getType() == EbtInt && Y.getType() == EbtInt)
    return CompareKind::Int;
  if (X.getType() == EbtUint && Y.getType() == EbtUint)
    return CompareKind::Uint;
  return CompareKind::Truth;
}

bool componentsEqual(CompareKind K, const ConstantUnion &A,
                     const ConstantUnion &B) {
  // Floats compare by value, so 0.0 equals -0.0 and a not-a-number differs even from itself.
  // Integers compare by their bits, and Truth asks whether the low bytes are both zero or both
  // non-zero.
  switch (K) {
  case CompareKind::Float:
    return A.getFConst() == B.getFConst();
  case CompareKind::Int:
  case CompareKind::Uint:
    return A.getBits() == B.getBits();
  default:
    return ((A.getBits() & 0xff) != 0) == ((B.getBits() & 0xff) != 0);
  }
}

// lessThan and its relatives: signed or unsigned words, IEEE floats
// otherwise (every ordered test is false with a not-a-number).
bool ordered(int32_t Op, CompareKind K, const ConstantUnion &A,
             const ConstantUnion &B) {
  // The generic lambda is instantiated for signed, unsigned and float operands, so one operator
  // switch serves all three. The default stands for greater-or-equal, so callers must pass one of
  // the four ordering operators.
  auto Test = [Op](auto X, auto Y) {
    switch (Op) {
    case EOpLessThan:
      return X < Y;
    case EOpGreaterThan:
      return X > Y;
    case EOpLessThanEqual:
      return X <= Y;
    default:
      return X >= Y;
    }
  };
  switch (K) {
  case CompareKind::Int:
    return Test(A.getIConst(), B.getIConst());
  case CompareKind::Uint:
    return Test(A.getUConst(), B.getUConst());
  default:
    return Test(A.getFConst(), B.getFConst());
  }
}

float dotOf(const ConstantUnion *A, const ConstantUnion *B, int N) {
  float Sum = 0.0f;
  for (int I = 0; I < N; ++I)
    Sum += A[I].getFConst() * B[I].getFConst();
  return Sum;
}

} // namespace

// Gathers the constant arguments, filters the operator, checks the component counts, then
// computes. A null return at any stage means the call is not folded. A new operator needs a case
// in both the filter switch and the computing switch, and a shape rule unless the default one
// suits it.
TAstConstantNode *
TAstBuilder::foldCall(int32_t Op, const TAstAggregateNode::TNodeList &Args) {
  if (Args.empty())
    return nullptr;
  // An index past the end, a null argument and a non-constant one all give null, so the code below
  // can ask for a third argument without knowing the call's length.
  auto ConstantArg = [&](size_t I) -> TAstConstantNode * {
    if (I >= Args.size() || !Args[I])
      return nullptr;
    TAstTypedNode *T = Args[I]->getAsTyped();
    return T ? T->getAsConstant() : nullptr;
  };
  TAstConstantNode *First = ConstantArg(0);
  if (!First || Args.size() < 2)
    return nullptr;
  TAstConstantNode *Second = ConstantArg(1);
  TAstConstantNode *Third = ConstantArg(2);
  if (!Second || !First->getUnionArrayPointer() ||
      !Second->getUnionArrayPointer())
    return nullptr;

  const int N = First->getComponentCount();
  const int M = Second->getComponentCount();
  // K is 0 and Z is null when there is no constant third argument. The next switch must therefore
  // run before anything reads Z.
  const int K = Third ? Third->getComponentCount() : 0;
  const ConstantUnion *X = First->getUnionArrayPointer();
  const ConstantUnion *Y = Second->getUnionArrayPointer();
  const ConstantUnion *Z = Third ? Third->getUnionArrayPointer() : nullptr;

  switch (Op) {
  case EOpClamp:
  case EOpMix:
  case EOpMixBool:
  case EOpSmoothStep:
  case EOpFaceForward:
  case EOpRefract:
    if (!Z)
      return nullptr;
    break;
  case EOpMul:
  case EOpEqual:
  case EOpVectorEqual:
  case EOpNotEqual:
  case EOpVectorNotEqual:
  case EOpLessThan:
  case EOpGreaterThan:
  case EOpLessThanEqual:
  case EOpGreaterThanEqual:
  case EOpAtan:
  case EOpPow:
  case EOpMod:
  case EOpMin:
  case EOpMax:
  case EOpStep:
  case EOpDistance:
  case EOpDot:
  case EOpCross:
  case EOpReflect:
  case EOpOuterProduct:
    break;
  default:
    return nullptr;
  }

  // Overload resolution gives the arguments matching shapes; a call without
  // them is left unfolded rather than read past its values.
  auto Covers = [N](int Count, bool MayBroadcast) {
    // With N = 3, a count of 3 fits; a count of 1 fits only where the rule may repeat a scalar,
    // and 2 never does.
    return Count >= N || (MayBroadcast && Count == 1);
  };
  bool ShapesFit;
  switch (Op) {
  case EOpMod:
  case EOpMin:
  case EOpMax:
    ShapesFit = Covers(M, true);
    break;
  case EOpClamp:
    // Both bounds are scalars or both cover N. One scalar and one vector bound is refused, because
    // the loop below uses a single Scalars flag for the pair.
    ShapesFit = (M == 1 && K == 1) || (M >= N && K >= N);
    break;
  case EOpMix:
    ShapesFit = Covers(M, false) && Covers(K, true);
    break;
  case EOpMixBool:
  case EOpFaceForward:
    ShapesFit = Covers(M, false) && Covers(K, false);
    break;
  case EOpStep:
    // The edge comes first and the value second, so the width of the result is M, and the edge is
    // either repeated or must cover M.
    ShapesFit = N == 1 || N >= M;
    break;
  case EOpSmoothStep:
    // The value is the third argument here, so K sets the width and both edges are measured
    // against it.
    ShapesFit = (N == 1 && M == 1) || (N >= K && M >= K);
    break;
  case EOpCross:
    ShapesFit = N >= 3 && M >= 3;
    break;
  case EOpOuterProduct:
    // Each vector is indexed by its own count, so any pair of sizes stays in range.
    ShapesFit = true;
    break;
  default:
    // The second argument must cover the first. Refract also lands here: its third argument needs
    // no count check because only its first component is read.
    ShapesFit = Covers(M, false);
    break;
  }
  if (!ShapesFit)
    return nullptr;

  // The folded node keeps the first argument's type until the caller sets
  // the return type, so its array covers that type as well.
  ConstantUnion *Out = nullptr;
  auto Result = [&](int Count) {
    // A dot product of two three-component vectors asks for 1 value and gets an array of 3, since
    // N is larger.
    Out = newConstantArray(Count > N ? Count : N);
    return Out;
  };
  // The lambda returns a copy, not a reference into the array. Binding that copy to a const
  // reference, as min and max do, keeps it alive to the end of the loop body.
  auto Broadcast = [](const ConstantUnion *V, int Count, int I) {
    return Count == 1 ? V[0] : V[I];
  };
  switch (Op) {
  case EOpMul:
    Result(N);
    for (int I = 0; I < N; ++I)
      Out[I].setFConst(X[I].getFConst() * Y[I].getFConst());
    break;
  case EOpEqual:
  case EOpVectorEqual:
  case EOpNotEqual:
  case EOpVectorNotEqual: {
    // The kind is taken from component 0 and applied to all the others, so it relies on each
    // argument having one type throughout.
    CompareKind CK = compareKindOf(X[0], Y[0]);
    // Comparing the equality result with Negate flips it for the not-equal operators: equal
    // components give true != true, which is false.
    bool Negate = Op == EOpNotEqual || Op == EOpVectorNotEqual;
    Result(N);
    for (int I = 0; I < N; ++I)
      Out[I].setBConst(componentsEqual(CK, X[I], Y[I]) != Negate);
    break;
  }
  case EOpLessThan:
  case EOpGreaterThan:
  case EOpLessThanEqual:
  case EOpGreaterThanEqual: {
    CompareKind CK = compareKindOf(X[0], Y[0]);
    Result(N);
    for (int I = 0; I < N; ++I)
      Out[I].setBConst(ordered(Op, CK, X[I], Y[I]));
    break;
  }
  case EOpAtan:
    Result(N);
    for (int I = 0; I < N; ++I)
      Out[I].setFConst(atan2f(X[I].getFConst(), Y[I].getFConst()));
    break;
  case EOpPow:
    Result(N);
    for (int I = 0; I < N; ++I)
      Out[I].setFConst(powf(X[I].getFConst(), Y[I].getFConst()));
    break;
  case EOpMod:
    Result(N);
    for (int I = 0; I < N; ++I) {
      // The floor makes the result follow the sign of the divisor: A = -1, B = 3 gives -1 - 3 * -1
      // = 2. A divisor of zero yields a not-a-number.
      float A = X[I].getFConst(), B = Broadcast(Y, M, I).getFConst();
      Out[I].setFConst(A - B * std::floor(A / B));
    }
    break;
  case EOpMin:
  case EOpMax: {
    Kind Kd = kindOf(X[0]);
    Result(N);
    for (int I = 0; I < N; ++I) {
      const ConstantUnion &B = Broadcast(Y, M, I);
      // Y is taken on a tie and whenever a float operand is not a number, because less is then
      // false. So min(NaN, 1.0) gives 1.0, while min(1.0, NaN) gives NaN.
      bool TakeX = Op == EOpMin ? less(Kd, X[I], B) : less(Kd, B, X[I]);
      Out[I] = ofKind(Kd, TakeX ? X[I] : B);
    }
    break;
  }
  case EOpClamp: {
    Kind Kd = kindOf(X[0]);
    bool Scalars = M == 1 && K == 1;
    Result(N);
    for (int I = 0; I < N; ++I) {
      const ConstantUnion &Lo = Scalars ? Y[0] : Y[I];
      const ConstantUnion &Hi = Scalars ? Z[0] : Z[I];
      // The lower bound is applied first and the upper one last, so Hi wins if the bounds are
      // crossed: X = 5, Lo = 8, Hi = 3 gives T = 8, then 3. A not-a-number X becomes Lo in this
      // step.
      const ConstantUnion &T = less(Kd, Lo, X[I]) ? X[I] : Lo;
      Out[I] = ofKind(Kd, less(Kd, T, Hi) ? T : Hi);
    }
    break;
  }
  case EOpMix:
    Result(N);
    for (int I = 0; I < N; ++I) {
      float A = Broadcast(Z, K, I).getFConst();
      // Named products keep the two roundings separate before the sum. X = 2, Y = 10, A = 0.25
      // gives 1.5 + 2.5 = 4.
      float L = X[I].getFConst() * (1.0f - A);
      float R = Y[I].getFConst() * A;
      Out[I].setFConst(L + R);
    }
    break;
  case EOpMixBool: {
    // The selected bits are passed on unconverted under the type of X, except that a bool is
    // reduced to true or false from its low byte.
    uint32_t Code = X[0].getType();
    Result(N);
    for (int I = 0; I < N; ++I) {
      const ConstantUnion &Pick = (Z[I].getBits() & 0xff) ? Y[I] : X[I];
      if (Code == EbtInt || Code == EbtUint)
        Out[I].set(Pick.getBits(), Code);
      else if (Code == EbtBool)
        Out[I].setBConst((Pick.getBits() & 0xff) != 0);
      else
        Out[I].set(Pick.getBits(), EbtFloat);
    }
    break;
  }
  case EOpStep:
    // The test is edge greater than value, so a value equal to its edge gives 1.0.
    Result(M);
    for (int I = 0; I < M; ++I)
      Out[I].setFConst(
          Broadcast(X, N, I).getFConst() > Y[I].getFConst() ? 0.0f : 1.0f);
    break;
  case EOpSmoothStep: {
    bool Scalars = N == 1 && M == 1;
    Result(K);
    for (int I = 0; I < K; ++I) {
      float E0 = (Scalars ? X[0] : X[I]).getFConst();
      float E1 = (Scalars ? Y[0] : Y[I]).getFConst();
      float V = Z[I].getFConst();
      float R;
      // Testing the edges before dividing keeps equal edges away from the division for any ordered
      // value. With E0 = 0, E1 = 4, V = 1, T is 0.25 and R is 0.0625 * 2.5 = 0.15625. A
      // not-a-number V passes both tests, and fmax then turns it into 0.
      if (V <= E0) {
        R = 0.0f;
      } else if (V >= E1) {
        R = 1.0f;
      } else {
        float T = std::fmin(std::fmax((V - E0) / (E1 - E0), 0.0f), 1.0f);
        R = (T * T) * (3.0f - (T + T));
      }
      Out[I].setFConst(R);
    }
    break;
  }
  case EOpDistance: {
    float Sum = 0.0f;
    for (int I = 0; I < N && I < 4; ++I) {
      float D = X[I].getFConst() - Y[I].getFConst();
      Sum += D * D;
    }
    Result(1)[0].setFConst(std::sqrt(Sum));
    break;
  }
  case EOpDot:
    Result(1)[0].setFConst(dotOf(X, Y, N < 4 ? N : 4));
    break;
  case EOpCross: {
    float X0 = X[0].getFConst(), X1 = X[1].getFConst(), X2 = X[2].getFConst();
    float Y0 = Y[0].getFConst(), Y1 = Y[1].getFConst(), Y2 = Y[2].getFConst();
    Result(3);
    Out[0].setFConst(X1 * Y2 - Y1 * X2);
    Out[1].setFConst(X2 * Y0 - Y2 * X0);
    Out[2].setFConst(X0 * Y1 - X1 * Y0);
    break;
  }
  case EOpFaceForward: {
    // The sign comes from the third argument dotted with the second. X is kept only for a negative
    // product; zero negates it.
    float D = dotOf(Z, Y, N < 4 ? N : 4);
    Result(N);
    for (int I = 0; I < N; ++I)
      Out[I].setFConst(D < 0.0f ? X[I].getFConst() : -X[I].getFConst());
    break;
  }
  case EOpReflect: {
    // Subtracts twice the projection of X on Y. X = (1, -1), Y = (0, 1) gives D = -1 and the
    // result (1, 1).
    float D = dotOf(Y, X, N < 4 ? N : 4);
    Result(N);
    for (int I = 0; I < N; ++I)
      Out[I].setFConst(X[I].getFConst() - (D + D) * Y[I].getFConst());
    break;
  }
  case EOpRefract: {
    float Eta = Z[0].getFConst();
    float D = dotOf(Y, X, N < 4 ? N : 4);
    float KK = 1.0f - (Eta * Eta) * (1.0f - D * D);
    Result(N);
    // A negative KK means there is no refracted ray, so the result is the zero vector and the
    // square root below never sees a negative number.
    if (KK < 0.0f) {
      for (int I = 0; I < N; ++I)
        Out[I].setFConst(0.0f);
      break;
    }
    // With Eta = 1 and D = -1, KK is 1 and F is 0, so X passes through unbent.
    float F = std::sqrt(KK) + Eta * D;
    for (int I = 0; I < N; ++I)
      Out[I].setFConst(Eta * X[I].getFConst() - F * Y[I].getFConst());
    break;
  }
  case EOpOuterProduct:
    // Values are stored column by column, one column per component of Y. With N = 2 and M = 3
    // there are six values, and X[1] * Y[2] goes to index 2 * 2 + 1 = 5.
    Result(N * M);
    for (int J = 0; J < M; ++J)
      for (int I = 0; I < N; ++I)
        Out[J * N + I].setFConst(X[I].getFConst() * Y[J].getFConst());
    break;
  }

  // Out is set by now, since each operator that passes the first switch has a case above that
  // allocates it. The node takes its source line from the first argument.
  auto *C = new TAstConstantNode(Out, First->getType());
  C->setLine(First->getLine());
  return C;
}
