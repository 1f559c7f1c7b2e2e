//===- ReferenceFoldingTest.cpp - Folded values against the reference -----===//
//
// Builds constant expressions with the tree builder and compares the folded
// values with those of the Khronos reference front end: the same
// expressions are stored into a buffer by a compute shader, compiled with
// glslangValidator -V, disassembled with spirv-dis, and each stored
// OpConstant is read back. Arithmetic, conversions and packing must match
// bit for bit; functions of the host's math library within 2 ulp. Skipped
// when the tools are not installed.
//
// The reference folds in double precision. The exact cases therefore use
// operands that floats represent exactly and single operations (or chains
// with exact intermediates), for which both give the correctly rounded
// float.
//
//===----------------------------------------------------------------------===//
#include "AstBuilderFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The shell's exit status carries the answer: `command -v` succeeds only if the name resolves, and
// its output is discarded. Name goes into the command line unquoted, so it has to be a single
// plain word.
bool haveTool(const char *Name) {
  std::string Cmd = std::string("command -v ") + Name + " >/dev/null 2>&1";
  return std::system(Cmd.c_str()) == 0;
}

// Returns what the command writes to standard output and sets Status to the raw wait status from
// pclose, or to -1 if no pipe could be opened. Zero means a clean exit. Any other value is not the
// exit code itself: on Linux, exit code 1 arrives as 256. Standard error is not captured unless
// the command redirects it, which is why the callers append 2>&1.
std::string run(const std::string &Cmd, int &Status) {
  std::string Out;
  FILE *P = popen(Cmd.c_str(), "r");
  if (!P) {
    Status = -1;
    return Out;
  }
  char Buf[4096];
  size_t N;
  // The pipe is drained before pclose; closing it earlier would cut off a command that is still
  // writing. Appending by length handles short reads, since Buf is not null-terminated.
  while ((N = fread(Buf, 1, sizeof(Buf), P)) > 0)
    Out.append(Buf, N);
  Status = pclose(P);
  return Out;
}

// A float literal of the disassembly as bits: decimal with enough digits to
// round-trip, or hexadecimal for infinities, not-a-numbers and subnormals.
uint32_t parseFloatBits(const std::string &Text) {
  // strtod accepts hexadecimal floats as well as decimal, so one call reads both spellings.
  double D = std::strtod(Text.c_str(), nullptr);
  const double Two128 = std::ldexp(1.0, 128);
  // A float's infinities and not-a-numbers are spelled with exponent 128, which a double holds as
  // an ordinary finite number. The fraction above 1 is scaled by 2^23 to recover the mantissa
  // field: 0x1p+128 gives 0 and so 0x7f800000, while 0x1.8p+128 gives 0.5 * 8388608 = 0x400000 and
  // so 0x7fc00000. A plain cast to float would lose that payload.
  if (std::fabs(D) >= Two128) {
    uint32_t Mantissa =
        static_cast<uint32_t>((std::fabs(D) / Two128 - 1.0) * 8388608.0);
    return (D < 0 ? 0x80000000u : 0u) | 0x7f800000u | Mantissa;
  }
  // Subnormals also take this path: they are normal numbers in a double and narrow to float
  // exactly.
  return floatBits(static_cast<float>(D));
}

// The constants a disassembled module stores into member M, element K of
// its buffer.
struct StoredConstants {
  // Distinct from the file-level Kind below. It only decides how the literal of an OpConstant is
  // turned into bits.
  enum Kind { Float, Int, Uint };
  // This map and the ones below are keyed by the result id as text, percent sign included.
  std::map<std::string, Kind> Types;
  // Values are held as raw 32-bit patterns whatever their type, so a comparison needs no
  // conversion.
  std::map<std::string, std::pair<Kind, uint32_t>> Constants;
  std::map<std::string, std::vector<std::string>> Composites;
  // Pointer id -> ids of its two indices, member first. They are resolved to numbers only when a
  // store through the pointer is found.
  std::map<std::string, std::pair<std::string, std::string>> Chains;
  // (member, element) -> value id
  std::map<std::pair<uint32_t, uint32_t>, std::string> Stores;

