//===- ConstantUnion.h - One folded constant value --------------*- C++ -*-===//
//
// A constant node holds one ConstantUnion per scalar component: a 32-bit value
// word (an int, a uint, the bits of a float, or a bool in its lowest byte)
// and the basic-type code of the value. The layout is 8 bytes: constant
// arrays are copied and serialised as such.
//
// The two-operand operations are those constant folding uses. They compute
// with the GPU's value rules (wrapping integers, single-precision floats) and
// trap when the operands disagree on their type: promotion keeps that from
// happening, so a mismatch is a front-end bug.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_INCLUDE_CONSTANTUNION_H
#define GL_CORE_INCLUDE_CONSTANTUNION_H

#include "llvm/VGPU/VGPUCommon.h"

#include <cstdint>
#include <cstring>

#define VGLC_CONSTANT_UNION_PATH "gl_core/Include/ConstantUnion"
#define VGLC_CONSTANT_UNION_ASSERT(Cond, Msg)                                  \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_CONSTANT_UNION_PATH, __LINE__);                 \
  } while (false)

class ConstantUnion {
public:
  // Basic-type codes of a value (those of TSlType).
  enum : uint32_t { None = 0, Float = 1, Int = 2, Bool = 3, Uint = 4 };

  ConstantUnion() = default;

  static ConstantUnion fromInt(int32_t V) {
    ConstantUnion C;
    C.setIConst(V);
    return C;
  }
  static ConstantUnion fromUint(uint32_t V) {
    ConstantUnion C;
    C.setUConst(V);
    return C;
  }
  static ConstantUnion fromFloat(float V) {
    ConstantUnion C;
    C.setFConst(V);
    return C;
  }
  static ConstantUnion fromBool(bool V) {
    ConstantUnion C;
    C.setBConst(V);
    return C;
  }

  void setIConst(int32_t V) { set(static_cast<uint32_t>(V), Int); }
  void setUConst(uint32_t V) { set(V, Uint); }
  void setFConst(float V) {
    uint32_t Bits;
    std::memcpy(&Bits, &V, sizeof(Bits));
    set(Bits, Float);
  }
  void setBConst(bool V) { set(V ? 1u : 0u, Bool); }
  // The raw word with an explicit type code.
  void set(uint32_t Bits, uint32_t TypeCode) {
    Word = Bits;
    Type = TypeCode;
  }

  int32_t getIConst() const { return static_cast<int32_t>(Word); }
  uint32_t getUConst() const { return Word; }
  float getFConst() const {
    float F;
    std::memcpy(&F, &Word, sizeof(F));
    return F;
  }
  bool getBConst() const { return (Word & 0xff) != 0; }
  uint32_t getBits() const { return Word; }
  uint32_t getType() const { return Type; }

  // Equal type codes and equal values: floats by IEEE equality, ints and
  // uints by their bits, bools by the lowest byte.
  bool operator==(const ConstantUnion &R) const {
    if (Type != R.Type)
      return false;
    switch (Type) {
    case Float:
      return getFConst() == R.getFConst();
    case Bool:
      return getBConst() == R.getBConst();
    default:
      return Word == R.Word;
    }
  }
  bool operator!=(const ConstantUnion &R) const { return !(*this == R); }

  // IEEE (false with a not-a-number), signed or unsigned ordering.
  bool operator<(const ConstantUnion &R) const {
    checkSameType(R);
    switch (Type) {
    case Float:
      return getFConst() < R.getFConst();
    case Int:
      return getIConst() < R.getIConst();
    case Uint:
      return Word < R.Word;
    default:
      VGLC_CONSTANT_UNION_ASSERT(false, "ordering of a non-numeric constant");
    }
    return false;
  }
  bool operator>(const ConstantUnion &R) const { return R < *this; }

