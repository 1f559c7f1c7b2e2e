//===- VGPUGlobalRegAllocEvict.cpp - When no free run is left ------------===//
//
// The assignment loop's last resort. Without eviction and spilling the
// allocator prints the weight table of the interval's file, sets status
// code 1 (out of registers) and stops.
//
//===----------------------------------------------------------------------===//

#include "VGPUGlobalRegAlloc.h"

#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

void VGPUGlobalRegAlloc::dumpSpillWeights(const TargetRegisterClass *RC) {
  int File = GRARegState::getFile(RC);
  if (File < 0)
    return;
  const std::vector<uint32_t> &W = SpillWeights[File];
  for (unsigned P = 0; P != W.size(); ++P)
    dbgs() << VGPURegisterInfo::getRegAsmName(GRARegState::getReg(File, P))
           << ": " << W[P] << "\n";
}

GRAEvictionResult VGPUGlobalRegAlloc::assignWithEviction(GRAVectorGroup &G,
                                                         GRAInterval &I) {
  (void)G;
  dbgs() << "Dump for spill weights\n";
  dumpSpillWeights(MRI->getRegClass(I.Reg));
  TM->setStatusCode(1);
  VGPU_UNREACHABLE("no register for an interval and no eviction");
}
