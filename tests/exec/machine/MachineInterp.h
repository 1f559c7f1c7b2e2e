//===- MachineInterp.h - Hardware shaders run on the host ------*- C++ -*-===//
//
// A reference interpreter of GPU instruction words, the machine side of the
// execution check. It takes the code of a hardware shader (the words of a
// GPU object's code section and the object's generation code), an initial
// state per lane, and runs the lanes in lock step to "end". Words are
// decoded field by field; the listing text of an instruction comes from the
// project's disassembler, so every error names the instruction's index and
// its text.
//
// State:
//  - full registers r0.x..r47.w and half registers hr0.x..hr47.w per lane,
//    addressed by component index 4 * n + c. With the single pool the two
//    files share storage (see ExecConventions.h for the layout);
//  - the constant file (32-bit words, component index 4 * n + c), shared by
//    the lanes;
//  - the predicate p0.x..w, the address registers a0.x and a1.x, the
//    uniform registers ur0.x..ur7.w, per lane;
//  - private memory of a given number of 32-bit words per lane, every word
//    unwritten at the start; local memory (bytes) shared by the lanes;
//  - the plane coefficients of the interpolated inputs and (i, j) per lane;
//  - callbacks for texture reads and buffer accesses.
//
// Lanes: a fragment stage runs a 2x2 quad (lane 0 top left, 1 top right,
// 2 bottom left, 3 bottom right), a compute stage a work group with one lane
// per invocation, any other stage one lane or more of independent vertices.
//
// Test equipment: not part of the library.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_EXEC_MACHINE_MACHINEINTERP_H
#define VGLC_TESTS_EXEC_MACHINE_MACHINEINTERP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vglc_exec {

// Register counts of one lane.
constexpr uint32_t FullComponents = 192; // r0.x .. r47.w
constexpr uint32_t HalfComponents = 192; // hr0.x .. hr47.w
constexpr uint32_t UniformComponents = 32;
constexpr uint32_t QuadLanes = 4;

enum class MachineStage { Vertex, Fragment, Compute, Other };

// One texture instruction of one lane, handed to the texture callback.
struct TextureRequest {
  uint32_t Lane = 0;
  uint32_t Opcode = 0;   // category-5 opcode (3 sam, 5 saml, 1 isaml,
                         // 10 getsize, 11 getbuf, ...)
  const char *Name = ""; // its mnemonic
  uint32_t Sampler = 0;  // s#
  uint32_t Texture = 0;  // t#: the unit
  uint32_t Format = 0;   // returned data type code (0 f16 .. 5 s32)
  bool Is3D = false, Array = false, Shadow = false, Offset = false;
  // The coordinate registers, as bit patterns (f32 widened from f16 for a
  // half source), in register order: Coords[0..NumCoords).
  uint32_t Coords[8] = {};
  uint32_t NumCoords = 0;
  // The second source (lod, bias, offset), or 0 when absent.
  uint32_t Extra = 0;
  bool HasExtra = false;
  // The level the read names (the lod of saml as an integer, else 0).
  uint32_t Level = 0;
};
// Fills Texel (four components, as 32-bit patterns of Format: f16 and 16-bit
// types in the low half) and returns true; false makes the instruction an
// error ("texture read refused").
using TextureFn =
    std::function<bool(const TextureRequest &, uint32_t Texel[4])>;

// One buffer (UAV, storage or uniform buffer) access of one lane. A plain
// global load or store (ldg, stg) has Binding GlobalBinding and its byte
// address in ByteOffset. A buffer form (ldgb, stgb, ldib, stib) names its
// buffer by the value of its fourth operand and its first element by the
// third (ByteOffset = element index * 4); a constant load (ldc) has
// Constant set, the constant-buffer slot in Binding and ByteOffset = 16 *
// index + 4 * component offset.
constexpr uint32_t GlobalBinding = 0xFFFFFFFFu;
struct BufferRequest {
  uint32_t Lane = 0;
  uint32_t Binding = 0;
  uint32_t ByteOffset = 0;
  uint32_t Count = 0; // 32-bit words
  bool Store = false;
  bool Constant = false;
  uint32_t *Words = nullptr; // Count words: read into, or written from
  // A global atomic: the buffer is the one whose part of global memory
  // holds the address in ByteOffset, and the word its element Element.
  bool ByElement = false;
  uint32_t Element = 0;
};
// Performs the access and returns true; false makes it an error.
using BufferFn = std::function<bool(BufferRequest &)>;

// What stopped a run. Index is the instruction's index (-1 when no
// instruction is at fault), Listing its listing text.
struct MachineError {
  int32_t Index = -1;
  uint32_t Lane = 0;
  std::string Listing;
  std::string Message;
  // "instruction <i>: <listing>: <message>".
  std::string text() const;
};

class MachineInterp {
public:
  MachineInterp();
  ~MachineInterp();
  MachineInterp(const MachineInterp &) = delete;
  MachineInterp &operator=(const MachineInterp &) = delete;

