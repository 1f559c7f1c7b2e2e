//===- VGPURegisterNames.h - Register names and allocatable sets -*- C++
//-*-===//
//
// Architectural register numbers 0x20000000 to 0x3FFFFFFF name components of
// the constant register files (full precision from 0x20000000, half precision
// from 0x30000000, four components per register); they print as "C2.y" or
// "HC0.x". Other numbers are registers of the target's description.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUREGISTERNAMES_H
#define LLVM_VGPU_VGPUREGISTERNAMES_H

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>

namespace llvm {
class MachineFunction;
class TargetRegisterClass;
class TargetRegisterInfo;
} // namespace llvm

namespace vgpu {

constexpr uint32_t ConstRegFullBase = 0x20000000;
constexpr uint32_t ConstRegHalfBase = 0x30000000;

inline bool isConstRegNumber(uint32_t Reg) { return (Reg >> 29) == 1; }

// "C<n>.<c>" or "HC<n>.<c>" for constant-file numbers, else the register's
// name from TRI. Register 0, and a number that is neither, are fatal.
std::string getRegNameString(const llvm::TargetRegisterInfo *TRI, uint32_t Reg);

// CPU names for which every register of the target is allocatable: "vgpu",
// and the family names "mk1" to "mk5", alone or followed by "_64" ("vgpu_64"
// too).
bool allocatesAllRegisters(llvm::StringRef CPU);

// Allocatable registers of MF (of class RC, or of every allocatable class
// when RC is null), without the reserved ones. For the CPUs above, every
// register whatever the class.
llvm::BitVector
getAllocatableSet(const llvm::MachineFunction &MF,
                  const llvm::TargetRegisterClass *RC = nullptr);

} // namespace vgpu

#endif // LLVM_VGPU_VGPUREGISTERNAMES_H
