//===- VGPUTriple.h - Target triple with the GPU fields ----------*- C++
//-*-===//
//
// A triple whose architecture component is a chip or family name ("mk4kv2",
// "mk3_64", "pelix") denotes the GPU and carries the chip identifier with its
// target features. LLVM's own Triple knows no GPU architecture and reads the
// OS component of our triples ("mobile-win32") as Windows, so our triple text
// is never handed to LLVM as it is: getLLVMTriple gives LLVM a triple that
// keeps the architecture name and nothing LLVM could act on.
//
// The triple is parsed on first query, which is where an unsupported chip's
// warning appears and a malformed architecture name traps.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUTRIPLE_H
#define LLVM_VGPU_VGPUTRIPLE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/Twine.h"
#include "llvm/TargetParser/Triple.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include <string>

namespace vgpu {

class VGPUTriple {
public:
  // The GPU architectures; OtherArch is one of LLVM's (see getLLVMArch).
  enum ArchType { UnknownArch, vgpu, vgpu_64, OtherArch };

  VGPUTriple() = default;
  explicit VGPUTriple(const llvm::Twine &Text);
  VGPUTriple(const VGPUTriple &Other) = default;
  VGPUTriple &operator=(const VGPUTriple &Other) = default;

  // Replaces the text; the triple is unparsed until its next query.
  void setTriple(const llvm::Twine &Text);
  const std::string &str() const { return Data; }
  bool empty() const { return Data.empty(); }
  bool isParsed() const { return Parsed; }
  void parse() const;

  ArchType getArch() const;
  // LLVM's architecture: UnknownArch for the GPU.
  llvm::Triple::ArchType getLLVMArch() const;
  llvm::Triple::VendorType getVendor() const;
  llvm::Triple::OSType getOS() const;
  llvm::Triple::EnvironmentType getEnvironment() const;
  // The text before the first '-'.
  llvm::StringRef getArchName() const;

  bool isGPUTarget() const;
  bool isARMTarget() const;
  uint32_t getChipID() const;
  // Top byte of the chip identifier; 0xFF without a chip.
  unsigned getChipGeneration() const;
  uint32_t getGPUFlags() const;
  // Local (work-group shared) memory of the chip in bytes; 0 off the GPU.
  uint32_t getLocalMemorySize() const;
  int32_t getGPURoundingMode() const;
  const VGPUTargetFeatures &getGPUFeatures() const;

  // Widths used by the loop-unroll cost.
  unsigned getGPUWidth0() const;
  unsigned getGPUWidth1() const;
  unsigned getGPUWidth2() const;
  unsigned getGPUWidth3() const;

  bool isArch32Bit() const;
  bool isArch64Bit() const;
  llvm::StringRef getArchTypePrefix() const;

  // Chip and family names give vgpu_64 when they contain "_64", else vgpu;
  // "vpu" gives vgpu; other names are LLVM's (stored through LLVMArch).
  static ArchType
  getArchTypeForLLVMName(llvm::StringRef Name,
                         llvm::Triple::ArchType *LLVMArch = nullptr);
  // Chip and family names give vgpu or vgpu_64; other names are LLVM's.
  static ArchType ParseArch(llvm::StringRef Name,
                            llvm::Triple::ArchType *LLVMArch = nullptr);

  // The triple to give LLVM (Module::setTargetTriple, TargetMachine): for a
  // GPU triple the architecture name with unknown vendor and OS, so that LLVM
  // applies no OS or object-format rule of its own; other triples unchanged.
  std::string getLLVMTripleText() const;
  llvm::Triple getLLVMTriple() const;

  bool operator==(const VGPUTriple &Other) const { return Data == Other.Data; }
  bool operator!=(const VGPUTriple &Other) const { return Data != Other.Data; }

private:
  std::string Data;
  // Filled by parse(); queries are const and parse on demand.
  mutable bool Parsed = false;
  mutable ArchType Arch = UnknownArch;
  mutable llvm::Triple::ArchType LLVMArch = llvm::Triple::UnknownArch;
  mutable llvm::Triple::VendorType Vendor = llvm::Triple::UnknownVendor;
  mutable llvm::Triple::OSType OS = llvm::Triple::UnknownOS;
  mutable llvm::Triple::EnvironmentType Environment =
      llvm::Triple::UnknownEnvironment;
  mutable VGPUTargetFeatures Features;
  mutable bool IsGPUTarget = false;
  mutable bool IsARMTarget = false;
  mutable uint32_t GPUFlags = 0;
  mutable int32_t GPURoundingMode = 0;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUTRIPLE_H