  // The code section and the generation code of a GPU object (read through
  // the project's object reader), and from its records the scratch size,
  // the single pool, the compute registers and the local memory size. False, with Err set, when the
  // object has no header or no code section, or the code is not whole
  // instructions.
  bool loadObject(const uint8_t *Data, size_t Size, std::string &Err);
  // Code as words (two per instruction, low word first).
  void loadCode(std::vector<uint32_t> Words, uint32_t Generation);
  uint32_t generation() const;
  // The loaded words, two per instruction.
  const std::vector<uint32_t> &words() const;
  uint32_t instructionCount() const;
  // "(sy)add.f r1.x, r2.y, c5.x;" and so on.
  std::string listing(uint32_t Index) const;

  // Lanes and their roles. Resets the per-lane state.
  void setStage(MachineStage Stage, uint32_t Lanes);
  MachineStage stage() const;
  uint32_t laneCount() const;
  // Full and half registers share storage (the single pool).
  void setSinglePool(bool On);
  bool singlePool() const;

  // Registers of one lane; Comp is 4 * n + c.
  void setFull(uint32_t Lane, uint32_t Comp, uint32_t Bits);
  uint32_t full(uint32_t Lane, uint32_t Comp) const;
  void setHalf(uint32_t Lane, uint32_t Comp, uint16_t Bits);
  uint16_t half(uint32_t Lane, uint32_t Comp) const;
  void setPredicate(uint32_t Lane, uint32_t Comp, bool Value);
  bool predicate(uint32_t Lane, uint32_t Comp) const;
  // a0.x (Index 0) and a1.x (Index 1).
  void setAddress(uint32_t Lane, uint32_t Index, int32_t Value);
  int32_t address(uint32_t Lane, uint32_t Index) const;
  // From code 2 on the uniform and scalar components k (k < 32) share
  // storage with full component k.
  void setUniform(uint32_t Lane, uint32_t Comp, uint32_t Bits);
  uint32_t uniform(uint32_t Lane, uint32_t Comp) const;

  // The constant file, component index 4 * n + c; unset words read 0.
  void setConstants(std::vector<uint32_t> Words);
  void setConstant(uint32_t Comp, uint32_t Bits);
  uint32_t constant(uint32_t Comp) const;

  // Private memory: Words 32-bit words per lane, all unwritten.
  void setPrivateWords(uint32_t Words);
  uint32_t privateWords() const;
  void setPrivate(uint32_t Lane, uint32_t Word, uint32_t Bits);
  // False when the word is outside the memory or was never written.
  bool privateWord(uint32_t Lane, uint32_t Word, uint32_t &Bits) const;
  // Local memory, shared by the lanes, zero filled.
  void setLocalBytes(uint32_t Bytes);
  std::vector<uint8_t> &local();
  // The 32-bit words of local memory that stores wrote whole, by index.
  std::vector<uint32_t> writtenLocalWords() const;

  // Invocation ids of a compute lane (global and local x, y, z). A compute
  // lane whose ids were set starts with its local id and its work-group id
  // (global minus local, over the work-group size) in the registers the
  // object's compute record names (see setComputeRecord).
  void setInvocationId(uint32_t Lane, const uint32_t Global[3],
                       const uint32_t Local[3]);
  // The work-group size and the hardware register numbers of the local id
  // and the group id (three consecutive components each; all ones: none).
  // loadObject takes them from the object's compute record when it has one.
  void setComputeRecord(const uint32_t GroupSize[3], uint32_t LocalIdReg,
                        uint32_t GroupIdReg);

  // Interpolation: plane coefficients (c0, c1, c2) of input slot Slot (the
  // slot number bary.f and flat.b name) as f32 patterns, and (i, j) per lane.
  // A fragment lane whose (i, j) were set starts with i in r0.x and j in
  // r0.y, or in each pair setBarycentricRegisters names.
  void setPlane(uint32_t Slot, uint32_t C0, uint32_t C1, uint32_t C2);
  void setBarycentric(uint32_t Lane, uint32_t I, uint32_t J);
  // The full components where a fragment lane's (i, j) pairs start (the
  // barycentric records' registers); r0.x alone unless set.
  void setBarycentricRegisters(std::vector<uint32_t> FirstComponents);

  void setTextureReader(TextureFn Fn);
  void setBufferAccess(BufferFn Fn);
  // Geometry output: called for every lane that runs "emit" (Cut false) or
  // "cut" (Cut true), with the machine in the state of that instruction, so
  // that the sink reads the output registers of the emitted vertex. Without
  // a sink these instructions are errors.
  using EmitFn = std::function<void(uint32_t Lane, bool Cut)>;
  void setEmitSink(EmitFn Fn);

  // Runs every lane to "end" (or to a kill). False, with Err set, when an
  // instruction has no semantics, an access is refused, or more than
  // MaxSteps instructions were issued.
  bool run(MachineError &Err, uint64_t MaxSteps = 1u << 22);

  // Lanes that ran a kill (bit n for lane n).
  uint32_t killMask() const;
  // Instructions issued by the last run (repeats count once).
  uint64_t steps() const;

  // Whether the interpreter knows the meaning of instruction Index; when
  // not, Why says what it lacks. For coverage reports.
  bool hasSemantics(uint32_t Index, std::string &Why) const;

  struct Impl;

private:
  std::unique_ptr<Impl> P;
};

} // namespace vglc_exec

#endif // VGLC_TESTS_EXEC_MACHINE_MACHINEINTERP_H
