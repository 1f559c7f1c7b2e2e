//===- VGPUVectorize.h - Lane tests of repeated instructions -----*- C++ -*-===//
//
// May instruction B become lane d of a group whose first lane is A (one
// repeated instruction or one counted load)? The lane modes of the three
// source positions (-1 undecided, 0 the same in every lane, 1 stepping with
// the lane) are the caller's and agree across the group. And the predicates
// of instructions that must not be folded.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_VECTORIZE_H
#define VGPU_VECTORIZE_H

#include <cstdint>

namespace llvm {

class MachineInstr;

namespace VGPUVectorize {

using LaneMode = int32_t;

bool canVectorizeALU(const MachineInstr &A, const MachineInstr &B,
                     LaneMode Modes[3], int D, bool Enable,
                     bool SkipDependence);
bool canVectorizeMove(const MachineInstr &A, const MachineInstr &B,
                      LaneMode &Mode0, int D, bool Enable);
bool canVectorizeLoad(const MachineInstr &A, const MachineInstr &B, int D,
                      bool Enable);
bool isHalfPairALU(const MachineInstr &MI, bool EntryBlock, bool RelaxParity);
bool isNonCombinable(const MachineInstr &MI, bool HalfPair, bool AddrReg,
                     bool EntryBlock, bool RelaxParity);
bool isRepeatedHalfPairALU(const MachineInstr &MI, bool AnyLane);

// The byte size of a memory data type (f16, f32, u16, u32, s16, s32, u8, s8).
unsigned getMemDataTypeSize(unsigned Type);
// The count operand of a load: the operand before the flags.
int getCountOperandIndex(const MachineInstr &MI);
// The distance y - x of two registers of one class (architectural numbers
// for physical registers); false when they have none.
bool getRegDistance(const MachineInstr &MI, unsigned X, unsigned Y, int &Dist);
// A BARYi whose destination has the number of its coordinate pair's first or
// second register: repeated, the validator refuses it.
bool isBaryOntoItsPair(const MachineInstr &MI);

} // namespace VGPUVectorize
} // namespace llvm

#endif // VGPU_VECTORIZE_H
