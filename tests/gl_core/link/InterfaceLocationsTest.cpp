// Locations of the interfaces that face the application, on modules and
// records built here: dual-source outputs, client bindings that collide
// (ESSL 3.x) or alias (ESSL 1.00), varyings sharing a location only when
// packing, an inactive explicit location that stays reserved, the exact
// error lines of both passes, and the combined clip and cull distances.
#include "LinkFixture.h"
#include "StageModuleFixture.h"

#include "gl_core/link/LinkUtils.h"

#include "llvm/VGPU/VGPUAssert.h"

using namespace vglc_test;
using namespace llvm;

namespace {

// Globals of Ty named Names with one symbol node each (kind Kind, format
// of Components floats) in List, and a main that reads or writes nothing.
std::string interfaceModule(const std::vector<std::string> &Names,
                            const char *Ty, unsigned Components,
                            const char *List, uint32_t Kind,
                            const std::string &Body = "",
                            const std::string &Extra = "") {
  // Extra goes in front of the globals, so a caller can pass declarations its Body needs or
  // module-level metadata.
  std::string Text = Extra;
  for (const std::string &N : Names)
    Text += "@" + N + " = global " + Ty + " zeroinitializer, align 16\n";
  // Body has to end each instruction with a newline of its own, because the return is appended
  // directly after it.
  Text += "define void @main() {\n" + Body + "  ret void\n}\n";
  Text += std::string("!") + List + " = !{";
  for (size_t I = 0; I < Names.size(); ++I)
    Text += (I ? ", !" : "!") + std::to_string(I);
  Text += "}\n";
  // The low part is 34 for two components and 35 for any other count, and the component mask
  // starts at bit 18. Two components give 34 | 3 << 18 = 0xC0022, four give 35 | 0xF << 18 =
  // 0x3C0023.
  uint32_t Format = (Components == 2 ? 34 : 35) | ((1u << Components) - 1) << 18;
  for (size_t I = 0; I < Names.size(); ++I)
    Text += "!" + std::to_string(I) + " = !{ptr @" + Names[I] + ", i32 " +
            std::to_string(Kind) + ", i32 " + std::to_string(Components) +
            ", i64 65535, i32 " + std::to_string(Format) +
            ", i32 0, i32 undef, i32 0, i32 0, i32 0}\n";
  return Text;
}

// The records of one stage together with the symbol data that points at them. Data holds a raw
// pointer into Records, so after put() the vector must not grow, and a copied Stage would still
// point at the records of the first one.
struct Stage {
  std::vector<VGLC_GLSL_SYMBOL> Records;
  VGLC_GLSL_SYMBOLDATA Data{};
  // Publishes all of Records as the symbols of one kind, with the active and allocated counts both
  // equal to the vector's size. Call it once Records is complete. The linker then writes through
  // the pointer, which is why the tests read their results back from Records.
  void put(uint32_t Kind) {
    Data.symbols[Kind] = Records.data();
    Data.active[Kind] = Data.allocated[Kind] = uint32_t(Records.size());
  }
};

// A record with an explicit location. The default flag, bit 14, makes it an active symbol; passing
// 0 gives a record that has a location but is inactive, as the reserved-location test needs.
VGLC_GLSL_SYMBOL located(const char *Name, uint32_t Type, uint32_t Location,
                         uint32_t Flags = 1u << 14) {
  // The location is set after makeRecord has built the record, so it replaces whatever location
  // the new record starts with.
  VGLC_GLSL_SYMBOL R = makeRecord(Name, Type, Flags);
  setRecordLocation(R, Location);
  return R;
}

TEST(InterfaceLocations, DualSourceOutputsAndExactErrorLines) {
  struct Case {
    const char *Name;
    std::vector<VGLC_GLSL_SYMBOL> Records;
    std::string Log;
  };
  // Same location as "o0"; bit 20 of the layout word gives it blend index 1, and only this keeps
  // the two outputs from colliding.
  VGLC_GLSL_SYMBOL Index1 = located("o1", 17, 0);
  Index1.layoutWord |= 1u << 20;
  // Three outcomes with dual-source blending: two outputs that share location 0 through their
  // index, an explicit location 1 that is over the limit, and three outputs without a location, of
  // which "a" and "b" use up the two places so that "c" has none left.
  const Case Cases[] = {
      {"indexes 0 and 1", {located("o0", 17, 0), Index1}, ""},
      // First pass: the line alone.
      {"location 1",
       {located("o0", 17, 0), located("o1", 17, 1)},
       "Error: Output o1 location or component exceeds max allowed.\n"},
      // Second pass: the line and "Error: Linking failed.".
      {"no place",
       {makeRecord("a", 17), makeRecord("b", 17), makeRecord("c", 17)},
       "Error: Output c cannot find a suitable location/component.\nError: "
       "Linking failed."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    // The globals take their names from the records, since the name is what links a record to its
    // symbol node.
    std::vector<std::string> Names;
    for (const VGLC_GLSL_SYMBOL &R : C.Records)
      Names.push_back(R.name);
    // The dual-source marker is a named metadata list without operands, so its presence alone has
    // to switch the behaviour on.
    LLVMModuleUpdater &U = S.parse(
        interfaceModule(Names, "<4 x float>", 4, "vgpu.symbols.output", 3, "",
                        "!vtarn_has_dual_src_blending = !{}\n"),
        VGLC_STAGE_FRAGMENT);
    // The stage gets its own copy of the records, because the assignment writes to them and the
    // cases are const.
    Stage St{C.Records};
    St.put(vglc::KindOutput);
    uint32_t Packed = 0;
    unsigned Code = U.assignInterfaceLocations(&S.Sink, vglc::KindOutput,
                                               St.Data, nullptr, true, Packed,
                                               true);
    // An error returns 4 and success returns 0, so an empty expected log doubles as the sign that
    // the case must succeed.
    EXPECT_EQ(Code, C.Log.empty() ? 0u : 4u);
    // Compared in the successful case too, where nothing may be logged. The whole text is
    // compared, so the final newline of the first-pass message and its absence after "Linking
    // failed." both count.
    EXPECT_EQ(S.Sink.getText(), C.Log);
    if (C.Log.empty()) {
      // Both outputs sit at location 0; the blend index picks the slot.
      EXPECT_EQ(St.Records[0].location >> 16, 0u);
      EXPECT_EQ(St.Records[1].location >> 16, 0u);
      // Two slots are counted although there is only one location, as each blend index takes a
      // slot.
      EXPECT_EQ(Packed, 2u);
    }
  }
}

TEST(InterfaceLocations, VaryingsShareALocationOnlyWhenPacking) {
  // The same two vec2 inputs run with and without packing. They have no explicit location, so the
  // packing argument alone decides the result.
  for (bool Packing : {true, false}) {
    SCOPED_TRACE(Packing);
    StageModule S;
    LLVMModuleUpdater &U = S.parse(
        interfaceModule({"u", "v"}, "<2 x float>", 2, "vgpu.symbols.input", 2),
        VGLC_STAGE_FRAGMENT);
    Stage St{{makeRecord("u", 9), makeRecord("v", 9)}};
    St.put(vglc::KindInput);
    uint32_t Packed = 0;
    ASSERT_EQ(U.assignInterfaceLocations(&S.Sink, vglc::KindInput, St.Data,
                                         nullptr, Packing, Packed, true),
              0u)
        << S.Sink.getText();
    // The upper 16 bits of the location word hold the assigned location.
    uint32_t U0 = St.Records[0].location >> 16, V0 = St.Records[1].location >> 16;
    // "u" takes components 0 and 1 of location 0, so "v" starts at component 2 of the same
    // location. The low four bits of the layout word hold that first component.
    if (Packing) {
      EXPECT_EQ(U0, 0u);
      EXPECT_EQ(V0, 0u);
      EXPECT_EQ(St.Records[0].layoutWord & 0xF, 0u);
      EXPECT_EQ(St.Records[1].layoutWord & 0xF, 2u);
      EXPECT_EQ(Packed, 1u);
      // The shared slot became one packed input.
      EXPECT_NE(S.global("$gv0"), nullptr);
    } else {
      EXPECT_EQ(U0, 0u);
      // Without packing "v" moves to the next location even though half of location 0 is free, and
      // two slots are used.
      EXPECT_EQ(V0, 1u);
      EXPECT_EQ(Packed, 2u);
    }
    // Combining the inputs rewrites globals and metadata, so the module is verified in both modes.
    EXPECT_EQ(S.verify(), "");
  }
}

TEST(InterfaceLocations, InactiveExplicitLocationStaysReserved) {
  StageModule S;
  LLVMModuleUpdater &U = S.parse(
      interfaceModule({"x", "y"}, "<4 x float>", 4, "vgpu.symbols.output", 3),
      VGLC_STAGE_FRAGMENT);
  // "x" has location 0 but no active flag; "y" is active and leaves its location to the linker.
  Stage St{{located("x", 17, 0, 0), makeRecord("y", 17)}};
  St.put(vglc::KindOutput);
  uint32_t Packed = 0;
  ASSERT_EQ(U.assignInterfaceLocations(&S.Sink, vglc::KindOutput, St.Data,
                                       nullptr, false, Packed, true),
            0u);
  // "y" must not get location 0: the explicit location of "x" stays taken although "x" itself is
  // inactive.
  EXPECT_EQ(St.Records[1].location >> 16, 1u);
  // The inactive output is not packed; the active one has its slot.
  std::vector<vgpu::VGPUSymbolInfo> Nodes = S.symbols(vgpu::contract::SymbolsOutput);
  // Still the 65535 that interfaceModule wrote, so the node of "x" was not touched.
  EXPECT_EQ(uint32_t(Nodes[0].layout) & 0xFFFFF, 0xFFFFu);
  // The used-slot mask has bit 0 set, so "y" sits in slot 0 while its location is 1. Slots are
  // numbered over the packed outputs only and need not equal the locations.
  EXPECT_EQ(St.Records[1].kindWord, 1u);
}

// Two attributes read in "main", bound by the client to location 3.
struct BoundAttributes {
  // Each entry is a name, a location and a component. List points at Entries and Bindings points
  // at List, so a test can change an entry in place and the linker sees it, but a copy of this
  // struct would still refer to the first object's members.
  VGLC_LINK_RESERVED_LOCATION Entries[2] = {{"a", 3, 0}, {"b", 3, 2}};
  VGLC_LINK_RESERVED_LOCATION_LIST List{VGLC_STAGE_VERTEX, 2, Entries};
  ClientBindings Bindings{1, &List};
  // The body reads component 0 of "a" and component 1 of "b" and adds them. Reading a component
  // other than 0 of "b" shows whether the merge adds its offset to the old index or just
  // overwrites it.
  std::string module() const {
    return interfaceModule(
        {"a", "b"}, "<2 x float>", 2, "vgpu.symbols.input", 2,
        "  %a0 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @a, i32 0, "
        "i32 1)\n"
        "  %b1 = call float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr @b, i32 1, "
        "i32 1)\n"
        "  %s = fadd float %a0, %b1\n",
        "declare float @llvm.vgpu.global.fget.reg.f32.p0f32(ptr, i32, i32)\n");
  }
};

TEST(AliasedAttributes, SharedClientLocationByLanguageVersion) {
  for (uint32_t Version : {2u, 0u}) {
    SCOPED_TRACE(Version);
    StageModule S;
    BoundAttributes B;
    // ESSL 3.x: both at component 0, a collision; ESSL 1.00: the second at
    // component 2 of the shared location.
    B.Entries[1].component = Version ? 0 : 2;
    LLVMModuleUpdater &U = S.parse(B.module(), VGLC_STAGE_VERTEX);
    // Set before the assignment, which reads it to choose between a collision and aliasing.
    U.languageVersion = Version;
    Stage St{{makeRecord("a", 9), makeRecord("b", 9)}};
    St.put(vglc::KindInput);
    uint32_t Packed = 0;
    // Packing is off, so a shared location can come only from the client bindings and not from the
    // packer.
    unsigned Code = U.assignInterfaceLocations(&S.Sink, vglc::KindInput,
                                               St.Data, &B.Bindings, false,
                                               Packed, true);
    if (Version != 0) {
      // The first pass finds the collision, so the log has its line alone, without "Linking
      // failed.".
      EXPECT_EQ(Code, 4u);
      EXPECT_EQ(S.Sink.getText(),
                "Error: Input b location or component conflict with others.\n");
      continue;
    }
    ASSERT_EQ(Code, 0u) << S.Sink.getText();
    EXPECT_EQ(S.verify(), "");
    // The 12 in the name equals the component address of location 3, 4 * 3.
    GlobalVariable *Merged = S.global("$aliasingGV12");
    ASSERT_NE(Merged, nullptr);
    // Four floats hold both attributes: "a" in components 0 and 1, "b" in 2 and 3.
    EXPECT_EQ(Merged->getValueType(),
              FixedVectorType::get(Type::getFloatTy(*S.Ctx->getLLVMContext()), 4));
    EXPECT_EQ(S.global("a"), nullptr);
    EXPECT_EQ(S.global("b"), nullptr);
    // b's component 1 is now component 3 of the merged input.
    Instruction &Sum = *std::prev(S.M->getFunction("main")->back().end(), 2);
    auto *B1 = cast<CallInst>(Sum.getOperand(1));
    EXPECT_EQ(B1->getArgOperand(0), Merged);
    // Component 1 of "b" plus its first component 2 in the shared location gives 3.
    EXPECT_EQ(cast<ConstantInt>(B1->getArgOperand(1))->getZExtValue(), 3u);
    EXPECT_TRUE(St.Records[0].linkWord & (1u << 16));
  }
}

// Element globals of clip and cull distances with their scalar writes.
std::string distanceModule(uint32_t Clip, uint32_t Cull) {
  std::string Text = dxMetaInfo() +
                     "declare void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32("
                     "ptr, float, i32, i32)\n";
  std::string Body;
  auto Add = [&](const char *Name, uint32_t N) {
    for (uint32_t I = 0; I < N; ++I) {
      std::string G = std::string("\"") + Name + "[" + std::to_string(I) + "]\"";
      Text += "@" + G + " = global float 0.0, align 4\n";
      Body += "  call void @llvm.vgpu.global.scalar.fset.reg.p0f32.f32(ptr @" + G +
              ", float " + std::to_string(I + 1) + ".0, i32 0, i32 1)\n";
    }
  };
  // Clip elements come before cull elements in both the globals and the writes; a count of 0 adds
  // nothing.
  Add("gl_ClipDistance", Clip);
  Add("gl_CullDistance", Cull);
  return Text + "define void @main() {\n" + Body + "  ret void\n}\n";
}

// A record for a whole distance array, while the module has one global per element. Id goes to the
// low half of the location word, 1 for clip and 2 for cull in the test below, and Count becomes
// the array size.
VGLC_GLSL_SYMBOL distance(const char *Name, uint32_t Id, uint32_t Count) {
  VGLC_GLSL_SYMBOL R = makeRecord(Name, 0, (1u << 14) | (1u << 13));
  R.location = 2u << 16 | Id;
  R.arraySize = Count;
  R.layoutWord = 0;
  return R;
}

TEST(ClipCullDistances, MasksAndOutputsByLayout) {
  struct Case {
    const char *Name;
    uint32_t Clip, Cull;
    bool CullAtTop;
    uint32_t ClipMask, CullMask;
    unsigned Width0, Width1; // 0: output not built
  };
  // The distances share eight components, four in each output. Normally cull follows clip: two
  // clip take bits 0 and 1, three cull bits 2 to 4, so output 1 needs one component. At the top,
  // cull ends at the last component of the last output used: two cull alone take bits 2 and 3, and
  // output 0 still has its full width of 4.
  const Case Cases[] = {
      {"three clip", 3, 0, false, 0b111, 0, 3, 0},
      {"two clip, three cull", 2, 3, false, 0b11, 0b11100, 4, 1},
      {"two cull at the top", 0, 2, true, 0, 0b1100, 4, 0},
      {"four and four at the top", 4, 4, true, 0b1111, 0b11110000, 4, 4},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    StageModule S;
    LLVMModuleUpdater &U = S.parse(distanceModule(C.Clip, C.Cull), VGLC_STAGE_VERTEX);
    VGLC_GLSL_SYMBOL Clip = distance("gl_ClipDistance", 1, C.Clip);
    VGLC_GLSL_SYMBOL Cull = distance("gl_CullDistance", 2, C.Cull);
    // An array the shader does not have is passed as null and not as a record of size 0.
    U.combineClipCullDistances(C.Clip ? &Clip : nullptr,
                               C.Cull ? &Cull : nullptr, C.CullAtTop);
    EXPECT_EQ(S.verify(), "");
    // Word 32 of the meta information is the clip mask and word 33 the cull mask.
    std::vector<uint32_t> W = S.words(vgpu::contract::DXMetaInfo, 42);
    EXPECT_EQ(W[32], C.ClipMask);
    EXPECT_EQ(W[33], C.CullMask);
    // Width of a combined output: 0 if there is no such global, 1 if it is not a vector, otherwise
    // its element count. This lets the table state missing, single and full outputs as plain
    // numbers.
    auto Width = [&](const char *Name) -> unsigned {
      GlobalVariable *G = S.global(Name);
      if (!G)
        return 0;
      auto *VT = dyn_cast<FixedVectorType>(G->getValueType());
      return VT ? VT->getNumElements() : 1;
    };
    EXPECT_EQ(Width(vgpu::contract::CombinedClipCull0), C.Width0);
    EXPECT_EQ(Width(vgpu::contract::CombinedClipCull1), C.Width1);
    // The element globals must be gone after the combination; in the case without clip distances
    // this holds from the start.
    EXPECT_EQ(S.global("gl_ClipDistance[0]"), nullptr);
    if (C.Clip == 0 && C.Cull == 2) {
      // Element 1 of the cull distances is component 3 of output 0.
      VGLC_GLSL_SYMBOLDATA Data{};
      // The read comes after the combination and takes the index within the cull array. With cull
      // at the top its first element is component 2, so element 1 is 2 + 1 = 3.
      Value *V = U.readCombinedClipCullElement(Data, Cull, 1, true);
      auto *E = dyn_cast_or_null<ExtractElementInst>(V);
      ASSERT_TRUE(E);
      EXPECT_EQ(cast<ConstantInt>(E->getIndexOperand())->getZExtValue(), 3u);
    }
  }
}

} // namespace

namespace {

TEST(InterfaceLocations, BinningOutputsFollowTheHighestOutput) {
  StageModule S;
  LLVMModuleUpdater &U = S.parse(
      "@o = global <4 x float> zeroinitializer\n@b9 = global float 0.0\n"
      "@b10 = global float 0.0\n"
      "!vgpu.symbols.output = !{!0, !1, !2}\n"
      "!0 = !{ptr @o, i32 3, i32 4, i64 12, i32 0, i32 0, i32 undef, i32 0}\n"
      "!1 = !{ptr @b9, i32 4, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0}\n"
      "!2 = !{ptr @b10, i32 4, i32 1, i64 0, i32 0, i32 0, i32 undef, i32 0}\n",
      VGLC_STAGE_VERTEX);
  // Only the two binning outputs have records. "o" is known through its symbol node alone, so the
  // highest location has to come from the module's metadata.
  Stage St{{makeRecord("b9", 0), makeRecord("b10", 0)}};
  St.Records[0].location = 9;
  St.Records[1].location = 10;
  St.put(vglc::KindBuiltInOutput);
  // The records start with nothing in the upper half of the location word; the call fills it in
  // with the new locations.
  U.relocateBinningOutputs(St.Data);
  // The highest output location is 3 (component address 12).
  EXPECT_EQ(St.Records[0].location >> 16, 4u);
  EXPECT_EQ(St.Records[1].location >> 16, 5u);
  std::vector<vgpu::VGPUSymbolInfo> N = S.symbols(vgpu::contract::SymbolsOutput);
  // The nodes move along with the records: location 4 is component address 16 and location 5 is
  // 20.
  EXPECT_EQ(uint32_t(N[1].layout) & 0xFFFFF, 16u);
  EXPECT_EQ(uint32_t(N[2].layout) & 0xFFFFF, 20u);
}

TEST(InterfaceLocations, TessellationControlWordsOfTheLink) {
  // Word 2 is 3, and words 3 to 5 hold 9 as a marker, so a word that was left alone can be told
  // from one that was written.
  const char *Hs = "@__vorx_HSMetaInfo = constant <14 x i32> <i32 0, i32 0, "
                   "i32 3, i32 9, i32 9, i32 9, i32 0, i32 0, i32 0, i32 0, "
                   "i32 0, i32 0, i32 0, i32 0>\n";
  StageModule S;
  LLVMModuleUpdater &U = S.parse(Hs, VGLC_STAGE_TESS_CONTROL);
  // Vertex bytes 0xFFFFFFFF leave word 3 and still set word 4.
  U.updateHSMetaInfo(0xFFFFFFFFu, 32);
  std::vector<uint32_t> W = S.words(vgpu::contract::HSMetaInfo, 14);
  EXPECT_EQ(W[3], 9u);
  EXPECT_EQ(W[4], 32u);
  // Word 3 becomes the vertex bytes times word 2: 80 * 3 = 240.
  U.updateHSMetaInfo(80, 16);
  W = S.words(vgpu::contract::HSMetaInfo, 14);
  EXPECT_EQ(W[3], 240u);

  StageModule E;
  E.parse("!vgpu.glsl.tes.read.tessfactor.size = !{!0}\n!0 = !{i32 16}\n",
          VGLC_STAGE_TESS_EVAL);
  uint32_t Words[14];
  // Without an evaluation module, word 5 keeps the 9 of the control module's own table. Words is
  // not initialised here, so this value also shows that the call fills the array from the module.
  LLVMModuleUpdater::linkTessFactorSize(*S.M, Words, 48, 80, true, nullptr);
  EXPECT_EQ(Words[5], 9u);
  // With the flag set, word 5 comes from the size recorded in the evaluation module's metadata,
  // here 16.
  LLVMModuleUpdater::linkTessFactorSize(*S.M, Words, 48, 80, true, E.M.get());
  EXPECT_EQ(Words[5], 16u);
  // With the flag cleared the recorded 16 is not used, even though the evaluation module is
  // passed. Word 4 takes the third argument, 48.
  LLVMModuleUpdater::linkTessFactorSize(*S.M, Words, 48, 80, false, E.M.get());
  EXPECT_EQ(Words[5], 24u);
  EXPECT_EQ(Words[4], 48u);
  StageModule Missing;
  Missing.parse("", VGLC_STAGE_TESS_EVAL);
  // An evaluation module without the size metadata is a fatal error when the flag asks for it,
  // unlike a null module, which is accepted.
  EXPECT_THROW(LLVMModuleUpdater::linkTessFactorSize(*S.M, Words, 48, 80, true,
                                                     Missing.M.get()),
               vgpu::FatalError);
}

} // namespace

// Attributes a module declares but no record names (never read) leave the
// input list; without that their declared locations alias a placed one.
TEST(InterfaceLocations, UnrecordedAttributesLeaveTheInputList) {
  StageModule S;
  LLVMModuleUpdater &U = S.parse(
      interfaceModule({"position", "normal", "uv"}, "<4 x float>", 4,
                      "vgpu.symbols.input", 2),
      VGLC_STAGE_VERTEX);
  // The module declares three attributes but only "position" has a record.
  Stage St{{makeRecord("position", 17)}};
  St.put(vglc::KindInput);
  uint32_t Packed = 0;
  ASSERT_EQ(U.assignInterfaceLocations(&S.Sink, vglc::KindInput, St.Data,
                                       nullptr, false, Packed, true),
            0u)
      << S.Sink.getText();
  std::vector<vgpu::VGPUSymbolInfo> Nodes =
      S.symbols(vgpu::contract::SymbolsInput);
  // The nodes of "normal" and "uv" are dropped from the list. The size is asserted because the
  // next lines index node 0.
  ASSERT_EQ(Nodes.size(), 1u);
  EXPECT_EQ(Nodes[0].value->getName(), "position");
  EXPECT_EQ(Nodes[0].layout & 0xFFFFF, 0u);
  EXPECT_EQ(S.verify(), "");
}
