//===- VGPUMCCodeEmitter.cpp - Placeholder words for LLVM's assembler -----===//
//
// The GPU binary comes from the backend's own encoder; through LLVM's
// assembler every instruction is one word of eight zero bytes.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/ADT/Statistic.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"

using namespace llvm;

// A tracking statistic counts in a release LLVM too.
static TrackingStatistic NumEmitted("mccodeemitter", "NumEmitted",
                                    "Number of MC instructions emitted.");

namespace {

class VGPUMCCodeEmitter : public MCCodeEmitter {
  [[maybe_unused]] const MCInstrInfo &MII; // kept, not read

public:
  explicit VGPUMCCodeEmitter(const MCInstrInfo &MII) : MII(MII) {}

  void encodeInstruction(const MCInst &, SmallVectorImpl<char> &CB,
                         SmallVectorImpl<MCFixup> &,
                         const MCSubtargetInfo &) const override {
    CB.append(8, '\0');
    ++NumEmitted;
  }
};

} // namespace

MCCodeEmitter *llvm::createVGPUMCCodeEmitter(const MCInstrInfo &MII,
                                             MCContext &) {
  return new VGPUMCCodeEmitter(MII);
}
