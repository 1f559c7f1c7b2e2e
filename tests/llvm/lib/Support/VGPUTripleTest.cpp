//===- VGPUTripleTest.cpp - GPU fields of the target triple --------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/ClientMessages.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

using namespace vgpu;
using llvm::Triple;

namespace {

// Rev counts from 0 while the "v" number in a name counts from 1: the tables below pair "mk1av3"
// with revision 2 and "mk1hv2" with revision 1. A bare "mk4" stands for Mk4k at revision 1, the
// same chip as "mk4kv2".
uint32_t id(ChipModel M, unsigned Rev = 0) { return makeChipID(M, Rev); }

TEST(VGPUTriple, ParsesArchitectures) {
  using VT = VGPUTriple;
  // Rows that are not GPU targets expect the chip ID 0xFFFFFFFF with zero rounding mode and flags.
  // OtherArch marks a name that only LLVM knows, so LLVMArch is filled in there; UnknownArch means
  // neither side knows it.
  struct Case {
    const char *Text;
    VT::ArchType Arch;
    Triple::ArchType LLVMArch;
    uint32_t ChipID;
    int32_t Rounding;
    uint32_t Flags;
    bool ARM;
    bool Is32, Is64;
    const char *Prefix;
  } Cases[] = {
      {"mk4-mobile-win32", VT::vgpu, Triple::UnknownArch,
       id(ChipModel::Mk4k, 1), 0, 0, false, true, false, "vgpu"},
      {"mk4_64-mobile-win32", VT::vgpu_64, Triple::UnknownArch,
       id(ChipModel::Mk4k, 1), 0, 0, false, false, true, "vgpu_64"},
      {"mk1av3-mobile-win32", VT::vgpu, Triple::UnknownArch,
       id(ChipModel::Mk1a, 2), 3, 1, false, true, false, "vgpu"},
      {"mk1hv2_64-mobile-win32", VT::vgpu_64, Triple::UnknownArch,
       id(ChipModel::Mk1h, 1), 3, 1, false, false, true, "vgpu_64"},
      {"pelix", VT::vgpu, Triple::UnknownArch, id(ChipModel::Mk1g), 3, 1, false,
       true, false, "vgpu"},
      {"mk5bv1-mobile-win32", VT::vgpu, Triple::UnknownArch,
       id(ChipModel::Mk5b), 0, 0, false, true, false, "vgpu"},
      {"arm-none-eabi", VT::OtherArch, Triple::arm, 0xFFFFFFFF, 0, 0, true,
       true, false, "arm"},
      {"thumbv7-none-eabi", VT::OtherArch, Triple::thumb, 0xFFFFFFFF, 0, 0,
       false, true, false, "arm"},
      {"x86_64-pc-linux-gnu", VT::OtherArch, Triple::x86_64, 0xFFFFFFFF, 0, 0,
       false, false, true, "x86"},
      {"vpu-unknown-unknown", VT::UnknownArch, Triple::UnknownArch, 0xFFFFFFFF,
       0, 0, false, false, false, ""},
      {"mk3l-mobile-win32", VT::UnknownArch, Triple::UnknownArch, 0xFFFFFFFF, 0,
       0, false, false, false, ""},
      {"", VT::UnknownArch, Triple::UnknownArch, 0xFFFFFFFF, 0, 0, false, false,
       false, ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    VGPUTriple T(C.Text);
    // The constructor only keeps the text. getArch() below does the parse, so this check has to
    // come before any query that depends on the architecture.
    EXPECT_FALSE(T.isParsed());
    EXPECT_EQ(T.getArch(), C.Arch);
    EXPECT_TRUE(T.isParsed());
    EXPECT_EQ(T.getLLVMArch(), C.LLVMArch);
    EXPECT_EQ(T.isGPUTarget(), C.Arch == VT::vgpu || C.Arch == VT::vgpu_64);
    EXPECT_EQ(T.getChipID(), C.ChipID);
    // The generation is the top byte of the chip ID, so the rows without a GPU chip give 0xFF
    // rather than 0.
    EXPECT_EQ(T.getChipGeneration(), C.ChipID >> 24);
    EXPECT_EQ(T.getGPURoundingMode(), C.Rounding);
    EXPECT_EQ(T.getGPUFlags(), C.Flags);
    // Stricter than the prefix: the thumb row has the prefix "arm" too, yet is no ARM target here.
    EXPECT_EQ(T.isARMTarget(), C.ARM);
    // Both width checks are false for an unknown architecture, so "not 64-bit" must not be read as
    // "32-bit".
    EXPECT_EQ(T.isArch32Bit(), C.Is32);
    EXPECT_EQ(T.isArch64Bit(), C.Is64);
    EXPECT_EQ(T.getArchTypePrefix(), C.Prefix);
    EXPECT_EQ(T.str(), C.Text);
  }
}

TEST(VGPUTriple, VendorOSAndEnvironmentAreLLVMs) {
  VGPUTriple T("mk4kv2-mobile-win32");
  // The architecture name is the raw first field, revision included.
  EXPECT_EQ(T.getArchName(), "mk4kv2");
  EXPECT_EQ(T.getVendor(), Triple::UnknownVendor);
  EXPECT_EQ(T.getOS(), Triple::Win32);
  EXPECT_FALSE(T.isParsed()); // these need no parse of the architecture
  VGPUTriple Linux("x86_64-pc-linux-gnu");
  EXPECT_EQ(Linux.getVendor(), Triple::PC);
  EXPECT_EQ(Linux.getOS(), Triple::Linux);
  EXPECT_EQ(Linux.getEnvironment(), Triple::GNU);
}

TEST(VGPUTriple, FeaturesComeFromTheChip) {
  VGPUTriple T("mk3lv1-mobile-win32");
  const VGPUTargetFeatures &F = T.getGPUFeatures();
  EXPECT_EQ(F.getChipID(), id(ChipModel::Mk3l));
  EXPECT_EQ(F.getCapabilityBits(), 0xEFC00u);
  EXPECT_EQ(F.getValue(1), 72);

  // A CPU triple still hands out a features object, but one with the invalid chip ID and no table
  // behind it.
  VGPUTriple CPU("x86_64-pc-linux-gnu");
  EXPECT_EQ(CPU.getGPUFeatures().getChipID(), InvalidChipID);
  EXPECT_FALSE(CPU.getGPUFeatures().hasTable());
}

// Client channel callback. Out must point to the std::string registered along with it; appending
// keeps earlier messages, so a repeated warning would show up in the text.
void appendText(void *Out, const char *Text) {
  static_cast<std::string *>(Out)->append(Text);
}

TEST(VGPUTriple, UnsupportedChipWarnsAtFirstQueryOnly) {
  std::string Printed;
  // Printed is declared before the channel that holds its address, and so is destroyed after it.
  ClientChannelScope Channel({appendText, &Printed});
  VGPUTriple T("mk4av4-mobile-win32");
  EXPECT_EQ(Printed, "");
  EXPECT_TRUE(T.isGPUTarget());
  // Falling back to mk4 affects the features only; the triple goes on reporting the chip that was
  // named.
  EXPECT_EQ(T.getChipID(), id(ChipModel::Mk4a, 3));
  // The printed ID, traced: 0x06060103 has generation 6 in its top byte and revision 3, from "v4",
  // in its lowest.
  EXPECT_EQ(Printed, "Warning: Unsupported ChipID value for VGPU features "
                     "(0x6060103), using mk4 as default.\n");
  EXPECT_EQ(T.getChipID(), id(ChipModel::Mk4a, 3));
  // Searching from index 1 skips the warning at index 0, so npos means that no second one
  // followed.
  EXPECT_EQ(Printed.find("Warning", 1), std::string::npos);
}

// These names trap instead of turning into UnknownArch, as "mk3l" without a revision does in the
// first table.
TEST(VGPUTriple, BadArchitectureNamesTrapAtFirstQuery) {
  for (const char *Text : {"vgpu-mobile-win32", "vgpu_64", "mk5-mobile-win32",
                           "mk2av300-mobile-win32"}) {
    VGPUTriple T(Text); // construction never traps
    EXPECT_THROW(T.isGPUTarget(), FatalError) << Text;
    // The parsed mark is not set when the parse throws, so a failed triple does not pass for a
    // parsed one.
    EXPECT_FALSE(T.isParsed()) << Text;
  }
}

// The two lookups accept different spellings: the name lookup knows "x86-64" but neither "x86_64"
// nor "armv7", and ParseArch the reverse.
TEST(VGPUTriple, ArchitectureNameLookup) {
  using VT = VGPUTriple;
  struct Case {
    const char *Name;
    VT::ArchType ForLLVMName, Parsed;
    Triple::ArchType LLVMForName, LLVMParsed;
  } Cases[] = {
      {"mk3lv2", VT::vgpu, VT::vgpu, Triple::UnknownArch, Triple::UnknownArch},
      {"mk3lv2_64", VT::vgpu_64, VT::vgpu_64, Triple::UnknownArch,
       Triple::UnknownArch},
      {"mk4_64", VT::vgpu_64, VT::vgpu_64, Triple::UnknownArch,
       Triple::UnknownArch},
      // "_64" anywhere makes the name lookup 64-bit; the parser wants it
      // right after the revision.
      {"mk4kv2x_64", VT::vgpu_64, VT::vgpu, Triple::UnknownArch,
       Triple::UnknownArch},
      {"vpu", VT::vgpu, VT::UnknownArch, Triple::UnknownArch,
       Triple::UnknownArch},
      {"x86-64", VT::OtherArch, VT::UnknownArch, Triple::x86_64,
       Triple::UnknownArch},
      {"x86_64", VT::UnknownArch, VT::OtherArch, Triple::UnknownArch,
       Triple::x86_64},
      {"arm", VT::OtherArch, VT::OtherArch, Triple::arm, Triple::arm},
      {"armv7", VT::UnknownArch, VT::OtherArch, Triple::UnknownArch,
       Triple::arm},
      {"toy", VT::UnknownArch, VT::UnknownArch, Triple::UnknownArch,
       Triple::UnknownArch},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // No row expects ppc, so a lookup that fails to write its result through the pointer is
    // caught. The value is set again before the second call, since the first has overwritten it.
    Triple::ArchType A = Triple::ppc;
    EXPECT_EQ(VT::getArchTypeForLLVMName(C.Name, &A), C.ForLLVMName);
    EXPECT_EQ(A, C.LLVMForName);
    A = Triple::ppc;
    EXPECT_EQ(VT::ParseArch(C.Name, &A), C.Parsed);
    EXPECT_EQ(A, C.LLVMParsed);
  }
  EXPECT_THROW(VT::getArchTypeForLLVMName("vgpu"), FatalError);
  EXPECT_THROW(VT::ParseArch("vgpu_64"), FatalError);
}

// Only the Mk4 row has the larger widths. Mk5 is back at the values of Mk3 and of CPU triples, so
// the choice cannot be a plain "Mk4 or later" test.
TEST(VGPUTriple, GenerationWidths) {
  struct Case {
    const char *Text;
    unsigned W0, W1, W2, W3;
  } Cases[] = {
      {"mk4bv1-mobile-win32", 64, 128, 256, 16},
      {"mk5av1-mobile-win32", 32, 32, 32, 4},
      {"mk3av1-mobile-win32", 32, 32, 32, 4},
      {"x86_64-pc-linux-gnu", 32, 32, 32, 4},
  };
  for (const Case &C : Cases) {
    VGPUTriple T(C.Text);
    EXPECT_EQ(T.getGPUWidth0(), C.W0) << C.Text;
    EXPECT_EQ(T.getGPUWidth1(), C.W1) << C.Text;
    EXPECT_EQ(T.getGPUWidth2(), C.W2) << C.Text;
    EXPECT_EQ(T.getGPUWidth3(), C.W3) << C.Text;
  }
}

TEST(VGPUTriple, CopyOwnsItsFeatures) {
  // Held by pointer so that the source can be destroyed while its copies live on.
  auto Source = std::make_unique<VGPUTriple>("mk4kv2_64-mobile-win32");
  // This query forces the parse, so there is a feature table to copy; without it the copies would
  // start unparsed and prove nothing about ownership.
  ASSERT_TRUE(Source->isGPUTarget());
  VGPUTriple Copy(*Source);
  VGPUTriple Assigned;
  Assigned = *Source;
  EXPECT_NE(Copy.getGPUFeatures().getTable(),
            Source->getGPUFeatures().getTable());
  uint64_t Caps = Source->getGPUFeatures().getCapabilityBits();
  // From here on a copy that shared the source's table would read freed memory. Caps was read
  // beforehand for the same reason.
  Source.reset();
  for (const VGPUTriple *T : {&Copy, &Assigned}) {
    EXPECT_EQ(T->getArch(), VGPUTriple::vgpu_64);
    EXPECT_EQ(T->getChipID(), id(ChipModel::Mk4k, 1));
    EXPECT_EQ(T->getChipGeneration(), 6u);
    EXPECT_EQ(T->getGPUFeatures().getCapabilityBits(), Caps);
    EXPECT_EQ(T->getGPUFeatures().getValue(21), 12288);
  }
}

TEST(VGPUTriple, ReplacingTheTextStartsOver) {
  VGPUTriple T("mk1av1-mobile-win32");
  // Parses the first chip, so that there is cached state for setTriple to discard.
  EXPECT_EQ(T.getGPURoundingMode(), 3);
  T.setTriple("mk2av1-mobile-win32");
  EXPECT_FALSE(T.isParsed());
  EXPECT_EQ(T.getGPURoundingMode(), 0);
  EXPECT_EQ(T.getChipID(), id(ChipModel::Mk2a));
  // Capabilities of the previous chip are not carried over.
  EXPECT_EQ(T.getGPUFeatures().getCapabilityBits(), 0x3C0u);
  // Going from a GPU to a CPU triple must also drop the GPU-only fields.
  T.setTriple("arm-none-eabi");
  EXPECT_FALSE(T.isGPUTarget());
  EXPECT_EQ(T.getGPUFlags(), 0u);
}

// LLVM reads "win32" in our triples as Windows (COFF objects, Windows
// mangling and calling rules); what we hand to LLVM must not say so.
TEST(VGPUTriple, LLVMNeverSeesTheOSField) {
  const char *Text = "mk4kv2-mobile-win32";
  ASSERT_TRUE(Triple(Text).isOSWindows()); // the hazard being avoided

  VGPUTriple T(Text);
  Triple L = T.getLLVMTriple();
  // Vendor and OS are both replaced by "unknown"; only the architecture field, with its revision,
  // survives.
  EXPECT_EQ(T.getLLVMTripleText(), "mk4kv2-unknown-unknown");
  EXPECT_EQ(L.getArch(), Triple::UnknownArch);
  EXPECT_EQ(L.getArchName(), "mk4kv2");
  EXPECT_EQ(L.getOS(), Triple::UnknownOS);
  EXPECT_FALSE(L.isOSWindows());
  EXPECT_FALSE(L.isOSBinFormatCOFF());
  // With no OS given, LLVM falls back to ELF for an unknown architecture.
  EXPECT_TRUE(L.isOSBinFormatELF());
  // Our own reading of what LLVM gets is still the same chip.
  VGPUTriple Back(T.getLLVMTripleText());
  EXPECT_EQ(Back.getChipID(), T.getChipID());
  EXPECT_EQ(Back.getArch(), T.getArch());

  llvm::LLVMContext Ctx;
  llvm::Module M("m", Ctx);
  // The same check through a module, as LLVM's passes would read the triple, here with the 64-bit
  // suffix.
  M.setTargetTriple(VGPUTriple("mk1av1_64-mobile-win32").getLLVMTripleText());
  Triple MT(M.getTargetTriple());
  EXPECT_FALSE(MT.isOSWindows());
  // Checked separately because LLVM also counts a Win32 OS with no environment field as MSVC.
  EXPECT_FALSE(MT.isWindowsMSVCEnvironment());
  EXPECT_EQ(MT.getArchName(), "mk1av1_64");

  // Triples of other architectures are LLVM's business and pass unchanged.
  EXPECT_EQ(VGPUTriple("x86_64-pc-win32").getLLVMTripleText(),
            "x86_64-pc-win32");
}

} // namespace