  // A single pass is enough because SPIR-V puts types and constants ahead of function bodies, and
  // an access chain ahead of the store that uses it. Lines of any other shape are ignored.
  void parse(const std::string &Text) {
    std::istringstream In(Text);
    std::string Line;
    while (std::getline(In, Line)) {
      // Splitting on whitespace gives fixed positions: in "%9 = OpConstant %6 1.5", W[0] is the
      // result id, W[2] the opcode, W[3] the type id and W[4] the literal. A store has no result,
      // so its opcode is W[0].
      std::istringstream L(Line);
      std::vector<std::string> W;
      for (std::string T; L >> T;)
        W.push_back(T);
      if (W.size() >= 4 && W[1] == "=") {
        const std::string &Id = W[0], &Op = W[2];
        // For OpTypeInt, W[3] is the width and W[4] the signedness, where 1 means signed.
        // Constants whose type was not recorded here are skipped by the Types.count test below.
        if (Op == "OpTypeFloat")
          Types[Id] = Float;
        else if (Op == "OpTypeInt" && W.size() >= 5)
          Types[Id] = W[4] == "1" ? Int : Uint;
        else if (Op == "OpConstant" && W.size() >= 5 && Types.count(W[3])) {
          Kind K = Types[W[3]];
          // Integers are parsed as 64-bit so that both -1 and 4294967295 are in range; the cast
          // then reduces modulo 2^32, and both become 0xffffffff.
          uint32_t Bits = K == Float ? parseFloatBits(W[4])
                                     : static_cast<uint32_t>(std::stoll(W[4]));
          Constants[Id] = {K, Bits};
        } else if (Op == "OpConstantComposite") {
          Composites[Id] = std::vector<std::string>(W.begin() + 4, W.end());
        } else if (Op == "OpAccessChain" && W.size() >= 7) {
          // W[3] is the pointer type and W[4] the base, so the indices start at W[5]. The base is
          // not recorded, so stores into two different blocks would share keys; the shader must
          // declare a single one. Chains with fewer than two indices fail the size test.
          Chains[Id] = {W[5], W[6]};
        }
      } else if (W.size() == 3 && W[0] == "OpStore" && Chains.count(W[1])) {
        // W[1] is the pointer and W[2] the stored value. The value's id is recorded even if it is
        // no constant; value() tells the two apart. A second store to the same slot replaces the
        // first.
        auto &C = Chains[W[1]];
        if (Constants.count(C.first) && Constants.count(C.second))
          Stores[{Constants[C.first].second, Constants[C.second].second}] =
              W[2];
      }
    }
  }

  // The stored value's bits, or false when the reference did not fold it.
  bool value(uint32_t Member, uint32_t Element, uint32_t &Bits) {
    // There are two ways to fail: no store to this slot was seen, or the stored id is not an
    // OpConstant, as when the shader computes it at run time. Bits is left untouched in both.
    auto S = Stores.find({Member, Element});
    if (S == Stores.end() || !Constants.count(S->second))
      return false;
    Bits = Constants[S->second].second;
    return true;
  }
};

// The numeric order matters: the test uses it to index its counters, the member names and the
// member indices, and it has to match the order of f, i and u in the shader's block.
enum Kind { F, I, U };

class ReferenceFoldingTest : public AstBuilderTest {
protected:
  using Expr = std::function<TAstTypedNode *()>;
  // One expression in two forms, GLSL text for the reference and builder calls for the code under
  // test. Nothing checks that the two agree, so they must be edited together.
  struct Case {
    Kind K;
    // Becomes the right-hand side of an assignment to one array element, so it must be a scalar of
    // type K. Vector and matrix results therefore end in a swizzle or an index.
    std::string Glsl;
    // Runs only when the test calls it, so no nodes are built for a case the reference did not
    // fold. It yields the whole result, without the selection at the end of Glsl.
    Expr Ours;
    // Position in the flat constant array of the value Ours returns, matching the swizzle or index
    // in Glsl. Matrices are laid out column by column: [1][0] of a mat2 is 1 * 2 + 0 = 2.
    unsigned Component;
    int Ulp; // 0: bit-exact
  };

