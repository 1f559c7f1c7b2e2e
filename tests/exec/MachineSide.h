//===- MachineSide.h - The link's objects run on their inputs ---*- C++ -*-===//
//
// The machine side of the execution check: one hardware shader of a link
// result (its GPU object and its metadata block) run over an environment,
// with the environment placed where the records say (input and output
// registers, the constant file from the constant buffers, scratch size).
// Its outputs are named as the IR side names them (variable, component),
// through the output records.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_EXEC_MACHINESIDE_H
#define VGLC_TESTS_EXEC_MACHINESIDE_H

#include "IrSide.h"
#include "MachineInterp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vglc_exec {

struct MachineShader {
  unsigned Stage = 0;            // 0 VS .. 5 CS
  std::string Object;            // the GPU object
  std::vector<uint8_t> Metadata; // the hardware shader's metadata block
  // A compute shader's work group (lanes run x first, as on the IR side).
  unsigned GroupSize[3] = {1, 1, 1};
  // The texture units that show a read-only storage buffer, from the link's
  // buffer records.
  std::map<unsigned, ExecEnvironment::BufferTexture> BufferTextures;
};

struct MachineRun {
  std::vector<LaneOutputs> Lanes;
  // For an output, the instruction that wrote it last and its listing text.
  std::map<OutputKey, std::pair<unsigned, std::string>> Writer;
  // A stage that writes one position per view (the stage record's
  // multiple-position bit): the position outputs, view 0 first (by their
  // virtual register index, as the stereo record orders them).
  std::vector<std::string> ViewPositions;
};

// Keeps of the outputs of a run with positions per view those of one view:
// the position of View becomes "gl_Position" and the others are dropped.
// False when the run has no position for View.
bool selectView(MachineRun &Run, unsigned View);

// The register components an instruction's listing names as its
// destination: the first (4 * n + c; -1 for none), how many (a repeat or a
// write mask widens it), and whether they are half registers.
struct Destination {
  int32_t First = -1;
  uint32_t Count = 0;
  bool Half = false;
};
Destination destinationOf(const std::string &Listing);

// The texel of one texture instruction from the environment. The read's
// kind comes from the word's own fields (a read with .3d on a unit that
// holds a cube map is a cube read); false refuses the read.
bool readTexture(const MachineShader &Shader, const ExecEnvironment &Env,
                 const TextureRequest &T, uint32_t Texel[4]);

enum class MachineStatus { Ran, NotAvailable, Failed };

// Runs Shader for Lanes lanes over Env. NotAvailable (with the reason in
// Error) while this build has no interpreter of hardware shaders; Failed
// with the instruction named in Error when the run is refused.
MachineStatus runMachineShader(const MachineShader &Shader,
                               const ExecEnvironment &Env, unsigned Lanes,
                               MachineRun &Out, std::string &Error);

} // namespace vglc_exec

#endif // VGLC_TESTS_EXEC_MACHINESIDE_H
