//===- JitHarness.h - Run generated functions on the host ------*- C++ -*-===//
//
// Runs a function the IR generator built, on the host, through LLVM's ORC
// LLJIT in this process, so that tests can compare the numbers it computes
// with references.
//
//   JitHarness Jit;
//   JitKernel K = Jit.compile(*F, {R0, R1});   // F: the generator's function
//   std::vector<double> Out = K.call({0.5});   // one value per parameter
//   std::vector<uint64_t> Bits = K.run({halfBits(1.0)});
//
// compile copies F (and the functions it defines that it calls) into a host
// module (host triple and data layout): each parameter of F becomes an
// input, each value of Results an output read where F returns. Parameters
// and results are scalars (iN, half, float, double), fixed vectors of them
// (one input or output per lane) or pointers (an address as the input).
// Globals F uses are defined in the host module (zero, or their simple
// initializer) and can be read and written with global().
//
// Calls of GPU functions (every declaration whose name starts with "llvm."
// but that is not one of LLVM's own intrinsics: llvm.vgpu.*, llvm.vorx.*,
// llvm.clz.*, ...) are renamed to plain symbols bound to host functions:
//   1. a function bound with bind() under the instance name or its family
//      name ("llvm.vgpu.max.f16" or "llvm.vgpu.max");
//   2. else vglc's GPU constant folder, over the operands of the call, under
//      the target of F's context (so JIT results and folded results agree);
//   3. else the harness's own C++ meaning of the intrinsic (absneg, selge,
//      clamp, rcp, roundne, getbit, bfi, bfrev, mad, min, max, the combine
//      markers and create.map vectors, ...).
// A vendor call with none of these fails the test by name at compile time;
// one whose folder and C++ meaning both give no value for some operands
// fails it by name when it runs. LLVM's own intrinsics and half arithmetic
// run as the host computes them, except llvm.canonicalize, which flushes
// denormals (keeping the sign) when F's "denormal-fp-math" attribute says
// preserve-sign or positive-zero for the type, and is the identity (with
// NaNs quieted) otherwise, as LLVM defines it.
//
// Failures go through GoogleTest (ADD_FAILURE) with the reason; an invalid
// kernel's run returns zeros. A harness and its kernels belong to one
// thread; kernels stay valid as long as their harness.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_COMMON_JITHARNESS_H
#define VGLC_TESTS_COMMON_JITHARNESS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class Function;
class LLVMContext;
class Type;
class Value;
class ConstantFolder;
class IRBuilderDefaultInserter;
template <typename FolderTy, typename InserterTy> class IRBuilder;
} // namespace llvm

namespace vglc_test {

// Bits of numbers, for inputs and results.
uint32_t floatBits(float V);
float bitsFloat(uint32_t Bits);
// Nearest half (ties to even) of V, and the value of half bits.
uint16_t halfBits(double V);
double halfValue(uint16_t Bits);

// The type of one lane of an input or output.
struct JitLane {
  enum Kind : uint8_t { Integer, Half, Float, Double, Pointer };
  Kind K = Integer;
  unsigned Bits = 32; // integer width; 16, 32, 64 for the others
};

// Lane marshalling, shared by the harness and the execution check.
// The lane type of a scalar IR type (iN up to 64 bits, half, float,
// double, pointer); false for any other type.
bool laneOf(llvm::Type *Ty, JitLane &L);
// Lane type and count of a scalar or a fixed vector of such scalars.
bool shapeOf(llvm::Type *Ty, JitLane &L, unsigned &Lanes);
llvm::Type *laneType(llvm::LLVMContext &Ctx, JitLane L);
using JitIRBuilder =
    llvm::IRBuilder<llvm::ConstantFolder, llvm::IRBuilderDefaultInserter>;
// One lane as a 64-bit word (its bits in the low end) and back.
llvm::Value *laneToWord(JitIRBuilder &B, llvm::Value *V);
llvm::Value *wordToLane(JitIRBuilder &B, llvm::Value *W, llvm::Type *Ty);
// Stores the lanes of V into Words[Slot...]; returns the next slot.
unsigned storeLanes(JitIRBuilder &B, llvm::Value *V, llvm::Value *Words,
                    unsigned Slot);
// A value of type Ty from Words[Slot...]; Slot moves past its lanes.
llvm::Value *loadLanes(JitIRBuilder &B, llvm::Type *Ty, llvm::Value *Words,
                       unsigned &Slot);
// Defines the internal function Name in Decl's module, of Decl's type, that
// stores its operands into a word array, calls the host function at
// DispatchAddress, a void(R *Record, const uint64_t *In, uint64_t *Out),
// with Record, the operands lane by lane (one word each, in parameter
// order) and the result lanes to fill, and returns the result read from
// Out. Every use of Decl now calls it (the calls lose their attributes);
// Decl itself stays, without uses.
llvm::Function *makeTrampoline(llvm::Function &Decl, const std::string &Name,
                               uintptr_t DispatchAddress, const void *Record);

// One call of a host function: the operands lane by lane, the result lanes
// to fill. Operands and results keep their bits in the low end of a word.
class JitHostCall {
public:
  llvm::StringRef name() const { return Name; } // the instance name
  unsigned numOperands() const { return unsigned(Operands.size()); }
  unsigned numLanes(unsigned I) const { return unsigned(Operands[I].size()); }
  JitLane operandType(unsigned I) const { return OperandTypes[I]; }
  JitLane resultType() const { return ResultType; }
  unsigned numResultLanes() const { return unsigned(Results.size()); }

