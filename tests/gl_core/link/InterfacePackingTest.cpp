// Packed slots of a stage's interface on modules and records built here:
// slots and used-slot masks of arrays, skipped records, patch locations
// kept, and two vec2 outputs sharing a slot combined into "$gv0".
#include "LinkFixture.h"
#include "StageModuleFixture.h"

#include "gl_core/link/LinkUtils.h"

using namespace vglc_test;
using namespace llvm;

namespace {

// One output node per name, all with Count components and operand 3 at 65535 until packing writes
// it. The names are quoted because array elements such as "o[0]" contain brackets. The format word
// stays at its two-component value whatever Count is.
std::string outputNodes(const std::vector<std::string> &Names, uint32_t Count) {
  std::string Text = "!vgpu.symbols.output = !{";
  for (size_t I = 0; I < Names.size(); ++I)
    Text += (I ? ", !" : "!") + std::to_string(I);
  Text += "}\n";
  for (size_t I = 0; I < Names.size(); ++I)
    Text += "!" + std::to_string(I) + " = !{ptr @\"" + Names[I] + "\", i32 3, i32 " +
            std::to_string(Count) + ", i64 65535, i32 " +
            std::to_string(34 | 3u << 18) +
            ", i32 0, i32 undef, i32 0, i32 0, i32 0}\n";
  return Text;
}

// A record that already has its location and first component, as packing expects them. The
// component replaces the low four bits of the layout word, so it must stay below 16.
VGLC_GLSL_SYMBOL placed(const char *Name, uint32_t Type, uint32_t Location,
                        uint32_t Component) {
  VGLC_GLSL_SYMBOL R = makeRecord(Name, Type);
  setRecordLocation(R, Location);
  R.layoutWord = (R.layoutWord & ~0xFu) | Component;
  return R;
}

TEST(InterfacePacking, SlotsMasksSkipsAndPatchLocations) {
  StageModule S;
  S.parse("@\"o[0]\" = global float 0.0\n@\"o[1]\" = global float 0.0\n"
          "@\"o[2]\" = global float 0.0\n@\"o[3]\" = global float 0.0\n"
          "@s = global float 0.0\n@single = global float 0.0\n" +
              outputNodes({"o[0]", "o[1]", "o[2]", "o[3]", "s", "single"}, 1),
          VGLC_STAGE_FRAGMENT);
  // One record stands for the whole array while the module has four element globals, so packing
  // has to find "o[0]" to "o[3]" from the record's name and element count.
  VGLC_GLSL_SYMBOL Array = placed("o", 0, 2, 0);
  Array.elementCount = 4;
  Array.flags |= vglc::QualArrayBit;
  VGLC_GLSL_SYMBOL Skipped = placed("s", 0, 7, 0);
  VGLC_GLSL_SYMBOL Single = placed("single", 0, 1, 1);
  VGLC_GLSL_SYMBOL *Records[] = {&Array, &Skipped, &Single};
  // Indexed like Records: only "s" is skipped.
  std::vector<bool> Skip = {false, true, false};
  vglc::InterfaceSlotMap Map(8);
  uint32_t Used = vglc::packInterfaceSymbols(
      *S.M, vglc::KindOutput, VGLC_STAGE_FRAGMENT, Map, Records, 3, &Skip,
      S.U.get(), false, false, false);
  // Locations are the slots: the array spans 2-5, the single one slot 1.
  EXPECT_EQ(Used, 6u);
  // One bit per used slot: bits 2 to 5 for the array give 0x3C, bit 1 for the single output gives
  // 0x2, and the skipped record gets no bit.
  EXPECT_EQ(Array.kindWord, 0x3Cu);
  EXPECT_EQ(Skipped.kindWord, 0u);
  EXPECT_EQ(Single.kindWord, 0x2u);
  // Nothing shares slot 1, so no combined global is built and the keep bit stays clear.
  EXPECT_FALSE(Single.linkWord & vglc::LinkKeepBit);
  std::vector<vgpu::VGPUSymbolInfo> Nodes = S.symbols(vgpu::contract::SymbolsOutput);
  // Operand 3 holds 4 * slot + component, so the elements get 8, 12, 16 and 20.
  for (unsigned I = 0; I < 4; ++I)
    EXPECT_EQ(uint32_t(Nodes[I].layout) & 0xFFFFF, 4 * (2 + I));
  // A skipped node is set to all ones in the 20 address bits. This differs from the starting
  // 0xFFFF, so packing does write to it.
  EXPECT_EQ(uint32_t(Nodes[4].layout) & 0xFFFFF, 0xFFFFFu);
  // Slot 1, component 1 gives address 5.
  EXPECT_EQ(uint32_t(Nodes[5].layout) & 0xFFFFF, 4 * 1 + 1);

  // Patch outputs of a control stage keep their locations as slots even
  // with a slot map.
  StageModule T;
  T.parse("@pa = global <4 x float> zeroinitializer\n" + outputNodes({"pa"}, 4),
          VGLC_STAGE_TESS_CONTROL);
  VGLC_GLSL_SYMBOL Patch = placed("pa", 17, 5, 0);
  VGLC_GLSL_SYMBOL *P[] = {&Patch};
  vglc::InterfaceSlotMap PatchMap(32);
  // Neither a skip list nor an updater is passed, and both may be null here. Location 5 stays slot
  // 5, so the result is 5 + 1 = 6 and the address 4 * 5 = 20, although slots 0 to 4 are empty.
  EXPECT_EQ(vglc::packInterfaceSymbols(*T.M, vglc::KindPatchOutput,
                                       VGLC_STAGE_TESS_CONTROL, PatchMap, P, 1,
                                       nullptr, nullptr, true, true, false),
            6u);
  EXPECT_EQ(uint32_t(T.symbols(vgpu::contract::SymbolsOutput)[0].layout) & 0xFFFFF,
            20u);
}

TEST(InterfacePacking, TwoVec2OutputsBecomeOnePackedGlobal) {
  StageModule S;
  S.parse("@p = global <2 x float> zeroinitializer, align 8\n"
          "@q = global <2 x float> zeroinitializer, align 8\n"
          "declare void @llvm.vgpu.global.fset.reg.p0f32.v2f32(ptr, <2 x float>, "
          "i32, i32)\n"
          "define void @main(<2 x float> %x, <2 x float> %y) {\n"
          "  call void @llvm.vgpu.global.fset.reg.p0f32.v2f32(ptr @p, <2 x float> "
          "%x, i32 0, i32 2)\n"
          "  call void @llvm.vgpu.global.fset.reg.p0f32.v2f32(ptr @q, <2 x float> "
          "%y, i32 0, i32 2)\n"
          "  ret void\n}\n" +
              outputNodes({"p", "q"}, 2),
          VGLC_STAGE_VERTEX);
  // Both outputs are at location 0, "p" in components 0 and 1 and "q" in 2 and 3, so together they
  // fill one slot.
  VGLC_GLSL_SYMBOL P = placed("p", 9, 0, 0), Q = placed("q", 9, 0, 2);
  VGLC_GLSL_SYMBOL *Records[] = {&P, &Q};
  vglc::InterfaceSlotMap Map(32);
  EXPECT_EQ(vglc::packInterfaceSymbols(*S.M, vglc::KindOutput, VGLC_STAGE_VERTEX,
                                       Map, Records, 2, nullptr, S.U.get(), true,
                                       true, false),
            1u);
  EXPECT_EQ(S.verify(), "");
  GlobalVariable *Packed = S.global("$gv0");
  ASSERT_NE(Packed, nullptr);
  // The old globals must be gone, since their writes now go to the packed one.
  EXPECT_EQ(S.global("p"), nullptr);
  EXPECT_EQ(S.global("q"), nullptr);
  // The first record of the slot gets the keep bit, in contrast to the uncombined output of the
  // test above.
  EXPECT_TRUE(P.linkWord & vglc::LinkKeepBit);
  // The two vec2 values are taken apart into four floats and joined into one vec4, which replaces
  // two partial writes by a single full one.
  std::vector<CallInst *> Combine = S.calls("llvm.vgpu.fcreate.map4.v4f32.f32");
  ASSERT_EQ(Combine.size(), 1u);
  EXPECT_EQ(Combine[0]->arg_size(), 4u);
  std::vector<CallInst *> Writes = S.calls("llvm.vgpu.global.fset.reg");
  ASSERT_EQ(Writes.size(), 1u);
  EXPECT_EQ(Writes[0]->getArgOperand(0), Packed);
  EXPECT_EQ(Writes[0]->getArgOperand(1), Combine[0]);
  // The packed list has one entry for the slot; after its first operand come the names of the
  // members in component order, which keeps the old names known once their globals are erased.
  NamedMDNode *List = S.M->getNamedMetadata(vgpu::contract::SymbolsPacked);
  ASSERT_TRUE(List && List->getNumOperands() == 1);
  MDNode *N = List->getOperand(0);
  ASSERT_EQ(N->getNumOperands(), 3u);
  EXPECT_EQ(cast<MDString>(N->getOperand(1))->getString(), "p");
  EXPECT_EQ(cast<MDString>(N->getOperand(2))->getString(), "q");
  std::vector<vgpu::VGPUSymbolInfo> Nodes = S.symbols(vgpu::contract::SymbolsOutput);
  // The node of the packed global is appended at the end of the output list: four components,
  // address 0 and the format word of a four-component value.
  const vgpu::VGPUSymbolInfo &Last = Nodes.back();
  EXPECT_EQ(Last.value, Packed);
  EXPECT_EQ(Last.field2, 4u);
  EXPECT_EQ(uint32_t(Last.layout) & 0xFFFFF, 0u);
  EXPECT_EQ(Last.field4, 35u | 0xFu << 18);
}

} // namespace
