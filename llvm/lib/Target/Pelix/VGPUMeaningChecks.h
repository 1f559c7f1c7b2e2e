//===- VGPUMeaningChecks.h - Checks of what the machine code means -*- C++ -*-===//
//
// Five checks of the machine code beside the verifier's form checks, each a
// function of a machine function (and, for the last ones, of the records the
// object writer made). Each returns "" when the rule holds, else a message
// naming the function, the instruction and the rule:
//   operands   every register operand is in a file of its instruction's
//              width (a half operand takes no full register, and the
//              reverse);
//   inputs     the barycentric pair the hardware fills is not written
//              before an interpolation that reads the hardware's first
//              coordinate (an entry live-in) reads it;
//   frame      no frame index is left, every private access is a frame
//              address inside the reported scratch, no two frame objects
//              share an address;
//   consts     every constant register read (a relative read at its base
//              and offset) is one the records fill, and the register a
//              literal is read from holds the literal's bits;
//   addresses  no operand is the address of a global nothing placed.
// The option vgpu-meaning-checks (a comma-separated list, or "all") turns
// them on in both pipelines: operands after every machine pass, the others
// once the object is written; a refusal ends the compile as a fatal error.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_MEANINGCHECKS_H
#define VGPU_MEANINGCHECKS_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"

#include <cstdint>
#include <string>

namespace llvm {

class GlobalValue;
class MachineFunction;
class MachineInstr;
class Pass;
class VGPUTargetMachine;

enum VGPUMeaningCheck : unsigned {
  VGPUCheckOperands = 1u << 0,
  VGPUCheckInputs = 1u << 1,
  VGPUCheckFrame = 1u << 2,
  VGPUCheckConsts = 1u << 3,
  VGPUCheckAddresses = 1u << 4,
  VGPUCheckAll = (1u << 5) - 1,
};

// The checks the option turns on (a mask of VGPUMeaningCheck).
unsigned getVGPUMeaningChecks();
// Parses "operands,frame" or "all" into a mask; false on an unknown name.
bool parseVGPUMeaningChecks(const std::string &List, unsigned &Mask);

// The constant registers the records fill, as scalar slot numbers; the
// bits the constant table gives the slots it holds; and the first slot (a
// constant register number) the records give each literal.
struct VGPUFilledConsts {
  DenseSet<uint32_t> Full, Half;
  DenseMap<uint32_t, uint32_t> FullBits, HalfBits;
  DenseMap<const GlobalValue *, uint32_t> LiteralSlots;
};

// The width the instruction gives operand N: 0 either, 1 half, 2 full.
unsigned getVGPUOperandWidth(const MachineInstr &MI, unsigned N);

// The operand rule on one instruction; "" when it holds.
std::string checkOperandWidth(const MachineInstr &MI);
std::string checkOperandWidths(const MachineFunction &MF);
std::string checkHardwareInputs(const MachineFunction &MF);
// The instructions that set the stack base from a "StackStartAddr" global;
// taken before encoding, which turns the global into its number.
DenseSet<const MachineInstr *> findStackBaseSetups(const MachineFunction &MF);
// Final: no frame index may be left. ScratchBytes: what the record reports;
// StackBases: what findStackBaseSetups gave before encoding.
std::string
checkFrameAccesses(const MachineFunction &MF, uint64_t ScratchBytes,
                   const DenseSet<const MachineInstr *> &StackBases = {});
std::string checkFrameIndexesGone(const MachineFunction &MF);
std::string checkConstantReads(const MachineFunction &MF,
                               const VGPUFilledConsts &Filled);
std::string checkResolvedAddresses(const MachineFunction &MF,
                                   const VGPUTargetMachine &TM);

// The operand check as a machine pass, after the pass named After.
Pass *createVGPUOperandCheckPass(const std::string &After);

} // namespace llvm

#endif
