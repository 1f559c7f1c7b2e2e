//===- VGPUUniformRegState.h - Uniform-register facts of a function -*- C++ -*-===//
//
// What the selector and the uniform-register passes record for one machine
// function: the IR-level uniformity of the registers the selector made for
// values with a "uniform" mark, and whether ALU results may be uniform
// registers (an early preamble or promoted values). Kept beside the
// function's target record and erased with it.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_UNIFORMREGSTATE_H
#define VGPU_UNIFORMREGSTATE_H

#include <map>

namespace llvm {

class MachineFunction;

struct VGPUUniformRegState {
  // Code 1 to 3 by virtual register.
  std::map<unsigned, unsigned> IRUniformity;
  // Moves and ALU instructions write uniform registers: their full-register
  // results admit UGPRC.
  bool UniformResults = false;
};

// The state of MF, made on first use (MF's target record then erases it).
VGPUUniformRegState &getVGPUUniformRegState(MachineFunction &MF);
// A copy of MF's state; empty when it has none.
VGPUUniformRegState findVGPUUniformRegState(const MachineFunction &MF);
bool hasVGPUUniformResults(const MachineFunction &MF);
void setVGPUUniformResults(MachineFunction &MF, bool On);
void eraseVGPUUniformRegState(const MachineFunction &MF);

} // namespace llvm

#endif // VGPU_UNIFORMREGSTATE_H
