//===- ExecConventions.cpp - Results the instruction set leaves open ------===//
#include "ExecConventions.h"

#include <cfenv>
#include <cmath>
#include <cstring>

namespace vglc_exec {

// Keeps a table of rules for results the instruction set leaves open, and the bit-level arithmetic
// that carries out many of them. Values travel as raw 32-bit words, so float operands are
// reinterpreted on the way in and out. The float operations and integer-to-float conversions run
// on the host's own arithmetic with its rounding mode switched for one call, and the larger ones
// are built from the smaller: a plane from two multiply-adds, a multiply-add from a product and a
// sum. Perturbed runs first choose a signed ulp count and then move the bits by it. Atomics are
// handled in two steps, from intrinsic name to operation and from operation to new word.
const std::vector<Convention> &conventions() {
  // Built once, on the first call, and then shared, so references into it stay valid for callers.
  // Each entry holds the case, the rule chosen and the reason for it. Several rules are carried
  // out by functions below, so a change to one, such as which half of a register is the low one,
  // has to be made in both places.
  static const std::vector<Convention> Table = {
      {"compare result", "cmps.* writes 1 or 0; cmpv.* all ones or 0",
       "the selects take any non-zero condition as true, and the division "
       "sequences OR a cmpv result into a quotient to make it all ones, so "
       "cmpv must give all ones; cmps feeds an and with 1 in the listings, "
       "so 1 is the one value both uses agree with"},
      {"(sat) on a compare",
       "on a float compare into p0 the predicate is the complement of the "
       "compare's condition (NaN operands set it); on a compare into a "
       "register, or an integer compare, no meaning (refused by name)",
       "the instruction text names the flag only as saturate; the selector "
       "writes an unordered relation (ugt, uge, ult, ule) into a predicate "
       "register as one compare with the inverse ordered condition and the "
       "flags word's saturate bit set, where into a general register it is "
       "the inverse compare, a not and an and with 1; the flag stands for "
       "that not, and the inverse ordered condition's complement is "
       "exactly the unordered relation, NaN included"},
      {"float to integer", "toward zero without a rounding flag",
       "the C conversion the IR's fptosi/fptoui states; NaN gives 0 and "
       "values out of range saturate, as the GPU number formats do"},
      {"(even)", "round to nearest, ties to even",
       "the flag's own name; on integer to float and float to integer "
       "conversions alike"},
      {"integer to float", "nearest even without a flag",
       "the IR's sitofp/uitofp round to nearest"},
      {"min.f / max.f", "one NaN operand gives the other operand",
       "the IEEE minNum and maxNum the IR's minnum and maxnum name"},
      {"mull.u", "low 16 bits x low 16 bits, 32-bit product",
       "the first piece of a 32-bit multiply: the three pieces must sum to "
       "the low word of the product"},
      {"madsh.u16 / madsh.m16",
       "((a >> 16) x (b & 0xffff)) << 16 + c; m16 takes a's high half signed",
       "the multiply sequence calls it twice with the operands swapped, so "
       "one call must take the high half of its first operand; the sign of "
       "the high half does not change the low 32 bits"},
      {"mul.u / mul.s", "24-bit operands on full sources, 16-bit on half",
       "the opcode serves the 16- and 24-bit multiplies"},
      {"single pool",
       "Mk3: hr(2n).c low and hr(2n+1).c high half of r(n).c; "
       "Mk4 on: hr 2p low and 2p + 1 high half of r p",
       "the register file's overlap rules name which halves share a full "
       "register, not which half is the low one; low first is the natural "
       "order of a little-endian word"},
      {"half arithmetic",
       "operands widened exactly, the operation in f32 "
       "(rounded as the chip rounds f32), then narrowed",
       "the exact half operations of the arithmetic library are the unary "
       "routines; products of halves are exact in f32, so only sums can "
       "round twice"},
      {"transcendental unit on halves",
       "rcp .. sqrt of a half operand: "
       "widened, the unit's f32 result "
       "narrowed as the chip rounds",
       "the unit's half slots are rsqh, log2h and exp2h only"},
      {"half constants",
       "hc k is half k & 1 of constant word k / 2, low "
       "half first",
       "the constant file holds 32-bit words; two half slots per word in "
       "little-endian order"},
      {"plane evaluation", "(c1 i + c0) then c2 j + that, each rounded",
       "the order of the pulled-interpolation sequence, two multiply-adds"},
      {"mad.f32 / mad.f16", "product rounded, then sum rounded",
       "the GPU's mad is not fused (the exact arithmetic rounds product and "
       "sum apart)"},
      {"quad lanes", "lane = 2y + x; coarse differences within the quad",
       "a 2x2 quad with both lanes of a row (column) sharing one difference"},
      {"(clamp)",
       "the (clamp) of mad.f16 / mad.f32 clamps to [0, 1] like "
       "(sat)",
       "the flag is the saturate bit of the instruction flags; the text "
       "only names it apart"},
      {"sel.*",
       "sel d, x, c, y: x where c is true, else y; true: b32/b16 "
       "non-zero, s32/s16 c >= 0, f32/f16 c >= 0 (NaN false)",
       "the select instructions' operand order; the float selects are the "
       "greater-or-equal selects"},
      {"fragment (i, j)",
       "a fragment lane starts with i and j in the register pair the "
       "object's barycentric record names, r0.x and r0.y without one "
       "unless an input record places its value there",
       "the interpolations of the listings read (i, j) from that pair "
       "before any instruction writes it"},
      {"centroid (i, j)",
       "the same (i, j) as the centre, in the registers the centroid "
       "record names",
       "the environment's quad is covered, so each pixel's centroid is its "
       "centre"},
      {"r63", "a write to register 63 is dropped",
       "the interpolation that only ends the interpolation phase writes "
       "r63; no read of it has a meaning"},
      {"kill",
       "a lane whose kill condition holds stops and is marked in the "
       "kill mask; the others go on",
       "one lane of a quad may be discarded alone"},
      {"private addresses",
       "byte addresses; a word access at 4k reads "
       "word k; ldp/stp's last operand is the count of "
       "consecutive components",
       "the record sizes scratch in words and the 16-bit forms exist, so "
       "the address must reach half words; a store of r1.x with count 4 "
       "follows a repeated move that fills r1.y..r1.w"},
      {"flow over lanes",
       "lanes run in lock step at the lowest pending "
       "instruction index",
       "structured code reconverges where the lanes' paths meet"},
      {"getone",
       "the first active lane (lowest lane number) goes on with the next "
       "instruction; every other active lane branches to the target",
       "the selector lowers a branch on llvm.vgpu.getone to a getone that "
       "branches to the false block and falls through into the true one, "
       "and the serialising loops (getone, the body, a jump back from the "
       "wait block) elect each lane once; which lane comes first is not "
       "given, and the lowest is the one order a lock-step run has"},
      {"preamble",
       "shps (printed yield in code 2) and shpe go on with the next "
       "instruction: the preamble runs, once, in this run",
       "the preamble runs once per draw and its branch skips it only where "
       "it already ran; a run of the check is the draw's only wave, and on "
       "Mk3 the word has no target at all (the encoder writes the block "
       "target of sub-operation 23 from Mk4 on); getone then gives the "
       "preamble to one lane while the others wait at the main body, whose "
       "index lies past the preamble's"},
      {"stc",
       "stc c[d], r, n stores n consecutive full components from r into "
       "the constant file from component d",
       "the last operand of the private and local stores is their count "
       "the same way, and a preamble stores its four results with one "
       "'stc c[32], r0.x, 4' that the main body reads back as c8.x..c8.w"},
      {"end of a merged vertex stage",
       "in a vertex stage, an end with a chsh after it ends the vertex "
       "part only: the lanes go on to the hand-over part, up to the next "
       "end",
       "a vertex stage that feeds a stage other than the fragment one ends "
       "its vertex part (endvs, an end) and then stores its outputs to "
       "local memory and hands over with chmask and chsh; the stage module "
       "runs both parts, and nothing else reaches the second"},
      {"buffer atomics",
       "one 32-bit word read, changed and written, the word before it "
       "returned; a global atomic's buffer is the one whose part of global "
       "memory holds its address, its word the element of its third "
       "operand, as ldgb and stgb name theirs; the lanes of an atomic "
       "instruction take their turns in lane order, and on the IR side "
       "each lane runs whole before the next; a compare-exchange writes "
       "only where the word equals the compare operand; an access is never "
       "out of bounds (the buffers have no end)",
       "the atomic built-ins return the word's previous value; the atomic "
       "word names no binding, so only its address can name the buffer, "
       "and the objects' address holds the descriptor base alone where the "
       "element is a constant; the order of the lanes of one instruction "
       "is not given, and lane order makes both sides alike for a program "
       "with one atomic per word; the bounds the hardware checks the "
       "element against are not given, and the environment's buffers take "
       "every offset"},
      {"movmsk",
       "movmsk.wN d writes the mask of the lanes that run it, bit i of "
       "word k for lane 32 k + i, into N / 32 consecutive components from "
       "d; the run's lanes are one wave",
       "the instruction is the selection of the active-mask intrinsic, whose "
       "four words are the mask of the active invocations, and its width is "
       "the count of words the destination takes; which invocation holds "
       "which bit is not given, and lane order is the one order a lock-step "
       "run has (a run of the check is the draw's only wave)"},
      {".s2en",
       "modes 0 and 4: the half register the word names holds the sampler "
       "slot and the next half component the texture slot, each lane its "
       "own; other modes have no meaning here",
       "the register forms take the resource as a pair of consecutive "
       "registers in the place of the immediate sampler and texture slots, "
       "in that order, half precision in mode 0 (4 is its per-lane form); "
       "the word names the first register only"},
      {"undefined values",
       "an undef or poison operand of the stage module is 0 on the IR side; "
       "the machine's registers hold 0 until written, in every run",
       "a module may read a value no path wrote (an out structure's member "
       "a branch leaves unset, weighed by 0 later); the language gives it "
       "no value, and the host's compiled code would read whatever its "
       "register or stack slot held, which changes from run to run"},
      {"ill-conditioned outputs",
       "a float output beyond its precision's bound is judged again: the "
       "IR side runs 32 more times on the same set, each rounding float "
       "operation's result moved by up to its ulps (add, sub, mul, mad, fma "
       "1; a division 3; sqrt, rsq, rcp, exp2, log2, sin, cos, pow 4): "
       "four runs move every result the full count up, down, away from "
       "and toward zero (each rounding directed, as a chip rounding toward "
       "zero does), the others by counts a seed picks per operation and "
       "lane; the machine's value agrees when it lies in "
       "the runs' spread (the unmoved run with them) widened by the bound; "
       "a kill agrees when a run gives the machine's verdict; integers stay "
       "exact",
       "two correct orders of the same operations differ in each rounding "
       "by an ulp or so (a division as a reciprocal and a product by the "
       "reciprocal's ulps, the transcendental unit by its few), and where "
       "an output amplifies them (a fract of a large product, a floor of a "
       "scaled depth, a threshold) no fixed bound can judge it; what the "
       "moved runs reach on that input is how far correct orders drift "
       "there, while a well-conditioned output's spread stays inside its "
       "bound"},
  };
  return Table;
}

// The true value fills the destination's own width: a half destination gets 0xFFFF with the upper
// 16 bits zero. A plain 1 would not do, because the division sequences OR this value into a
// quotient to force it to all ones.
uint32_t vectorCompareTrue(bool FullDestination) {
  return FullDestination ? 0xFFFFFFFFu : 0xFFFFu;
}

// Copying the bytes reinterprets the word without breaking the aliasing rules, as a pointer cast
// would. NaN payloads and the sign of zero matter to callers, so the value is never converted
// numerically.
static float asFloat(uint32_t B) {
  float F;
  std::memcpy(&F, &B, 4);
  return F;
}
static uint32_t asBits(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}

static double roundBy(double X, uint32_t Mode) {
  switch (Mode) {
  case 1:
    // nearbyint follows the host's current rounding mode and nothing here sets it, so this case
    // must not run inside a RoundScope that chose another mode.
    return std::nearbyint(X); // default environment: nearest even
  case 2:
    return std::ceil(X);
  case 3:
    return std::floor(X);
  default:
    return std::trunc(X);
  }
}

// Rounds first and saturates afterwards, so the limits apply to the rounded value: -0.5 gives 0 in
// mode 0 and -1 in mode 3, while 1e10 gives INT32_MAX.
int32_t floatToSigned(uint32_t FloatBits, uint32_t Mode) {
  float F = asFloat(FloatBits);
  // NaN has to leave before the range tests: it fails both comparisons and would reach the integer
  // cast, which is undefined for it.
  if (std::isnan(F))
    return 0;
  double R = roundBy(F, Mode);
  // The limit is compared in double because 2147483647 has no exact float. Out-of-range values
  // must stop here, since casting them is undefined; the largest float below 2^31, 2147483520,
  // passes and converts exactly.
  if (R >= 2147483647.0)
    return INT32_MAX;
  if (R <= -2147483648.0)
    return INT32_MIN;
  return int32_t(R);
}

uint32_t floatToUnsigned(uint32_t FloatBits, uint32_t Mode) {
  float F = asFloat(FloatBits);
  if (std::isnan(F))
    return 0;
  double R = roundBy(F, Mode);
  if (R >= 4294967295.0)
    return UINT32_MAX;
  // Catches every negative value and both zeros after rounding. With -0.5, mode 0 yields -0.0 and
  // mode 3 yields -1, and both end as 0 instead of reaching a cast that is undefined for -1.
  if (R <= 0)
    return 0;
  return uint32_t(R);
}

namespace {
// Holds the host's rounding mode for the length of a scope and puts the former one back on every
// way out. The mode belongs to the thread, so leaving it changed would alter later float work
// there, such as the nearest case of roundBy. The mode is only written when it differs from the
// current one.
struct RoundScope {
  int Old;
  explicit RoundScope(int Mode) : Old(std::fegetround()) {
    if (Mode != Old)
      std::fesetround(Mode);
  }
  ~RoundScope() {
    if (std::fegetround() != Old)
      std::fesetround(Old);
  }
};
// Unlike roundBy, mode 0 means nearest here: integer to float without a flag rounds to nearest
// even, whereas float to integer without one truncates. Any mode other than 2 and 3 also falls to
// nearest.
int hostMode(uint32_t Mode) {
  switch (Mode) {
  case 2:
    return FE_UPWARD;
  case 3:
    return FE_DOWNWARD;
  default:
    return FE_TONEAREST;
  }
}
} // namespace

// Rounding matters only beyond 24 significant bits: 16777217 becomes 16777216 in mode 0 and
// 16777218 in mode 2.
uint32_t signedToFloat(int32_t V, uint32_t Mode) {
  RoundScope S(hostMode(Mode));
  // The volatile read keeps the conversion from being folded at compile time, where the mode set
  // above would have no effect.
  volatile int32_t X = V;
  return asBits(float(X));
}

// Works as signedToFloat does, but reads the word as unsigned: 0xFFFFFFFF becomes 4294967296 to
// nearest and 4294967040 in mode 3.
uint32_t unsignedToFloat(uint32_t V, uint32_t Mode) {
  RoundScope S(hostMode(Mode));
  volatile uint32_t X = V;
  return asBits(float(X));
}

// The first of three pieces of a 32-bit multiply; the largest product, 0xFFFE0001, still fits. For
// 0x00020003 x 0x00040005 this gives 15, and madshU16 called twice with the operands swapped adds
// 10 << 16 and 12 << 16, giving 0x0016000F, the low word of the full product.
uint32_t mullU(uint32_t A, uint32_t B) { return (A & 0xFFFF) * (B & 0xFFFF); }

// C carries the sum of the earlier pieces. The shift and the sum wrap modulo 2^32, which is
// wanted, as only the low word of the product is kept.
uint32_t madshU16(uint32_t A, uint32_t B, uint32_t C) {
  return (((A >> 16) * (B & 0xFFFF)) << 16) + C;
}

// The signed high half times an unsigned 16-bit value stays within int32_t, so the product cannot
// overflow. It becomes unsigned before the shift so that no negative number is shifted. With A =
// 0xFFFF0000, B = 3 and C = 0 the product is -3 and the result 0xFFFD0000, the same as from
// madshU16.
uint32_t madshM16(uint32_t A, uint32_t B, uint32_t C) {
  int32_t Hi = int16_t(uint16_t(A >> 16));
  return (uint32_t(Hi * int32_t(B & 0xFFFF)) << 16) + C;
}

// Bits 24 to 31 of both operands are ignored, so 0x01000002 x 3 is 6. The product can take 48
// bits; it is formed in 64 and its low word kept.
uint32_t mulU24(uint32_t A, uint32_t B) {
  return uint32_t(uint64_t(A & 0xFFFFFF) * uint64_t(B & 0xFFFFFF));
}

uint32_t mulS24(uint32_t A, uint32_t B) {
  // Shifting up by 8 puts bit 23 in the sign position, and the signed shift back copies it down:
  // 0x00FFFFFF becomes -1. Times 2 that gives 0xFFFFFFFE, where mulU24 gives 0x01FFFFFE.
  int64_t X = int32_t(A << 8) >> 8, Y = int32_t(B << 8) >> 8;
  return uint32_t(uint64_t(X * Y));
}

// Maps a half component to the full component that holds it and tells whether it is the high half.
// From generation 3 on, neighbouring halves share a word: 5 lies in the high half of component 2.
HalfPlace halfPlace(uint32_t HalfComp, uint32_t Generation) {
  if (Generation >= 3)
    return {HalfComp / 2, (HalfComp & 1) != 0};
  // Before that, whole half registers pair up and the component letter is kept. Component 13 is
  // hr3.y, so M = 3 and C = 1, which gives component 5 (r1.y), high half.
  uint32_t M = HalfComp / 4, C = HalfComp % 4;
  return {4 * (M / 2) + C, (M & 1) != 0};
}

// Adds in f32 under the chosen rounding. For 1 + 3 x 2^-25, nearest gives 0x3F800001 and toward
// zero 0x3F800000.
uint32_t gpuAdd(uint32_t A, uint32_t B, bool TowardZero) {
  RoundScope S(TowardZero ? FE_TOWARDZERO : FE_TONEAREST);
  volatile float X = asFloat(A), Y = asFloat(B);
  // The volatile operands and result make the sum happen at run time, rounded to float and stored
  // before S restores the mode. Without them it could be folded or moved out of the scope.
  volatile float R = X + Y;
  return asBits(R);
}

uint32_t gpuMul(uint32_t A, uint32_t B, bool TowardZero) {
  RoundScope S(TowardZero ? FE_TOWARDZERO : FE_TONEAREST);
  volatile float X = asFloat(A), Y = asFloat(B);
  volatile float R = X * Y;
  return asBits(R);
}

// The product is rounded before the sum sees it, so this must not become a fused operation. With A
// = B = 1 + 2^-12 and C = -1 the result is 2^-11, where a fused one would keep a further 2^-24.
uint32_t gpuMad(uint32_t A, uint32_t B, uint32_t C, bool TowardZero) {
  return gpuAdd(gpuMul(A, B, TowardZero), C, TowardZero);
}

// The order is part of the result, since each step rounds: C1 x I + C0 comes first, then C2 x J is
// added to it. With C0, C1, C2 = 1, 2, 4 and I, J = 0.5, 0.25 the steps give 2 and then 3.
uint32_t evalPlane(uint32_t C0, uint32_t C1, uint32_t C2, uint32_t I,
                   uint32_t J) {
  return gpuMad(C2, J, gpuMad(C1, I, C0, false), false);
}

// Both lanes of a row get the same right-minus-left difference. With V = 1, 4, 10, 20, lanes 0 and
// 1 get 3 and lanes 2 and 3 get 10. Only the low two bits of Lane count.
uint32_t quadDsx(const uint32_t V[4], uint32_t Lane) {
  uint32_t Row = (Lane & 3) / 2;
  // Flipping the sign bit negates the left value, so the subtraction goes through gpuAdd and
  // rounds as it does.
  return gpuAdd(V[2 * Row + 1], V[2 * Row] ^ 0x80000000u, false);
}

// The same for columns, lower row minus upper: with V = 1, 4, 10, 20, lanes 0 and 2 get 9 and
// lanes 1 and 3 get 16.
uint32_t quadDsy(const uint32_t V[4], uint32_t Lane) {
  uint32_t Col = (Lane & 3) % 2;
  return gpuAdd(V[2 + Col], V[Col] ^ 0x80000000u, false);
}

// Neighbouring floats of one sign have neighbouring magnitude bits, so adding K to the magnitude
// moves the value K ulps. A positive K thus moves away from zero for either sign: 0x3F800000 with
// K = -1 becomes 0x3F7FFFFF. Width 16 works on the low half and returns the upper bits as zero.
uint32_t moveUlps(uint32_t Bits, unsigned Width, int K) {
  uint32_t SignBit = Width == 16 ? 0x8000u : 0x80000000u;
  uint32_t Inf = Width == 16 ? 0x7C00u : 0x7F800000u;
  if (Width == 16)
    Bits &= 0xFFFF;
  uint32_t Sign = Bits & SignBit, Mag = Bits & (SignBit - 1);
  // Zeros, infinities and NaNs come back unmoved, so a perturbation does not turn an exact zero
  // into a tiny number or an infinity into a NaN.
  if (Mag == 0 || Mag >= Inf || K == 0)
    return Bits;
  // Signed 64-bit arithmetic lets a small magnitude go below zero without wrapping to a huge one.
  // The clamps that follow stop it at zero of the same sign and at the largest finite value, so a
  // move neither changes the sign nor creates an infinity.
  int64_t M = int64_t(Mag) + K;
  if (M < 0)
    M = 0;
  if (M >= int64_t(Inf))
    M = Inf - 1;
  return Sign | uint32_t(M);
}

// The move depends only on the arguments, so the same seed, run, site and lane repeat it exactly.
// Runs 1 to 4 move every result the full count in one direction; later runs draw a count for each
// site and lane.
uint32_t perturbedBits(uint32_t Bits, unsigned Width, uint64_t Seed,
                       unsigned Run, uint32_t Site, uint32_t Lane, int Ulps) {
  // Run 0 is the unmoved run. Leaving on a count of zero or less also keeps the modulus below
  // positive.
  if (Run == 0 || Ulps <= 0)
    return Bits;
  bool Negative = (Bits >> (Width - 1)) & 1;
  int K;
  switch (Run) {
  case 1: // up
    // moveUlps counts in magnitude, so raising a negative value means shrinking it: -1.0,
    // 0xBF800000, goes up by one ulp to 0xBF7FFFFF.
    K = Negative ? -Ulps : Ulps;
    break;
  case 2: // down
    K = Negative ? Ulps : -Ulps;
    break;
  case 3: // away from zero
    K = Ulps;
    break;
  case 4: // toward zero
    K = -Ulps;
    break;
  default: {
    // splitmix64 of the seed, the run, the site and the lane.
    uint64_t X = (Seed * 0x9E3779B97F4A7C15ull + Run) ^
                 (uint64_t(Site) << 20) ^ (uint64_t(Lane) << 52);
    X += 0x9E3779B97F4A7C15ull;
    X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ull;
    X = (X ^ (X >> 27)) * 0x94D049BB133111EBull;
    X ^= X >> 31;
    // The remainder covers 0 to 2 x Ulps and the subtraction centres it: 4 ulps give -4 to 4, with
    // 0, no move, among them.
    K = int(X % uint64_t(2 * Ulps + 1)) - Ulps;
  }
  }
  return moveUlps(Bits, Width, K);
}

// The operation is the text between the prefix and ".oob", so a name starting
// "llvm.vgpu.atomic.cmp.xchg.oob" gives "cmp.xchg". Cutting at the next dot instead would split
// that word. The match is exact, and an unknown word ends as None, as does a name without either
// prefix.
AtomicOp atomicOperation(const std::string &Name) {
  static const std::pair<const char *, AtomicOp> Ops[] = {
      {"add", AtomicOp::Add},   {"and", AtomicOp::And},
      {"or", AtomicOp::Or},     {"xor", AtomicOp::Xor},
      {"imin", AtomicOp::SMin}, {"imax", AtomicOp::SMax},
      {"umin", AtomicOp::UMin}, {"umax", AtomicOp::UMax},
      {"xchg", AtomicOp::Xchg}, {"cmp.xchg", AtomicOp::CmpXchg}};
  for (const char *Prefix : {"llvm.vgpu.atomic.", "llvm.vgpu.atomic64."}) {
    if (Name.rfind(Prefix, 0) != 0)
      continue;
    size_t From = std::string(Prefix).size();
    size_t End = Name.find(".oob", From);
    // Without the ".oob" mark there is no end to cut at, so the name is not taken as one of these
    // atomics.
    if (End == std::string::npos)
      return AtomicOp::None;
    std::string Word = Name.substr(From, End - From);
    for (const auto &[W, Op] : Ops)
      if (Word == W)
        return Op;
  }
  return AtomicOp::None;
}

// Computes only the word to be stored; the caller reads Old and writes New back. False, for None,
// leaves New untouched, so it must not be stored then. Add and Sub wrap modulo 2^32.
bool atomicResult(AtomicOp Op, uint32_t Old, uint32_t V, uint32_t Compare,
                  uint32_t &New) {
  switch (Op) {
  case AtomicOp::Add:
    New = Old + V;
    return true;
  case AtomicOp::Sub:
    New = Old - V;
    return true;
  case AtomicOp::And:
    New = Old & V;
    return true;
  case AtomicOp::Or:
    New = Old | V;
    return true;
  case AtomicOp::Xor:
    New = Old ^ V;
    return true;
  case AtomicOp::SMin:
    // The casts decide the order: with Old = 1 and V = 0xFFFFFFFF the signed minimum is V, read as
    // -1, while UMin keeps 1.
    New = int32_t(V) < int32_t(Old) ? V : Old;
    return true;
  case AtomicOp::SMax:
    New = int32_t(V) > int32_t(Old) ? V : Old;
    return true;
  case AtomicOp::UMin:
    New = V < Old ? V : Old;
    return true;
  case AtomicOp::UMax:
    New = V > Old ? V : Old;
    return true;
  case AtomicOp::Xchg:
    New = V;
    return true;
  case AtomicOp::CmpXchg:
    // A failed compare still returns true and hands back Old, so storing New leaves the word as it
    // was. Compare is read by this operation alone.
    New = Old == Compare ? V : Old;
    return true;
  case AtomicOp::None:
    break;
  }
  return false;
}

} // namespace vglc_exec