  TAstTypedNode *bin(int32_t Op, TAstTypedNode *L, TAstTypedNode *R) {
    return Builder.buildBinary(Op, L, R, 0, Context);
  }
  TAstTypedNode *un(int32_t Op, TAstTypedNode *V) {
    return Builder.buildUnary(Op, V, 0);
  }
  // Gathers the arguments, in GLSL parameter order, into one aggregate and then gives it the
  // operator. A is null for the first argument and the growing list after that. The node returned
  // by setAggregateOperator is the result to use, not A. Args must not be empty.
  TAstTypedNode *call(int32_t Op, std::initializer_list<TAstNode *> Args) {
    TAstAggregateNode *A = nullptr;
    for (TAstNode *N : Args)
      A = Builder.appendToAggregate(A, N, 0, A);
    return Builder.setAggregateOperator(A, Op, 0)->getAsTyped();
  }
  // Also used to make boolean results comparable: the buffer has no bool member, so comparisons
  // are wrapped in uint() on both sides.
  TAstTypedNode *toUint(TAstTypedNode *V) { return un(EOpConstructUInt, V); }
  TAstTypedNode *toInt(TAstTypedNode *V) { return un(EOpConstructInt, V); }
  TAstTypedNode *toFloat(TAstTypedNode *V) { return un(EOpConstructFloat, V); }

  std::vector<Case> cases();
};