  uint64_t raw(unsigned I, unsigned Lane = 0) const;
  // Floating operand as a double (half, float, double).
  double f(unsigned I, unsigned Lane = 0) const;
  // Integer operand, zero- or sign-extended from its width.
  uint64_t u(unsigned I, unsigned Lane = 0) const;
  int64_t s(unsigned I, unsigned Lane = 0) const;

  void setRaw(uint64_t Bits, unsigned Lane = 0);
  // Rounded to the result type (ties to even); integers truncated.
  void setF(double V, unsigned Lane = 0);
  void setInt(uint64_t V, unsigned Lane = 0);
  // Copies operand I (all its lanes) to the result.
  void setOperand(unsigned I);

private:
  friend class JitHarness;
  std::string Name;
  std::vector<JitLane> OperandTypes;
  std::vector<std::vector<uint64_t>> Operands;
  JitLane ResultType;
  std::vector<uint64_t> Results;
};

// A host meaning of a GPU function; false when it has no value for these
// operands.
using JitHostFunction = std::function<bool(JitHostCall &)>;

class JitKernel {
public:
  JitKernel() = default;
  bool valid() const { return Entry != nullptr; }
  unsigned numInputs() const { return unsigned(Inputs.size()); }
  unsigned numOutputs() const { return unsigned(Outputs.size()); }
  const std::vector<JitLane> &inputs() const { return Inputs; }
  const std::vector<JitLane> &outputs() const { return Outputs; }

  // Raw bits in, raw bits out (zero-extended); as many inputs as lanes.
  std::vector<uint64_t> run(llvm::ArrayRef<uint64_t> Args) const;
  std::vector<uint64_t> run(std::initializer_list<uint64_t> Args) const {
    return run(llvm::ArrayRef<uint64_t>(Args.begin(), Args.size()));
  }
  // Values in (rounded to each input's type, ties to even), values out
  // (integers as unsigned).
  std::vector<double> call(llvm::ArrayRef<double> Args) const;
  std::vector<double> call(std::initializer_list<double> Args) const {
    return call(llvm::ArrayRef<double>(Args.begin(), Args.size()));
  }

private:
  friend class JitHarness;
  using EntryFn = void (*)(const uint64_t *, uint64_t *);
  EntryFn Entry = nullptr;
  std::vector<JitLane> Inputs, Outputs;
};

class JitHarness {
public:
  JitHarness();
  ~JitHarness();
  JitHarness(const JitHarness &) = delete;
  JitHarness &operator=(const JitHarness &) = delete;

  // Binds a host function to an instance name or a family name; it wins
  // over the folder and the harness's own meaning for later compiles.
  void bind(llvm::StringRef Name, JitHostFunction Fn);

  // See the file comment. Results must be values of F that dominate its
  // returns.
  JitKernel compile(const llvm::Function &F,
                    llvm::ArrayRef<const llvm::Value *> Results);

  // The address of the host copy of global Name of the last kernel that
  // uses it, or null.
  void *global(llvm::StringRef Name) const;

  // Instance names of the GPU functions called by runs so far.
  std::vector<std::string> calledHostFunctions() const;

  struct Impl;

private:
  std::unique_ptr<Impl> P;
};

} // namespace vglc_test

#endif // VGLC_TESTS_COMMON_JITHARNESS_H
