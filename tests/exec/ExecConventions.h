//===- ExecConventions.h - Results the instruction set leaves open -*- C++
//-*-===//
//
// The one table of choices both sides of the execution check share where
// the instruction set does not fix a result: the bit pattern of a compare,
// float-to-integer rounding without a rounding flag, what "(even)" rounds,
// the pieces of the 16-bit multiplies, the place of a half register in the
// single pool, the order of a plane evaluation, the lanes of a quad. Each
// row carries its reason; the functions below are the rows as code, so the
// machine side and the IR side compute them the same way.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_EXEC_EXECCONVENTIONS_H
#define VGLC_TESTS_EXEC_EXECCONVENTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vglc_exec {

struct Convention {
  const char *Name;
  const char *Choice;
  const char *Reason;
};

// Every row, in a fixed order.
const std::vector<Convention> &conventions();

// cmps.* into a register: 1 or 0 (of the destination's width); into p0: the
// predicate, complemented by (sat) on a float compare. cmpv.*: all ones or
// 0 of the destination's width.
constexpr uint32_t CompareTrue = 1;
uint32_t vectorCompareTrue(bool FullDestination);

// A conversion from float to integer without a rounding flag rounds toward
// zero; "(even)" to nearest with ties to even; "(pos_infinity)" and
// "(neg_infinity)" as named. Mode: the word's rounding field 0-3. NaN gives
// 0, out-of-range values saturate.
int32_t floatToSigned(uint32_t FloatBits, uint32_t Mode);
uint32_t floatToUnsigned(uint32_t FloatBits, uint32_t Mode);
// Integer to float conversions round to nearest even without a flag.
uint32_t signedToFloat(int32_t V, uint32_t Mode);
uint32_t unsignedToFloat(uint32_t V, uint32_t Mode);

// The 16-bit multiply pieces on 32-bit operands, results modulo 2^32:
// mull.u  (a & 0xffff) * (b & 0xffff)
// madsh.u16 ((a >> 16) * (b & 0xffff) << 16) + c
// madsh.m16 (int16(a >> 16) * (b & 0xffff) << 16) + c
// mul.u / mul.s on full sources: the low 24 bits of each operand (sign
// extended for mul.s); on half sources the 16-bit operands.
uint32_t mullU(uint32_t A, uint32_t B);
uint32_t madshU16(uint32_t A, uint32_t B, uint32_t C);
uint32_t madshM16(uint32_t A, uint32_t B, uint32_t C);
uint32_t mulU24(uint32_t A, uint32_t B);
uint32_t mulS24(uint32_t A, uint32_t B);

// The single pool: where half component H lives in the full file. On
// generation code 2 (Mk3) hr(2n).c and hr(2n+1).c are the low and high
// halves of r(n).c; from code 3 (Mk4) on hr components 2p and 2p + 1 are the
// low and high halves of r component p. Codes 0 and 1 have no pool.
struct HalfPlace {
  uint32_t FullComp;
  bool High;
};
HalfPlace halfPlace(uint32_t HalfComp, uint32_t Generation);

// A plane c0 + c1 i + c2 j, evaluated as t = c1 * i + c0, then c2 * j + t,
// each step rounded to nearest even (f32 patterns).
uint32_t evalPlane(uint32_t C0, uint32_t C1, uint32_t C2, uint32_t I,
                   uint32_t J);

// Quad lanes: lane = 2 * y + x. dsx of lane n is v(right) - v(left) of its
// row, dsy v(bottom) - v(top) of its column, the same for both lanes of the
// pair (coarse differences within the quad).
constexpr uint32_t quadLane(uint32_t X, uint32_t Y) { return 2 * Y + X; }
uint32_t quadDsx(const uint32_t V[4], uint32_t Lane);
uint32_t quadDsy(const uint32_t V[4], uint32_t Lane);

// Float arithmetic as the GPU rounds it: to nearest even, or toward zero on
// generation 0 (Mk1). Results are f32 patterns.
uint32_t gpuAdd(uint32_t A, uint32_t B, bool TowardZero);
uint32_t gpuMul(uint32_t A, uint32_t B, bool TowardZero);
// mad rounds the product, then the sum (not fused).
uint32_t gpuMad(uint32_t A, uint32_t B, uint32_t C, bool TowardZero);

// Buffer atomics: one 32-bit word read, changed and written; the operation
// returns the word before it. The lanes of one atomic instruction (and on
// the IR side the lanes of a run) take their turns in lane order.
enum class AtomicOp : uint8_t {
  None,
  Add,
  Sub,
  And,
  Or,
  Xor,
  SMin,
  SMax,
  UMin,
  UMax,
  Xchg,
  CmpXchg
};
// The operation of a bounds-checked atomic's name ("llvm.vgpu.atomic.add.oob",
// "llvm.vgpu.atomic64.cmp.xchg.oob.i32", ...); None for inc, dec and others.
AtomicOp atomicOperation(const std::string &Name);
// The word an operation leaves from Old and the value V (Compare for a
// compare-exchange, which leaves V where Old equals Compare and Old
// elsewhere); false for None.
bool atomicResult(AtomicOp Op, uint32_t Old, uint32_t V, uint32_t Compare,
                  uint32_t &New);

// Ill-conditioned outputs: the IR side's runs with every rounding float
// operation's result moved by up to the ulps of its class: runs 1-4 move
// every result the full count up, down, away from zero and toward zero;
// the others by counts a seed picks per run, operation and lane.
constexpr unsigned PerturbedRuns = 32;
constexpr int ArithmeticUlps = 1;     // add, sub, mul, mad, fma
constexpr int DivisionUlps = 3;       // a / b, as a * rcp(b) may give it
constexpr int TranscendentalUlps = 4; // sqrt, rsq, rcp, exp2, log2, sin ...
// Bits (an f32, or the f16 in the low half when Width is 16) moved K ulps
// away from zero (toward it when K < 0). Zero, infinities and NaN stay; a
// move never crosses zero nor reaches infinity.
uint32_t moveUlps(uint32_t Bits, unsigned Width, int K);
// One operation's result Bits (Width 32 or 16) in run Run (0: unmoved) of
// a set whose moves Seed picks, at the operation's site and lane.
uint32_t perturbedBits(uint32_t Bits, unsigned Width, uint64_t Seed,
                       unsigned Run, uint32_t Site, uint32_t Lane, int Ulps);

} // namespace vglc_exec

#endif // VGLC_TESTS_EXEC_EXECCONVENTIONS_H