// Operands of the bit-exact cases must be representable as floats; a literal such as 0.1 would
// already differ between the reference's double and the builder's float. Cases of each kind fill
// their array in table order.
std::vector<ReferenceFoldingTest::Case> ReferenceFoldingTest::cases() {
  // The closures in the table outlive this call, so they capture these helpers by copy with [=];
  // capturing by reference would leave them dangling.
  auto f = [this](std::initializer_list<float> V) { return fconst(V); };
  auto i = [this](std::initializer_list<int32_t> V) { return iconst(V); };
  auto u = [this](std::initializer_list<uint32_t> V) { return uconst(V); };
  auto b = [this](std::initializer_list<bool> V) { return bconst(V); };
  // Values are given by column, as in GLSL: {1, 2, 3, 4} has the columns (1, 2) and (3, 4).
  auto m2 = [this](std::initializer_list<float> V) { return mconst(2, 2, V); };
  return {
      // Float arithmetic.
      {F, "1.0 / 3.0", [=] { return bin(EOpDiv, f({1}), f({3})); }, 0, 0},
      {F, "3.0e38 * 10.0", [=] { return bin(EOpMul, f({3.0e38f}), f({10})); },
       0, 0},
      {F, "16777216.0 + 1.0",
       [=] { return bin(EOpAdd, f({16777216.0f}), f({1})); }, 0, 0},
      {F, "1.1754943508222875e-38 / 8.0",
       [=] { return bin(EOpDiv, f({0x1p-126f}), f({8})); }, 0, 0},
      {F, "-2.5 - 0.75 * 3.0",
       [=] { return bin(EOpSub, f({-2.5f}), bin(EOpMul, f({0.75f}), f({3}))); },
       0, 0},
      {F, "(vec3(1.5, 2.5, 3.5) * 2.0).y",
       [=] {
         return bin(EOpMul, f({1.5f, 2.5f, 3.5f}), f({2}));
       },
       1, 0},
      {F, "(mat2(1.0, 2.0, 3.0, 4.0) * vec2(5.0, 6.0)).y",
       [=] {
         // Matrix times column vector: y is 2 * 5 + 4 * 6 = 34.
         return bin(EOpMul, m2({1, 2, 3, 4}), f({5, 6}));
       },
       1, 0},
      {F, "(vec2(5.0, 6.0) * mat2(1.0, 2.0, 3.0, 4.0)).x",
       [=] {
         // With the vector on the left, x is its dot product with the first column, 5 * 1 + 6 * 2
         // = 17. Treating it as matrix times vector would give 23.
         return bin(EOpMul, f({5, 6}), m2({1, 2, 3, 4}));
       },
       0, 0},
      {F, "(mat2(1.0, 2.0, 3.0, 4.0) * mat2(0.5, 1.0, 2.0, 4.0))[1][0]",
       [=] {
         // The second column is 2 * (1, 2) + 4 * (3, 4) = (14, 20), so the element is 14. Swapped
         // operands would give 9.5.
         return bin(EOpMul, m2({1, 2, 3, 4}), m2({0.5f, 1, 2, 4}));
       },
       2, 0},
      {F, "float(16777217)", [=] { return toFloat(i({16777217})); }, 0, 0},
      {F, "float(4294967295u)", [=] { return toFloat(u({0xffffffffu})); }, 0,
       0},
      {F, "intBitsToFloat(0x3fc00000)",
       [=] { return un(EOpIntBitsToFloat, i({0x3fc00000})); }, 0, 0},
      // Float built-ins with exact results.
      {F, "dot(vec3(1.5, 2.0, 3.0), vec3(0.5, 0.25, 4.0))",
       [=] {
         return call(EOpDot, {f({1.5f, 2, 3}), f({0.5f, 0.25f, 4})});
       },
       0, 0},
      {F, "cross(vec3(1.0, 2.0, 3.0), vec3(4.0, 5.0, 6.0)).z",
       [=] {
         return call(EOpCross, {f({1, 2, 3}), f({4, 5, 6})});
       },
       2, 0},
      {F, "length(vec2(3.0, 4.0))",
       [=] {
         return un(EOpLength, f({3, 4}));
       },
       0, 0},
      {F, "distance(vec2(1.0, 1.0), vec2(4.0, 5.0))",
       [=] {
         return call(EOpDistance, {f({1, 1}), f({4, 5})});
       },
       0, 0},
      {F, "normalize(vec2(3.0, 4.0)).y",
       [=] {
         // The length is exactly 5, so the only rounding is that of 4 / 5.
         return un(EOpNormalize, f({3, 4}));
       },
       1, 0},
      {F, "reflect(vec2(1.0, -1.0), vec2(0.0, 1.0)).y",
       [=] {
         return call(EOpReflect, {f({1, -1}), f({0, 1})});
       },
       1, 0},
      {F, "determinant(mat2(1.0, 2.0, 3.0, 4.0))",
       [=] {
         return un(EOpDeterminant, m2({1, 2, 3, 4}));
       },
       0, 0},
      {F, "inverse(mat2(1.0, 2.0, 3.0, 4.0))[1][0]",
       [=] {
         // The determinant is -2 and the element is -3 / -2 = 1.5. Mixing up rows and columns
         // would pick 1 instead.
         return un(EOpInverse, m2({1, 2, 3, 4}));
       },
       2, 0},
      {F, "transpose(mat2(1.0, 2.0, 3.0, 4.0))[0][1]",
       [=] {
         // Yields 3, the first row's second element; without the transposition this position holds
         // 2.
         return un(EOpTranspose, m2({1, 2, 3, 4}));
       },
       1, 0},
      {F, "min(2.5, -1.0)",
       [=] {
         return call(EOpMin, {f({2.5f}), f({-1})});
       },
       0, 0},
      {F, "max(2.5, -1.0)",
       [=] {
         return call(EOpMax, {f({2.5f}), f({-1})});
       },
       0, 0},
      {F, "clamp(1.5, 0.0, 1.0)",
       [=] {
         return call(EOpClamp, {f({1.5f}), f({0}), f({1})});
       },
       0, 0},
      {F, "mix(0.0, 4.0, 0.25)",
       [=] {
         return call(EOpMix, {f({0}), f({4}), f({0.25f})});
       },
       0, 0},
      {F, "step(0.5, 0.25)",
       [=] {
         // The edge comes first: 0.25 lies below 0.5, so the result is 0. Swapped arguments would
         // give 1.
         return call(EOpStep, {f({0.5f}), f({0.25f})});
       },
       0, 0},
      {F, "smoothstep(0.0, 2.0, 0.5)",
       [=] {
         // t is 0.5 / 2 = 0.25, and t * t * (3 - 2 * t) = 0.15625 is exact in a float.
         return call(EOpSmoothStep, {f({0}), f({2}), f({0.5f})});
       },
       0, 0},
      {F, "mod(7.5, 2.0)",
       [=] {
         return call(EOpMod, {f({7.5f}), f({2})});
       },
       0, 0},
      {F, "floor(-1.5)", [=] { return un(EOpFloor, f({-1.5f})); }, 0, 0},
      {F, "ceil(-1.5)", [=] { return un(EOpCeil, f({-1.5f})); }, 0, 0},
      {F, "fract(-1.25)", [=] { return un(EOpFract, f({-1.25f})); }, 0, 0},
      {F, "trunc(-1.5)", [=] { return un(EOpTrunc, f({-1.5f})); }, 0, 0},
      {F, "roundEven(2.5)", [=] { return un(EOpRoundEven, f({2.5f})); }, 0, 0},
      {F, "abs(-3.5)", [=] { return un(EOpAbs, f({-3.5f})); }, 0, 0},
      {F, "sign(-3.0)", [=] { return un(EOpSign, f({-3})); }, 0, 0},
      {F, "sqrt(2.0)", [=] { return un(EOpSqrt, f({2})); }, 0, 0},
      {F, "inversesqrt(4.0)", [=] { return un(EOpInverseSqrt, f({4})); }, 0, 0},
      // Packing.
      {F, "unpackHalf2x16(0xc0003c00u).y",
       [=] { return un(EOpUnpackHalf2x16, u({0xc0003c00u})); }, 1, 0},
      {F, "unpackSnorm2x16(0x00008001u).x",
       [=] { return un(EOpUnpackSnorm2x16, u({0x00008001u})); }, 0, 0},
      {F, "unpackUnorm2x16(0x8000ffffu).y",
       [=] { return un(EOpUnpackUnorm2x16, u({0x8000ffffu})); }, 1, 0},
      {U, "packHalf2x16(vec2(1.0, -2.0))",
       [=] {
         // The first component goes into the low half: 1.0 is 0x3c00 and -2.0 is 0xc000, giving
         // 0xc0003c00, the word the unpackHalf2x16 case starts from.
         return un(EOpPackHalf2x16, f({1, -2}));
       },
       0, 0},
      {U, "packSnorm2x16(vec2(-1.0, 0.5))",
       [=] {
         return un(EOpPackSnorm2x16, f({-1, 0.5f}));
       },
       0, 0},
      {U, "packUnorm2x16(vec2(1.0, 0.5))",
       [=] {
         return un(EOpPackUnorm2x16, f({1, 0.5f}));
       },
       0, 0},
      // Functions of the math library.
      {F, "sin(1.0)", [=] { return un(EOpSin, f({1})); }, 0, 2},
      {F, "cos(2.5)", [=] { return un(EOpCos, f({2.5f})); }, 0, 2},
      {F, "tan(0.75)", [=] { return un(EOpTan, f({0.75f})); }, 0, 2},
      {F, "asin(0.375)", [=] { return un(EOpAsin, f({0.375f})); }, 0, 2},
      {F, "acos(-0.625)", [=] { return un(EOpAcos, f({-0.625f})); }, 0, 2},
      {F, "atan(4.0)", [=] { return un(EOpAtan, f({4})); }, 0, 2},
      {F, "atan(1.0, -1.0)",
       [=] {
         // The same operator as the one-argument atan above, here with y first and x second. The
         // signs select the second quadrant, 3 * pi / 4.
         return call(EOpAtan, {f({1}), f({-1})});
       },
       0, 2},
      {F, "pow(2.0, 0.5)",
       [=] {
         return call(EOpPow, {f({2}), f({0.5f})});
       },
       0, 2},
      {F, "exp(3.25)", [=] { return un(EOpExp, f({3.25f})); }, 0, 2},
      {F, "log(10.0)", [=] { return un(EOpLog, f({10})); }, 0, 2},
      {F, "exp2(5.5)", [=] { return un(EOpExp2, f({5.5f})); }, 0, 2},
      {F, "log2(7.0)", [=] { return un(EOpLog2, f({7})); }, 0, 2},
      {F, "sinh(1.5)", [=] { return un(EOpSinh, f({1.5f})); }, 0, 2},
      {F, "cosh(-2.0)", [=] { return un(EOpCosh, f({-2})); }, 0, 2},
      {F, "tanh(0.25)", [=] { return un(EOpTanh, f({0.25f})); }, 0, 2},
      {F, "asinh(2.0)", [=] { return un(EOpAsinh, f({2})); }, 0, 2},
      {F, "acosh(3.0)", [=] { return un(EOpAcosh, f({3})); }, 0, 2},
      {F, "atanh(0.5)", [=] { return un(EOpAtanh, f({0.5f})); }, 0, 2},
      {F, "radians(90.0)", [=] { return un(EOpRadians, f({90})); }, 0, 2},
      {F, "degrees(1.0)", [=] { return un(EOpDegrees, f({1})); }, 0, 2},
      {F, "refract(vec2(0.6, -0.8), vec2(0.0, 1.0), 0.5).x",
       [=] {
         // 0.6 and 0.8 have no exact float form, so the two sides start from slightly different
         // operands; this case needs the tolerance even without a math library function.
         return call(EOpRefract, {f({0.6f, -0.8f}), f({0, 1}), f({0.5f})});
       },
       0, 2},
      // Signed integers.
      {I, "2147483647 + 1",
       [=] { return bin(EOpAdd, i({2147483647}), i({1})); }, 0, 0},
      {I, "-7 / 2", [=] { return bin(EOpDiv, i({-7}), i({2})); }, 0, 0},
      {I, "-7 % 3", [=] { return bin(EOpMod, i({-7}), i({3})); }, 0, 0},
      {I, "65537 * 65537", [=] { return bin(EOpMul, i({65537}), i({65537})); },
       0, 0},
      {I, "-8 >> 1", [=] { return bin(EOpRightShift, i({-8}), i({1})); }, 0, 0},
      {I, "1 << 31", [=] { return bin(EOpLeftShift, i({1}), i({31})); }, 0, 0},
      {I, "(0x0F0F ^ 0x00FF) | (0x1234 & 0xFF00)",
       [=] {
         // 0x0FF0 | 0x1200 = 0x1FF0.
         return bin(EOpInclusiveOr,
                    bin(EOpExclusiveOr, i({0x0F0F}), i({0x00FF})),
                    bin(EOpAnd, i({0x1234}), i({0xFF00})));
       },
       0, 0},
      {I, "~5", [=] { return un(EOpBitwiseNot, i({5})); }, 0, 0},
      {I, "int(-2.7)", [=] { return toInt(f({-2.7f})); }, 0, 0},
      {I, "min(3, 5)",
       [=] {
         return call(EOpMin, {i({3}), i({5})});
       },
       0, 0},
      {I, "max(-3, -5)",
       [=] {
         return call(EOpMax, {i({-3}), i({-5})});
       },
       0, 0},
      {I, "clamp(9, 0, 8)",
       [=] {
         return call(EOpClamp, {i({9}), i({0}), i({8})});
       },
       0, 0},
      {I, "abs(-5)", [=] { return un(EOpAbs, i({-5})); }, 0, 0},
      {I, "sign(-9)", [=] { return un(EOpSign, i({-9})); }, 0, 0},
      {I, "floatBitsToInt(-1.0)",
       [=] { return un(EOpFloatBitsToInt, f({-1})); }, 0, 0},
      // Unsigned integers, conversions and comparisons.
      {U, "0u - 1u", [=] { return bin(EOpSub, u({0}), u({1})); }, 0, 0},
      {U, "4000000000u / 3u",
       [=] { return bin(EOpDiv, u({4000000000u}), u({3})); }, 0, 0},
      {U, "0xFFFFFFFFu >> 4",
       [=] { return bin(EOpRightShift, u({0xffffffffu}), i({4})); }, 0, 0},
      {U, "max(1u, 4294967295u)",
       [=] {
         // Depends on an unsigned comparison: read as signed, the second operand would be -1 and 1
         // would win.
         return call(EOpMax, {u({1}), u({0xffffffffu})});
       },
       0, 0},
      {U, "uint(3.0e9)", [=] { return toUint(f({3.0e9f})); }, 0, 0},
      {U, "uint(-1)", [=] { return toUint(i({-1})); }, 0, 0},
      {U, "floatBitsToUint(1.5)",
       [=] { return un(EOpFloatBitsToUint, f({1.5f})); }, 0, 0},
      {U, "uint(1.0 < 2.0)",
       [=] { return toUint(bin(EOpLessThan, f({1}), f({2}))); }, 0, 0},
      {U, "uint(2.0 <= 2.0)",
       [=] { return toUint(bin(EOpLessThanEqual, f({2}), f({2}))); }, 0, 0},
      {U, "uint(2.0 >= 3.0)",
       [=] { return toUint(bin(EOpGreaterThanEqual, f({2}), f({3}))); }, 0, 0},
      {U, "uint(vec2(1.0, 2.0) == vec2(1.0, 2.0))",
       [=] {
         // == on vectors yields a single bool, hence component 0. The component-wise equal()
         // further down uses EOpVectorEqual.
         return toUint(bin(EOpEqual, f({1, 2}), f({1, 2})));
       },
       0, 0},
      {U, "uint(lessThanEqual(vec2(1.0, 3.0), vec2(2.0, 2.0)).y)",
       [=] {
         // The comparison gives (true, false), and y selects the false one, so the expected value
         // is 0.
         return toUint(call(EOpLessThanEqual, {f({1, 3}), f({2, 2})}));
       },
       1, 0},
      {U, "uint(equal(ivec2(1, 2), ivec2(1, 3)).y)",
       [=] {
         return toUint(call(EOpVectorEqual, {i({1, 2}), i({1, 3})}));
       },
       1, 0},
      {U, "uint(any(bvec2(false, true)))",
       [=] {
         return toUint(un(EOpAny, b({false, true})));
       },
       0, 0},
      {U, "uint(all(bvec2(true, false)))",
       [=] {
         return toUint(un(EOpAll, b({true, false})));
       },
       0, 0},
      {U, "uint(bool(2.5))",
       [=] { return toUint(un(EOpConstructBool, f({2.5f}))); }, 0, 0},
      {U, "uint(true ^^ false)",
       [=] { return toUint(bin(EOpLogicalXor, b({true}), b({false}))); }, 0, 0},
  };
}

