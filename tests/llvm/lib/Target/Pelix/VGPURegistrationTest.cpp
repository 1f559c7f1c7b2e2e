//===- VGPURegistrationTest.cpp - The two targets in LLVM's registry ------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUTargetMachine.h"

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

TEST(VGPURegistration, TargetsByName) {
  initializeVGPUTarget();
  std::string Err;
  Triple TT("mk4kv1-unknown-unknown");
  const Target *V = TargetRegistry::lookupTarget("vgpu", TT, Err);
  const Target *V64 = TargetRegistry::lookupTarget("vgpu_64", TT, Err);
  ASSERT_EQ(V, &getTheVGPUTarget()) << Err;
  ASSERT_EQ(V64, &getTheVGPU64Target()) << Err;
  EXPECT_STREQ(V->getShortDescription(), "Vgpu");
  EXPECT_STREQ(V64->getShortDescription(), "VGPU64");
  EXPECT_FALSE(V->hasJIT());
  // The architecture test never matches: a triple alone finds no GPU target.
  const Target *ByTriple = TargetRegistry::lookupTarget("mk4kv1-unknown-unknown", Err);
  EXPECT_TRUE(ByTriple != V && ByTriple != V64);
  // Lookup by the name the triple's architecture gives.
  EXPECT_EQ(lookupVGPUTarget("mk3_64-mobile-win32", Err), V64);
  EXPECT_EQ(lookupVGPUTarget("mk4kv1_64-mobile-win32", Err), V64);
  EXPECT_EQ(lookupVGPUTarget("mk4kv1-mobile-win32", Err), V);
  EXPECT_EQ(lookupVGPUTarget("vgpu", Err), V);
  // A triple of another architecture names no GPU target.
  for (const char *Foreign : {"x86_64-unknown-linux-gnu", "aarch64", ""}) {
    Err.clear();
    EXPECT_EQ(lookupVGPUTarget(Foreign, Err), nullptr) << Foreign;
    EXPECT_NE(Err.find("is not a GPU triple"), std::string::npos) << Err;
  }
}

TEST(VGPURegistration, MatchQuality) {
  struct Case {
    const char *Triple;
    unsigned V, V64;
  } Cases[] = {{"mk4kv1-mobile-win32", 20, 0},
               {"mk3_64-mobile-win32", 0, 20},
               {"mk1av1_64-mobile-win32", 0, 20},
               {"vgpu_64", 0, 20},
               {"pelix", 20, 0},
               {"x86_64-unknown-linux-gnu", 0, 0}};
  for (const Case &C : Cases) {
    EXPECT_EQ(getVGPUTripleMatchQuality(C.Triple), C.V) << C.Triple;
    EXPECT_EQ(getVGPU64TripleMatchQuality(C.Triple), C.V64) << C.Triple;
  }
}

MCAsmBackend *otherBackend(const Target &, const MCSubtargetInfo &,
                           const MCRegisterInfo &, const MCTargetOptions &) {
  return nullptr;
}

TEST(VGPURegistration, SecondRegistrationChangesNothing) {
  initializeVGPUTarget();
  Target &T = getTheVGPUTarget();
  // A slot filled by someone else stays as it is.
  TargetRegistry::RegisterMCAsmBackend(T, otherBackend);
  registerVGPUTargets();
  registerVGPUTargetMC();
  registerVGPUTargetMachines();
  initializeVGPUTarget();
  std::unique_ptr<MCSubtargetInfo> STI(
      T.createMCSubtargetInfo("mk4kv1-unknown-unknown", "mk4", ""));
  std::unique_ptr<MCRegisterInfo> MRI(T.createMCRegInfo("mk4kv1-unknown-unknown"));
  ASSERT_TRUE(STI && MRI);
  EXPECT_EQ(T.createMCAsmBackend(*STI, *MRI, MCTargetOptions()), nullptr);
  // The 64-bit target keeps its own back end.
  std::unique_ptr<MCAsmBackend> B(
      getTheVGPU64Target().createMCAsmBackend(*STI, *MRI, MCTargetOptions()));
  EXPECT_TRUE(B);
  // Restore the slot for the other tests of this program.
  TargetRegistry::RegisterMCAsmBackend(
      T, [](const Target &, const MCSubtargetInfo &STI, const MCRegisterInfo &,
            const MCTargetOptions &) -> MCAsmBackend * {
        return createVGPUAsmBackendFor(getVGPUELFOSABI(STI.getTargetTriple()));
      });
}

TEST(VGPURegistration, TargetMachinesThroughTheRegistry) {
  std::string Err;
  for (const char *Text : {"mk4kv1-unknown-unknown", "mk4kv1_64-unknown-unknown"}) {
    const Target *T = lookupVGPUTarget(Text, Err);
    ASSERT_TRUE(T) << Err;
    std::unique_ptr<TargetMachine> TM(T->createTargetMachine(
        Text, "", "", TargetOptions(), std::nullopt));
    ASSERT_TRUE(TM) << Text;
    auto *VTM = static_cast<VGPUTargetMachine *>(TM.get());
    EXPECT_EQ(VTM->getTargetData().getStringRepresentation(),
              VGPUTargetMachine::DefaultDataLayout);
    EXPECT_EQ(&TM->getTarget(), T);
  }
}

} // namespace
