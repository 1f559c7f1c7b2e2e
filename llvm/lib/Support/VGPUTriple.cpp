//===- VGPUTriple.cpp - Target triple with the GPU fields -----------------===//
//
// Vendor, OS and environment are LLVM's reading of the text; the
// architecture is ours when it is a chip or family name.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;

namespace vgpu {

// Splits a target triple's text into its fields and answers questions about the chip named in
// front. setTriple stores the text, takes vendor, OS and environment from LLVM's Triple at once
// and clears the cached rest. Architecture, chip features and flags are worked out on first use:
// the getters that need them go through parse, which fills the cache and sets Parsed, so a new
// text has to come in through setTriple to be seen. A chip name decides the architecture first;
// other names go to ParseArch, which falls back on LLVM's own reading.
VGPUTriple::VGPUTriple(const Twine &Text) { setTriple(Text); }

void VGPUTriple::setTriple(const Twine &Text) {
  Data = Text.str();
  Parsed = false;
  Arch = UnknownArch;
  LLVMArch = Triple::UnknownArch;
  Features = VGPUTargetFeatures();
  IsGPUTarget = IsARMTarget = false;
  GPUFlags = 0;
  GPURoundingMode = 0;
  Triple T(Data);
  Vendor = T.getVendor();
  OS = T.getOS();
  Environment = T.getEnvironment();
}

StringRef VGPUTriple::getArchName() const {
  return StringRef(Data).split('-').first;
}

// Works from the text before the first dash alone. A chip name fills the features, and the width
// flag of the lookup picks vgpu or vgpu_64; any other name keeps default features and gets its
// architecture from ParseArch.
void VGPUTriple::parse() const {
  if (Parsed)
    return;
  std::string Name = getArchName().str();
  bool Is64 = false;
  uint64_t ID = getChipIDFromName(Name.c_str(), &Is64);
  VGPUTargetFeatures NewFeatures;
  ArchType NewArch;
  Triple::ArchType NewLLVMArch = Triple::UnknownArch;
  if (ID != InvalidChipID) {
    NewFeatures.initForChip(ID);
    NewArch = Is64 ? vgpu_64 : vgpu;
  } else {
    NewArch = ParseArch(Name, &NewLLVMArch);
  }
  Features = NewFeatures;
  Arch = NewArch;
  LLVMArch = NewLLVMArch;
  IsGPUTarget = Arch == vgpu || Arch == vgpu_64;
  IsARMTarget = LLVMArch == Triple::arm;
  // This is the namespace function, given the new features. The member of the same name would come
  // back into parse while Parsed is still false.
  bool Mk1 = IsGPUTarget && vgpu::getChipGeneration(Features.getChipID()) == 3;
  GPURoundingMode = Mk1 ? 3 : 0;
  GPUFlags = Mk1 ? 1 : 0;
  Parsed = true;
}

VGPUTriple::ArchType VGPUTriple::getArch() const {
  parse();
  return Arch;
}

Triple::ArchType VGPUTriple::getLLVMArch() const {
  parse();
  return LLVMArch;
}

Triple::VendorType VGPUTriple::getVendor() const { return Vendor; }
Triple::OSType VGPUTriple::getOS() const { return OS; }
Triple::EnvironmentType VGPUTriple::getEnvironment() const {
  return Environment;
}

bool VGPUTriple::isGPUTarget() const {
  parse();
  return IsGPUTarget;
}

bool VGPUTriple::isARMTarget() const {
  parse();
  return IsARMTarget;
}

uint32_t VGPUTriple::getChipID() const {
  parse();
  return uint32_t(Features.getChipID());
}

unsigned VGPUTriple::getChipGeneration() const {
  return vgpu::getChipGeneration(getChipID());
}

uint32_t VGPUTriple::getLocalMemorySize() const {
  if (empty() || !isGPUTarget())
    return 0;
  unsigned Generation = getChipGeneration();
  // 0xFF has to be excluded by itself: it passes the lower bound and would otherwise get the 36864
  // of generation 5 and up.
  if (Generation == 0xFF || Generation < 3)
    return 0;
  if (Generation == 3)
    return 8192;
  return Generation == 4 ? 32768 : 36864;
}

uint32_t VGPUTriple::getGPUFlags() const {
  parse();
  return GPUFlags;
}

int32_t VGPUTriple::getGPURoundingMode() const {
  parse();
  return GPURoundingMode;
}

const VGPUTargetFeatures &VGPUTriple::getGPUFeatures() const {
  parse();
  return Features;
}

// The wide values belong to generation 6 exactly; any other generation, later or unknown, gets the
// 32-bit ones.
unsigned VGPUTriple::getGPUWidth0() const {
  return getChipGeneration() == 6 ? 64 : 32;
}
unsigned VGPUTriple::getGPUWidth1() const {
  return getChipGeneration() == 6 ? 128 : 32;
}
unsigned VGPUTriple::getGPUWidth2() const {
  return getChipGeneration() == 6 ? 256 : 32;
}
unsigned VGPUTriple::getGPUWidth3() const {
  return getChipGeneration() == 6 ? 16 : 4;
}

bool VGPUTriple::isArch32Bit() const {
  switch (getArch()) {
  case vgpu:
    return true;
  case vgpu_64:
    return false;
  default:
    return Triple(getArchName()).isArch32Bit();
  }
}

bool VGPUTriple::isArch64Bit() const {
  switch (getArch()) {
  case vgpu:
    return false;
  case vgpu_64:
    return true;
  default:
    return Triple(getArchName()).isArch64Bit();
  }
}

StringRef VGPUTriple::getArchTypePrefix() const {
  switch (getArch()) {
  case vgpu:
    return "vgpu";
  case vgpu_64:
    return "vgpu_64";
  default:
    // LLVMArch can be read directly because getArch has just run parse.
    return Triple::getArchTypePrefix(LLVMArch);
  }
}

VGPUTriple::ArchType
VGPUTriple::getArchTypeForLLVMName(StringRef Name, Triple::ArchType *LLVMArch) {
  if (LLVMArch)
    *LLVMArch = Triple::UnknownArch;
  std::string Str = Name.str();
  // The width comes from "_64" in the name here, while ParseArch takes it from the chip lookup.
  // For a chip name *LLVMArch stays unknown.
  if (getChipIDFromName(Str.c_str()) != InvalidChipID)
    return Name.contains("_64") ? vgpu_64 : vgpu;
  if (Name == "vpu")
    return vgpu;
  Triple::ArchType A = Triple::getArchTypeForLLVMName(Name);
  if (LLVMArch)
    *LLVMArch = A;
  return A == Triple::UnknownArch ? UnknownArch : OtherArch;
}

VGPUTriple::ArchType VGPUTriple::ParseArch(StringRef Name,
                                           Triple::ArchType *LLVMArch) {
  if (LLVMArch)
    *LLVMArch = Triple::UnknownArch;
  std::string Str = Name.str();
  bool Is64 = false;
  if (getChipIDFromName(Str.c_str(), &Is64) != InvalidChipID)
    return Is64 ? vgpu_64 : vgpu;
  // A lone component goes through LLVM's architecture parser, aliases and
  // sub-architectures included.
  Triple::ArchType A = Triple(Name.split('-').first).getArch();
  if (LLVMArch)
    *LLVMArch = A;
  return A == Triple::UnknownArch ? UnknownArch : OtherArch;
}

std::string VGPUTriple::getLLVMTripleText() const {
  if (!isGPUTarget())
    return Data;
  // A GPU triple keeps just its first component: vendor, OS and environment are replaced, so X-a-b
  // becomes X-unknown-unknown. Other triples go through with their text unchanged.
  return (getArchName() + "-unknown-unknown").str();
}

Triple VGPUTriple::getLLVMTriple() const { return Triple(getLLVMTripleText()); }

} // namespace vgpu