// All expressions go into one shader, so the external tools run only once. Each case gets an array
// element, which links its text to the constant later found in the disassembly; only then is the
// builder's version made and compared.
TEST_F(ReferenceFoldingTest, FoldedValuesMatchTheReferenceFrontEnd) {
  if (!haveTool("glslangValidator") || !haveTool("spirv-dis"))
    GTEST_SKIP() << "glslangValidator or spirv-dis not installed";

  std::vector<Case> Cases = cases();
  // The next free index for each kind during the loop, and the array lengths in the shader
  // afterwards.
  unsigned Count[3] = {0, 0, 0};
  std::vector<unsigned> Slot;
  std::string Body;
  for (const Case &C : Cases) {
    static const char *Member[] = {"f", "i", "u"};
    // Recorded before the increment in the next statement, so Slot[N] is the element that case N
    // is written to.
    Slot.push_back(Count[C.K]);
    Body += "  b." + std::string(Member[C.K]) + "[" +
            std::to_string(Count[C.K]++) + "] = " + C.Glsl + ";\n";
  }
  // Assembled after the loop because the array sizes are known only then. Each kind needs at least
  // one case, since GLSL does not allow arrays of size zero.
  std::string Shader = "#version 310 es\nlayout(local_size_x = 1) in;\n"
                       "layout(std430, binding = 0) buffer B { float f[" +
                       std::to_string(Count[F]) + "]; int i[" +
                       std::to_string(Count[I]) + "]; uint u[" +
                       std::to_string(Count[U]) + "]; } b;\nvoid main() {\n" +
                       Body + "}\n";

  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char Dir[] = "/tmp/vglc-ref-XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  std::string Src = std::string(Dir) + "/fold.comp";
  std::string Spv = std::string(Dir) + "/fold.spv";
  FILE *Out = std::fopen(Src.c_str(), "w");
  ASSERT_NE(Out, nullptr);
  std::fputs(Shader.c_str(), Out);
  // Closing flushes the text to disk, which must happen before the compiler opens the file.
  std::fclose(Out);
  int Status = 0;
  std::string Log =
      run("glslangValidator -V " + Src + " -o " + Spv + " 2>&1", Status);
  ASSERT_EQ(Status, 0) << Log << Shader;
  std::string Text = run("spirv-dis --raw-id " + Spv + " 2>&1", Status);
  ASSERT_EQ(Status, 0) << Text;
  // The directory must be empty for rmdir to succeed, so the files go first. A failed assertion
  // above returns early and leaves them in place.
  std::remove(Src.c_str());
  std::remove(Spv.c_str());
  rmdir(Dir);

  StoredConstants Ref;
  Ref.parse(Text);
  unsigned Compared = 0;
  std::vector<std::string> NotFolded;
  for (size_t N = 0; N < Cases.size(); ++N) {
    const Case &C = Cases[N];
    uint32_t RefBits;
    static const uint32_t MemberIndex[] = {0, 1, 2};
    // An expression the reference did not fold is noted rather than failed; the minimum at the end
    // limits how many may drop out this way.
    if (!Ref.value(MemberIndex[C.K], Slot[N], RefBits)) {
      NotFolded.push_back(C.Glsl);
      continue;
    }
    TAstTypedNode *Ours = C.Ours();
    ASSERT_NE(Ours, nullptr) << C.Glsl;
    // Once the reference has folded an expression, the builder must have done so too. ASSERT is
    // used because the next statement dereferences the constant.
    ASSERT_NE(Ours->getAsConstant(), nullptr) << C.Glsl << " was not folded";
    uint32_t OurBits =
        Ours->getAsConstant()->getUnionArrayPointer()[C.Component].getBits();
    ++Compared;
    // Comparing patterns rather than floats tells -0.0 from 0.0 and lets equal not-a-numbers
    // match.
    if (C.Ulp == 0) {
      EXPECT_EQ(OurBits, RefBits) << C.Glsl;
    } else {
      // Neighbouring floats of the same sign have consecutive bit patterns, so the difference
      // counts ulps: 0x3f800000 and 0x3f800002 are 2 apart. Widening to 64 bits keeps the
      // subtraction from overflowing. Results of opposite sign come out far apart however close to
      // zero they are.
      int64_t D =
          std::llabs(int64_t(int32_t(OurBits)) - int64_t(int32_t(RefBits)));
      EXPECT_LE(D, C.Ulp) << C.Glsl << ": ours " << std::hex << OurBits
                          << ", reference " << RefBits;
    }
  }
  // The reference leaves some built-ins (the packing functions among them)
  // as calls; those are covered against fixed bit patterns elsewhere.
  for (const std::string &G : NotFolded)
    std::printf("not folded by the reference: %s\n", G.c_str());
  std::printf("%u of %zu expressions compared\n", Compared, Cases.size());
  // Keeps the test from passing with little or nothing compared, for example if the disassembly no
  // longer has the layout parse() expects.
  EXPECT_GE(Compared, Cases.size() * 3 / 4);
  // Building the expressions must not have produced any diagnostics either.
  EXPECT_EQ(Sink.getText(), "");
}

} // namespace