  ConstantUnion operator+(const ConstantUnion &R) const {
    return arith(
        R, [](float A, float B) { return A + B; },
        [](uint32_t A, uint32_t B) { return A + B; });
  }
  ConstantUnion operator-(const ConstantUnion &R) const {
    return arith(
        R, [](float A, float B) { return A - B; },
        [](uint32_t A, uint32_t B) { return A - B; });
  }
  ConstantUnion operator*(const ConstantUnion &R) const {
    return arith(
        R, [](float A, float B) { return A * B; },
        [](uint32_t A, uint32_t B) { return A * B; });
  }
  // Integer remainder with the sign of the dividend; the divisor must not be
  // zero. INT_MIN % -1 is 0.
  ConstantUnion operator%(const ConstantUnion &R) const {
    checkSameType(R);
    VGLC_CONSTANT_UNION_ASSERT(R.Word != 0, "constant remainder by zero");
    if (Type == Int) {
      if (R.getIConst() == -1)
        return fromInt(0);
      return fromInt(getIConst() % R.getIConst());
    }
    VGLC_CONSTANT_UNION_ASSERT(Type == Uint, "remainder of a non-integer");
    return fromUint(Word % R.Word);
  }
  // Shifts: the count is the lowest 8 bits of R, whose type may differ from
  // this one (shift operands are not converted). Counts of 32 and more shift
  // everything out; an int shifts right arithmetically.
  ConstantUnion operator>>(const ConstantUnion &R) const {
    uint32_t N = shiftCount(R);
    if (Type == Int) {
      int32_t V = getIConst();
      return fromInt(N >= 32 ? (V < 0 ? -1 : 0) : (V >> N));
    }
    return fromUint(N >= 32 ? 0 : Word >> N);
  }
  ConstantUnion operator<<(const ConstantUnion &R) const {
    uint32_t N = shiftCount(R);
    ConstantUnion C;
    C.set(N >= 32 ? 0 : Word << N, Type);
    return C;
  }
  ConstantUnion operator&(const ConstantUnion &R) const {
    return bitwise(R, Word & R.Word);
  }
  ConstantUnion operator|(const ConstantUnion &R) const {
    return bitwise(R, Word | R.Word);
  }
  ConstantUnion operator^(const ConstantUnion &R) const {
    return bitwise(R, Word ^ R.Word);
  }
  ConstantUnion operator&&(const ConstantUnion &R) const {
    checkBools(R);
    return fromBool(getBConst() && R.getBConst());
  }
  ConstantUnion operator||(const ConstantUnion &R) const {
    checkBools(R);
    return fromBool(getBConst() || R.getBConst());
  }

private:
  void checkSameType(const ConstantUnion &R) const {
    VGLC_CONSTANT_UNION_ASSERT(Type == R.Type,
                               "constant operands of different types");
  }
  void checkBools(const ConstantUnion &R) const {
    VGLC_CONSTANT_UNION_ASSERT(Type == Bool && R.Type == Bool,
                               "logical operation on non-bool constants");
  }
  uint32_t shiftCount(const ConstantUnion &R) const {
    VGLC_CONSTANT_UNION_ASSERT((Type == Int || Type == Uint) &&
                                   (R.Type == Int || R.Type == Uint),
                               "shift of a non-integer constant");
    return R.Word & 0xff;
  }
  ConstantUnion bitwise(const ConstantUnion &R, uint32_t Bits) const {
    checkSameType(R);
    VGLC_CONSTANT_UNION_ASSERT(Type == Int || Type == Uint,
                               "bitwise operation on a non-integer constant");
    ConstantUnion C;
    C.set(Bits, Type);
    return C;
  }
  template <class FloatOp, class IntOp>
  ConstantUnion arith(const ConstantUnion &R, FloatOp F, IntOp I) const {
    checkSameType(R);
    if (Type == Float)
      return fromFloat(F(getFConst(), R.getFConst()));
    VGLC_CONSTANT_UNION_ASSERT(Type == Int || Type == Uint,
                               "arithmetic on a non-numeric constant");
    ConstantUnion C;
    C.set(I(Word, R.Word), Type);
    return C;
  }

  uint32_t Word = 0;
  uint32_t Type = None;
};

static_assert(sizeof(ConstantUnion) == 8,
              "a constant value is a value word and a type word");

#endif // GL_CORE_INCLUDE_CONSTANTUNION_H
