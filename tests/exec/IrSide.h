//===- IrSide.h - A stage module run on the host ----------------*- C++ -*-===//
//
// The IR side of the execution check: the stage module the backend takes
// (the linked, lowered module of one stage, as LLVM assembly text) runs on
// the host through LLVM's ORC JIT. Every GPU function it calls is defined
// over an ExecEnvironment: the register reads and writes of the interface
// variables, interpolation, constant-buffer loads, textures, buffers,
// derivatives across the quad, kill, and the GPU arithmetic through vglc's
// GPU constant folder (the exact half and float arithmetic). A called GPU
// function with no definition here fails the load with its name. An
// undefined operand (undef, poison) reads as 0 (ExecConventions).
//
//   std::string Error;
//   auto S = IrStage::load(Text, /*Stage=*/4, Error);
//   ExecEnvironment Env(Seed, Set);
//   S->layoutUniforms(Env);
//   StageRun R;
//   if (!S->run(Env, R, Error)) ...
//   R.Lanes[L].Outputs[{"pc_fragColor", 2}]   // bits of a component
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_EXEC_IRSIDE_H
#define VGLC_TESTS_EXEC_IRSIDE_H

#include "ExecEnvironment.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vglc_exec {

// An output component: the variable's name and component.
using OutputKey = std::pair<std::string, unsigned>;
// The output of the words stores leave in global memory (a patch buffer's
// at computed addresses), by word address: "global"[byte address / 4].
constexpr const char *GlobalOutputName = "global";

// How an output component compares.
enum class ValueKind : uint8_t { Float, Half, Int };
enum class Precision : uint8_t { High, Medium, Low };

struct OutputInfo {
  ValueKind Kind = ValueKind::Float;
  Precision Prec = Precision::High;
  // The output's location in its stage's symbol records (-1: none).
  int Location = -1;
};

struct LaneOutputs {
  bool Killed = false;
  std::map<OutputKey, uint32_t> Outputs;
};

struct StageRun {
  std::vector<LaneOutputs> Lanes;
  std::map<OutputKey, OutputInfo> Info;
};

struct RunState;

class IrStage {
public:
  ~IrStage();
  // Parses Text and makes it runnable; null with Error set when the text
  // does not parse, has no main, or calls a GPU function the IR side does
  // not define (named in Error).
  // Perturbable: every rounding float operation's result passes through a
  // move of up to its class's ulps (ExecConventions), none until
  // setPerturbation names a run.
  static std::unique_ptr<IrStage> load(const std::string &Text, unsigned Stage,
                                       std::string &Error,
                                       bool Perturbable = false);

  // The run of moves (ExecConventions' perturbedBits: 0 none, 1-4 the
  // directed ones, others seeded by Seed) the next runs take. Only a
  // perturbable stage has operations to move.
  void setPerturbation(uint64_t Seed, unsigned Run);
  // The operation results (vector lanes apart) a perturbable stage moves.
  unsigned perturbedOperations() const;

  unsigned stage() const;
  // Places the uniforms the module's constant-buffer records name into
  // Env's constant buffers.
  void layoutUniforms(ExecEnvironment &Env) const;
  // Lanes the stage runs per set: a quad for fragments, the work group
  // (at most 64 invocations) for compute, one otherwise.
  unsigned lanes() const;
  // The compute work group's size (x, y, z); 1, 1, 1 for other stages.
  std::array<unsigned, 3> groupSize() const;
  // Runs every lane over Env; false with Error (the function and the
  // reason) when a call has no value for its operands.
  bool run(const ExecEnvironment &Env, StageRun &Out, std::string &Error);

  struct Impl;

private:
  IrStage();
  void runWithBarriers(std::vector<RunState> &States);
  std::unique_ptr<Impl> P;
};

} // namespace vglc_exec

#endif // VGLC_TESTS_EXEC_IRSIDE_H
