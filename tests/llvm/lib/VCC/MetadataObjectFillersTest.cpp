//===- MetadataObjectFillersTest.cpp - Object access and object fillers ---===//
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataObjectFillers.h"

#include "llvm/lib/VCC/Metadata/MetadataSchema.h"
#include "llvm/VGPU/ClientHandles.h"

#include "ShaderObjectBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vcc;
using vglc_test::ShaderObjectBuilder;

namespace {

using D = MetadataDescriptor;

// Shared by the tests in this file. The Fixture constructor empties it, so once a second Fixture
// is created inside a test, what the first one reported is gone.
std::string Messages;
// Appends without a separator, so a comparison with Messages checks the number and order of the
// reports as well as their text, each with its own newline.
void collect(uint32_t, const char *Text) { Messages += Text; }

// Reads one word in the host's byte order. memcpy keeps this valid for any alignment and for
// memory that was not written as uint32_t. There is no bounds check, so the offset must lie inside
// the block.
uint32_t word(const void *Block, uint32_t Offset) {
  uint32_t W;
  std::memcpy(&W, static_cast<const uint8_t *>(Block) + Offset, 4);
  return W;
}

// Zeroed client memory whose blocks the test owns; its handles are taken
// back at the end.
struct ClientMemory {
  // Each block is a separate heap array, so its address stays the same when the vector grows.
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  std::vector<uint32_t> Sizes;
  // The allocator carries the address of this object, which allocate gets back as H. A
  // ClientMemory must therefore stay where it was created; moving it would leave the callback
  // writing into the old object.
  MetadataClientAllocator Allocator{this, allocate};
  static void *allocate(void *H, uint32_t Size) {
    auto *M = static_cast<ClientMemory *>(H);
    // A request for zero bytes still gets one byte, and the trailing parentheses clear the block.
    M->Blocks.emplace_back(new uint8_t[Size ? Size : 1]());
    // Records the size as requested, so tests can see both the rounding done by the caller and the
    // number of allocations.
    M->Sizes.push_back(Size);
    return M->Blocks.back().get();
  }
};

// A device-memory interface handing out numbered handles.
struct DeviceMemory {
  // Blocks and Types grow together, so index N in both belongs to the allocation that got handle
  // 100 + N.
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  std::vector<uint32_t> Types;
  uint32_t NextHandle = 100;
  MetadataPipelineInterface Interface{0, nullptr, allocate, nullptr};
  // The callback receives no pointer to its DeviceMemory and finds it here. A test must set this
  // before the first allocation, and again for each new DeviceMemory, or allocate works on a null
  // or dead object.
  static DeviceMemory *Current;
  static void *allocate(uint32_t, uint32_t Size, uint32_t Type, uint32_t,
                        uint32_t *Handle) {
    DeviceMemory *M = Current;
    M->Blocks.emplace_back(new uint8_t[Size ? Size : 1]);
    // A fill pattern other than zero makes bytes the library leaves unwritten visible. A later
    // check that the padding behind the code is 0 therefore proves that the library cleared it.
    std::memset(M->Blocks.back().get(), 0xCD, Size ? Size : 1);
    M->Types.push_back(Type);
    *Handle = M->NextHandle++;
    return M->Blocks.back().get();
  }
};
// Starts out null because it has static storage.
DeviceMemory *DeviceMemory::Current;

// Gives a rising ramp that wraps at 256: bytes(4, 0x40) is 40 41 42 43. Different start values let
// a test tell one section's data from another's.
std::vector<uint8_t> bytes(uint32_t N, uint8_t First) {
  std::vector<uint8_t> B(N);
  for (uint32_t I = 0; I != N; ++I)
    B[I] = uint8_t(First + I);
  return B;
}

// An object with Code bytes of 8-byte code, a default constant image of 16
// bytes, an immediate one of 8, and the single-element stage and
// preallocation sections.
ShaderObjectBuilder objectWithCode(uint32_t Code, uint32_t Generation = 0) {
  // Code should be a multiple of 8, because the element count is Code / 8: 40 bytes become 5
  // elements of 8. Tests change a section by giving the builder the same section type again.
  ShaderObjectBuilder B;
  B.Header.generationCode = Generation;
  B.section(SECT_SHADER_CODE, bytes(Code, 1), Code / 8, 8);
  // The constant images start at 0x40 and 0x80 and the code at 1, so a mixed-up copy shows in the
  // bytes. Their sizes, 16 and 8, tell them apart in allocation records.
  B.section(SECT_DEF_CONST_BUF_TAB, bytes(16, 0x40), 4, 4);
  B.section(SECT_IMM_CONST_BUF_TAB, bytes(8, 0x80), 2, 4);
  // Zero words stand for "nothing used" here; the tests overwrite just the words they are about.
  B.words(SECT_STAGE_INFO, std::vector<uint32_t>(42, 0));
  B.words(SECT_SHADER_INFO, std::vector<uint32_t>(20, 0));
  B.words(SECT_PREALLOC_CODE, std::vector<uint32_t>(4, 0));
  return B;
}

// Joins a context to the shared Messages string and keeps the object bytes alive beside it.
// RecordFill builds on it for tests that read a filled record.
struct Fixture {
  MetadataContext Ctx;
  std::vector<uint8_t> Object;
  Fixture() {
    Messages.clear();
    Ctx.setReporter(1, collect);
  }
  // May be called again on the same context. The bytes are held in the member because setObject
  // gets a bare pointer to them, so a local vector would be gone by the time the context reads it.
  void use(const ShaderObjectBuilder &B) {
    Object = B.build();
    Ctx.setObject(Object.data(), uint32_t(Object.size()));
  }
};

// findSection has two forms. With an entry argument it accepts any element count and leaves the
// count to the caller; without one it insists on exactly one element.
TEST(MetadataObjectAccess, SectionLookups) {
  Fixture F;
  ShaderObjectBuilder B = objectWithCode(16);
  B.section(SECT_INPUT_SYM_TAB, bytes(2 * 168, 0), 2, 168);
  // The section table is indexed by type and 55 is the last one, which is what lets the shortened
  // count below hide it.
  B.words(55, {7});
  F.use(B);
  const uint8_t *Data;
  ShaderObjectSectionEntry E;
  // First, middle and last entries of the table.
  EXPECT_EQ(F.Ctx.findSection(0, &Data, &E), 0u);
  EXPECT_EQ(F.Ctx.findSection(SECT_SHADER_CODE, &Data, &E), 0u);
  EXPECT_EQ(E.size, 16u);
  // This section has a single element, so the look-up without an entry argument succeeds too.
  EXPECT_EQ(F.Ctx.findSection(55, &Data), 0u);
  EXPECT_EQ(readObjectWord(Data), 7u);
  EXPECT_EQ(Messages, "");

  // Single-element look-ups of 0 and 2 elements, the second from the cache.
  EXPECT_EQ(F.Ctx.findSection(SECT_INPUT_SYM_TAB, &Data, &E), 0u);
  // The same section was found a line earlier with an entry argument. A cached result must still
  // be checked against the single-element rule.
  EXPECT_EQ(F.Ctx.findSection(SECT_INPUT_SYM_TAB, &Data), MetadataInvalidInput);
  EXPECT_EQ(F.Ctx.findSection(SECT_OUTPUT_SYM_TAB, &Data),
            MetadataInvalidInput);
  // One report for the input table with 2 elements and one for the output table, which has none.
  EXPECT_EQ(Messages, "Expected a section count of one in object binary.\n"
                      "Expected a section count of one in object binary.\n");
  // E still describes the input table, as the calls after it passed no entry. With 2 elements,
  // index 1 is the last valid one and index 2 gives null.
  EXPECT_EQ(MetadataContext::getSectionElement(Data, E, 2), nullptr);
  EXPECT_NE(MetadataContext::getSectionElement(Data, E, 1), nullptr);

  // A table without the type, and one without entries.
  Messages.clear();
  // A count of 55 leaves types 0 to 54, so type 55 is no longer in the table. It was found earlier
  // on this context, so setting a new object must also drop cached look-ups.
  B.Header.sectionCount = 55;
  F.use(B);
  EXPECT_EQ(F.Ctx.findSection(55, &Data, &E), MetadataInvalidInput);
  // A table without entries is reported as an unreadable header, not as a missing section, even
  // for type 0.
  B.Header.sectionCount = 0;
  F.use(B);
  EXPECT_EQ(F.Ctx.findSection(0, &Data, &E), MetadataInvalidInput);
  EXPECT_EQ(Messages, "Could not find necessary section in object binary.\n"
                      "Unable to read object header, compilation failed?\n");
}

TEST(MetadataObjectAccess, ShaderCodeAlignment) {
  // 40 bytes of code take 64 bytes on generation 0 and 128 on later ones,
  // zero behind the code; client memory records the memory kind.
  for (uint32_t Generation : {0u, 1u}) {
    Fixture F;
    ClientMemory M;
    // The allocator has to be in place before the first allocation. Without a memory interface the
    // code size is not rounded, as DeviceMemoryForms shows.
    F.Ctx.setClientAllocator(&M.Allocator);
    F.use(objectWithCode(40, Generation));
    ASSERT_EQ(F.Ctx.ensureShaderCodeAllocation(), 0u);
    const MetadataAllocationSlot &Code = F.Ctx.codeAllocation();
    // Generation 1 rounds the code up to a multiple of 128. Generation 0 uses a smaller step: 40
    // becomes 64 here, and 16 becomes 32 in MultiVariantAllocationList.
    uint32_t Want = Generation ? 128 : 64;
    EXPECT_EQ(Code.Size, Want);
    EXPECT_EQ(Code.Type, 1u);
    ASSERT_EQ(M.Sizes, std::vector<uint32_t>{Want});
    // Takes the handle back and yields the block behind it, which must be the very block the
    // allocator returned.
    auto *Mem = static_cast<uint8_t *>(vgpu::releaseClientBlock(Code.Handle));
    ASSERT_EQ(Mem, M.Blocks[0].get());
    EXPECT_EQ(std::vector<uint8_t>(Mem, Mem + 40), bytes(40, 1));
    for (uint32_t I = 40; I != Want; ++I)
      EXPECT_EQ(Mem[I], 0) << I;
    // Once per slot.
    EXPECT_EQ(F.Ctx.ensureShaderCodeAllocation(), 0u);
    // The handle has already been released at this point, so it is the filled slot that keeps the
    // second call from allocating again.
    EXPECT_EQ(M.Sizes.size(), 1u);
  }
}

TEST(MetadataObjectAccess, DeviceMemoryForms) {
  Fixture F;
  // Generation 1 matters for the overflow case: its step of 128 pushes the size past 32 bits,
  // where a step of 32 would still fit.
  F.use(objectWithCode(40, 1));
  const uint8_t Src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  MetadataAllocationSlot R;
  // Overflow of the rounded code size.
  ClientMemory M;
  F.Ctx.setClientAllocator(&M.Allocator);
  // The largest multiple of 128 in 32 bits is 0xFFFFFF80, so 0xFFFFFF90 would round up to 2^32 and
  // wrap to 0. Src holds just 12 bytes, so the call has to fail before it copies anything.
  EXPECT_EQ(F.Ctx.allocateShaderMemory(Src, 0xFFFFFF90u, 0, R),
            MetadataInvalidInput);
  EXPECT_EQ(Messages, "Unable to allocate shader code, overflow in calculating "
                      "shader size.\n");
  // Kinds of the client allocator; an empty buffer allocates nothing.
  const struct {
    // Type is what the caller passes and Kind is what the slot records for client memory. Type 9
    // ends up as kind 1, the same kind the code gets in ShaderCodeAlignment.
    uint32_t Type, Kind;
  } Kinds[] = {{1, 2}, {3, 3}, {4, 4}, {9, 1}};
  for (const auto &K : Kinds) {
    MetadataAllocationSlot S;
    EXPECT_EQ(F.Ctx.allocateShaderMemory(Src, 12, K.Type, S), 0u);
    EXPECT_EQ(S.Type, K.Kind);
    // The size stays at 12 although the object is generation 1: the rounding applies to code, not
    // to these buffers.
    EXPECT_EQ(S.Size, 12u);
    EXPECT_EQ(vgpu::releaseClientBlock(S.Handle), M.Blocks.back().get());
  }
  MetadataAllocationSlot Empty;
  EXPECT_EQ(F.Ctx.allocateShaderMemory(Src, 0, 3, Empty), 0u);
  EXPECT_EQ(Empty.Size, 0u);
  // Four blocks for the four kinds. Neither the overflowing request nor the empty one reached the
  // allocator.
  EXPECT_EQ(M.Sizes.size(), 4u);

  // No memory interface at all: a dummy handle and the unrounded size.
  Fixture G;
  G.use(objectWithCode(40, 1));
  ASSERT_EQ(G.Ctx.ensureShaderCodeAllocation(), 0u);
  EXPECT_EQ(G.Ctx.codeAllocation().Size, 40u);
  // Even the dummy handle resolves to a block, so code that follows handles needs no special case
  // for a missing memory interface.
  EXPECT_NE(vgpu::resolveClientBlock(G.Ctx.codeAllocation().Handle), nullptr);

  // A device-memory interface without its callback: reported, not a failure.
  Fixture H;
  // The interface is present but its allocation callback is null, which is a different case from
  // having no interface at all.
  MetadataPipelineInterface NoCallback{0, nullptr, nullptr, nullptr};
  H.Ctx.setPipelineInterface(&NoCallback);
  H.use(objectWithCode(40));
  // The status is success although nothing was allocated. A caller learns of it from the slot,
  // whose size and handle stay 0, and from the report.
  EXPECT_EQ(H.Ctx.ensureShaderCodeAllocation(), 0u);
  EXPECT_EQ(H.Ctx.codeAllocation().Size, 0u);
  EXPECT_EQ(H.Ctx.codeAllocation().Handle, 0u);
  EXPECT_EQ(Messages, "Unable to allocate shader device memory, no callback "
                      "available.\n");
}

// allocateDynamicArray reserves room for a record's array behind the record and notes a fixup
// whose Value is the array's offset in that extra data.
TEST(MetadataObjectAccess, DynamicArrayOffsets) {
  MetadataContext Ctx;
  llvm::SmallVector<MetadataFixup, 4> List;
  uint32_t Field[3] = {};
  void *Block;
  EXPECT_EQ(Ctx.allocateDynamicArray(4, 3, &Field[0], &Block, List), 0u);
  EXPECT_EQ(Ctx.allocateDynamicArray(4, 3, &Field[1], &Block, List), 0u);
  EXPECT_EQ(Ctx.allocateDynamicArray(1, 1, &Field[2], &Block, List), 0u);
  ASSERT_EQ(List.size(), 3u);
  // The first array takes 4 * 3 = 12 bytes, yet the next starts at 16 and the one after it at 32.
  // Starts are aligned, not packed at 12 and 24.
  EXPECT_EQ(List[1].Value, 16u);
  EXPECT_EQ(List[2].Value, 32u);
  // An empty array succeeds with a null block and adds no fixup, so a filler must not write
  // through Block when the count is 0.
  EXPECT_EQ(Ctx.allocateDynamicArray(4, 0, &Field[0], &Block, List), 0u);
  EXPECT_EQ(Block, nullptr);
  EXPECT_EQ(List.size(), 3u);
}

// Program objects: slot 2 built with a dummy geometry shader, slot 8 with
// its own code and stage words, slot 10 a fragment shader.
struct Program {
  // Table points into these vectors, so a Program must outlive the context that uses it, and an
  // object may be replaced only together with its table entry.
  std::vector<uint8_t> Objects[NumMetadataStageSlots];
  MetadataObjectRecord Table[NumMetadataStageSlots];
  Program() {
    ShaderObjectBuilder Vs = objectWithCode(16);
    // This flag marks the object as built with a dummy geometry shader. It makes slots 2 and 8 a
    // pair, in which slot 8 takes its code from its own object and other sections from slot 2's.
    Vs.Header.objectFlags = 0x4;
    // Every stage word holds the slot number, 2 here and 8 below, so a single read shows which
    // object answered. The code sizes 16, 24 and 32 do the same for code.
    Vs.words(SECT_STAGE_INFO, std::vector<uint32_t>(42, 2));
    ShaderObjectBuilder Gs = objectWithCode(24);
    Gs.words(SECT_STAGE_INFO, std::vector<uint32_t>(42, 8));
    ShaderObjectBuilder Fs = objectWithCode(32);
    set(2, Vs);
    set(8, Gs);
    set(10, Fs);
  }
  // Rebuilding an object may move its bytes, so the table entry is written again right after it.
  void set(uint32_t Slot, const ShaderObjectBuilder &B) {
    Objects[Slot] = B.build();
    Table[Slot] = {Objects[Slot].data(), uint32_t(Objects[Slot].size())};
  }
};

TEST(MetadataObjectAccess, StageSlotsAndBinningPair) {
  Program P;
  Fixture F;
  F.Ctx.setProgramObjects(P.Table);
  const uint8_t *Data;
  ShaderObjectSectionEntry E;
  // Allocation slots belong to the stage slot. The test fills the one of slot 2, goes to slot 8
  // and back, and expects it untouched.
  F.Ctx.switchToStageSlot(2);
  ASSERT_EQ(F.Ctx.ensureShaderCodeAllocation(), 0u);
  EXPECT_EQ(F.Ctx.codeAllocation().Size, 16u);
  F.Ctx.switchToStageSlot(8);
  // Slot 8 keeps its own code and reads the rest from slot 2's object.
  EXPECT_EQ(F.Ctx.codeAllocation().Size, 0u);
  ASSERT_EQ(F.Ctx.findSection(SECT_SHADER_CODE, &Data, &E), 0u);
  EXPECT_EQ(E.size, 24u);
  ASSERT_EQ(F.Ctx.findSection(SECT_STAGE_INFO, &Data), 0u);
  // The value is 2, not 8: slot 8 read its stage words from slot 2's object, although its own
  // object has that section as well.
  EXPECT_EQ(readObjectWord(Data), 2u);
  // Back in slot 2, its allocation is back.
  F.Ctx.switchToStageSlot(2);
  EXPECT_EQ(F.Ctx.codeAllocation().Size, 16u);
  // A switch to slot 12 is ignored without a report, and the current slot stays at 2.
  F.Ctx.switchToStageSlot(12);
  EXPECT_EQ(F.Ctx.currentStageSlot(), 2u);
  EXPECT_EQ(Messages, "");
}

TEST(MetadataObjectAccess, SelectStage) {
  Program P;
  Fixture F;
  F.Ctx.setProgramObjects(P.Table);
  // Stage 17 is present in the program, yet the result is 0 until multiVariantAllocations is set.
  EXPECT_EQ(F.Ctx.selectStage(17), 0u); // one object only
  F.Ctx.multiVariantAllocations = true;
  const struct {
    // Slot is the current slot after the call. The rows run in order on one context, and a stage
    // that is not present leaves the slot alone: 18 keeps the 2 from the row before, and 38 keeps
    // the 8 set by 20. Changing the order of the rows changes the expected slots.
    uint32_t Id, Present, Slot;
  } Cases[] = {{17, 1, 2}, {0, 1, 2},  {18, 0, 2},  {22, 1, 10}, {20, 1, 8},
               {38, 0, 8}, {39, 0, 8}, {21, 0, 8}, {37, 0, 8}};
  for (const auto &C : Cases) {
    EXPECT_EQ(F.Ctx.selectStage(C.Id), C.Present) << C.Id;
    EXPECT_EQ(F.Ctx.currentStageSlot(), C.Slot) << C.Id;
  }
  // Stream output: the first present of slots 9, 7, 3 with entries in
  // section 53 (slot 8 above read it from the binning object of slot 2).
  ShaderObjectBuilder Tes = objectWithCode(24);
  Tes.section(SECT_RESERVED_53, bytes(8, 0), 2, 4);
  // The context got the table earlier and still has to see this new entry, so it reads the
  // caller's table at each selection and the table must stay alive.
  P.set(7, Tes);
  EXPECT_EQ(F.Ctx.selectStage(37), 1u);
  EXPECT_EQ(F.Ctx.currentStageSlot(), 7u);
}

// Fillers through the fill, with the record lists as layouts.
TEST(MetadataFillers, ShaderBinary) {
  Fixture F;
  F.use(objectWithCode(24));
  void *Out;
  ASSERT_EQ(F.Ctx.fill(VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_BINARY, &Out), 0u);
  // The record is the code size, the element size and then the code itself, inline from byte 8.
  EXPECT_EQ(word(Out, 0), 24u);
  EXPECT_EQ(word(Out, 4), 8u);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(Out) + 8, bytes(24, 1).data(),
                        24),
            0);

  ShaderObjectBuilder B = objectWithCode(24);
  // 6 elements of 4 bytes are the same 24 bytes as before, so only the element size can cause the
  // failure.
  B.section(SECT_SHADER_CODE, bytes(24, 1), 6, 4);
  Fixture G;
  G.use(B);
  EXPECT_EQ(G.Ctx.fill(VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_BINARY, &Out),
            MetadataInvalidInput);
  EXPECT_EQ(Messages,
            "Invalid instruction size, error in compiler-generated metadata.\n");
}

// The named handles and both allocation lists of one request show the same
// memory, allocated once.
TEST(MetadataFillers, AllocationRecordsShareMemory) {
  const D Child16[] = {D::record(16, 0, 87), D::end()};
  const D *Typed = VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_DEVICE_TYPED_ALLOCATIONS;
  // The list is copied because the published layout must stay as it is for other tests. Only the
  // child is exchanged, for one with elements of 16 bytes, to check that the filler steps by the
  // declared element size.
  D Typed16[3] = {Typed[0], Typed[1], D::end()};
  Typed16[1].child = Child16;
  // Four records share one 48-byte block: named handles at 0 as three pairs of size and handle,
  // then three lists at 24, 32 and 40, each a count and an array offset.
  const D Parts[] = {
      D::embed(24, VCC_METADATA_DESCRIPTOR_ORVANE_NAMED_SHADER_HANDLES, "h", 0),
      D::embed(8, VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_DEVICE_ALLOCATIONS, "a",
               24),
      D::embed(8, Typed16, "t", 32),
      D::embed(8, VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_DEVICE_ALLOCATIONS, "b",
               40),
      D::end()};
  for (uint32_t Preallocated : {0u, 0x300u}) {
    Fixture F;
    DeviceMemory M;
    // Both rounds of the loop have their own DeviceMemory, so handles start at 100 again.
    DeviceMemory::Current = &M;
    F.Ctx.setPipelineInterface(&M.Interface);
    ShaderObjectBuilder B = objectWithCode(40, 1);
    // Word 0 is the handle and word 2 the size of code the client has already placed. A size of 0
    // means there is none.
    B.words(SECT_PREALLOC_CODE, {77, 0, Preallocated, 0});
    F.use(B);
    void *Out;
    ASSERT_EQ(F.Ctx.fill(Parts, &Out), 0u) << Messages;
    // Default and immediate images, the code, then the output block.
    EXPECT_EQ(M.Types, (std::vector<uint32_t>{3, 1, 0, 2}));
    // 40 bytes of generation 1 code round up to 128. With preallocated code the record shows its
    // own size and handle, 0x300 and 77.
    uint32_t CodeSize = Preallocated ? 0x300 : 128;
    uint32_t CodeHandle = Preallocated ? 77 : 102;
    // hwShader, icb, dcb
    const uint32_t Named[6] = {CodeSize, CodeHandle, 8, 101, 16, 100};
    for (unsigned I = 0; I != 6; ++I)
      EXPECT_EQ(word(Out, 4 * I), Named[I]) << I;
    // Offsets 24 and 40 hold the same kind of list twice. Both must show the same handles, each
    // through its own array.
    for (uint32_t List : {24u, 40u}) {
      ASSERT_EQ(word(Out, List), 3u);
      // Array fields hold offsets from the start of the block, not pointers.
      uint32_t A = word(Out, List + 4);
      // The lists put the default image before the immediate one; the named handles above have
      // them the other way round.
      const uint32_t Want[6] = {CodeSize, CodeHandle, 16, 100, 8, 101};
      for (unsigned I = 0; I != 6; ++I)
        EXPECT_EQ(word(Out, A + 4 * I), Want[I]) << List << " " << I;
    }
    // The typed list uses the allocations only, in 16-byte elements.
    ASSERT_EQ(word(Out, 32), 3u);
    uint32_t T = word(Out, 36);
    // Rows are size, handle, type and a padding word that must be 0. The first row stays at 128
    // and 102 in both rounds, because preallocated code does not show up in this list.
    const uint32_t Want[12] = {128, 102, 0, 0, 16, 100, 3, 0, 8, 101, 1, 0};
    for (unsigned I = 0; I != 12; ++I)
      EXPECT_EQ(word(Out, T + 4 * I), Want[I]) << I;
    // Index 2 is the third allocation, the code. It is copied there even when a preallocated size
    // is given.
    uint8_t *Dev = M.Blocks[2].get();
    EXPECT_EQ(std::vector<uint8_t>(Dev, Dev + 40), bytes(40, 1));
    // The last byte of the rounded size. It was 0xCD when handed out, so a 0 shows that the
    // padding was cleared.
    EXPECT_EQ(Dev[127], 0);
  }
}

TEST(MetadataFillers, MultiVariantAllocationList) {
  Program P;
  // Removes slot 8, so that slots 2 and 10 remain. The table entry goes too, as it would point at
  // freed bytes.
  P.Objects[8].clear();
  P.Table[8] = {};
  Fixture F;
  ClientMemory M;
  F.Ctx.setClientAllocator(&M.Allocator);
  F.Ctx.setProgramObjects(P.Table);
  F.Ctx.multiVariantAllocations = true;
  F.Ctx.switchToStageSlot(10);
  void *Out;
  ASSERT_EQ(
      F.Ctx.fill(VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_DEVICE_TYPED_ALLOCATIONS,
                 &Out),
      0u)
      << Messages;
  // The fill visits slot 2 as well, and must return to the slot it was started in.
  EXPECT_EQ(F.Ctx.currentStageSlot(), 10u);
  ASSERT_EQ(word(Out, 0), 6u);
  uint32_t A = word(Out, 4);
  // Slot 2 (code, default, immediate), then slot 10.
  const uint32_t Sizes[6] = {32, 16, 8, 32, 16, 8};
  const uint32_t Kinds[6] = {1, 3, 2, 1, 3, 2};
  for (unsigned I = 0; I != 6; ++I) {
    // Elements are 12 bytes: size, handle and memory kind. The list makes 2 slots times 3
    // allocations.
    EXPECT_EQ(word(Out, A + 12 * I), Sizes[I]) << I;
    EXPECT_EQ(word(Out, A + 12 * I + 8), Kinds[I]) << I;
  }
  // A + 40 is 12 * 3 + 4, the handle in the fourth element, which is the first of slot 10.
  uint8_t *Slot10Code =
      static_cast<uint8_t *>(vgpu::resolveClientBlock(word(Out, A + 40)));
  ASSERT_NE(Slot10Code, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(Slot10Code, Slot10Code + 32), bytes(32, 1));
  // Hands the handles back while M still owns the blocks they refer to.
  for (unsigned I = 0; I != 6; ++I)
    vgpu::releaseClientBlock(word(Out, A + 12 * I + 4));
}

TEST(MetadataFillers, MalformedObjects) {
  // A stage section too short for its words, a missing element record, and
  // an object without a header.
  ShaderObjectBuilder Short = objectWithCode(16);
  // 3 words in place of 42. The section exists and has one element, so it passes the look-up and
  // fails on its size.
  Short.words(SECT_STAGE_INFO, {1, 2, 3});
  Fixture F;
  F.use(Short);
  void *Out;
  // Only the lowest bit is compared, so the test asks for a failure without fixing its exact
  // status.
  EXPECT_EQ(F.Ctx.fill(VCC_METADATA_DESCRIPTOR_ORVANE_NAMED_SHADER_HANDLES,
                       &Out) & 1,
            1u);
  EXPECT_EQ(Messages, "Inconsistent object data found.\n");

  Fixture G;
  G.use(objectWithCode(16));
  // This record holds a list, whose elements need a child layout. The fill must report that there
  // is none instead of guessing an element size.
  const D NoChild[] = {D::record(8, 0, 6), D::end()};
  EXPECT_EQ(G.Ctx.fill(NoChild, &Out), MetadataInvalidInput);
  EXPECT_EQ(Messages, "Versioned child not found inside of descriptor.\n");

  Fixture H;
  // Twenty zero bytes, handed over without the builder, do not make a valid header.
  const uint8_t Junk[20] = {};
  H.Ctx.setObject(Junk, sizeof(Junk));
  EXPECT_EQ(H.Ctx.fill(VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_BINARY, &Out),
            MetadataInvalidInput);
  EXPECT_EQ(Messages, "Unable to read object header, compilation failed?\n");
}

// One record filled from an object; Out is the block.
struct RecordFill : Fixture {
  // Null until a fill succeeds. Tests therefore use ASSERT_EQ on run before they read with at,
  // which would go through this pointer.
  void *Out = nullptr;
  uint32_t run(const ShaderObjectBuilder &B, const D *Layout) {
    use(B);
    return Ctx.fill(Layout, &Out);
  }
  uint32_t at(uint32_t Offset) const { return word(Out, Offset); }
  // Field is the offset of a count followed by an array offset. A count of 0 gives an empty vector
  // without looking at the array offset.
  std::vector<uint32_t> mask(uint32_t Field) const {
    std::vector<uint32_t> W;
    for (uint32_t I = 0; I != at(Field); ++I)
      W.push_back(at(at(Field + 4) + 4 * I));
    return W;
  }
};

// A SECT_SHADER_INFO element (20 words) starting with W.
std::vector<uint32_t> infoWords(std::vector<uint32_t> W) {
  // Fills up with zeros to 20 words; a longer list would be cut.
  W.resize(20, 0);
  return W;
}

std::vector<uint32_t> stageWords(std::initializer_list<std::pair<unsigned, uint32_t>> Set) {
  // Pairs are {word index, value}, and an index must stay below 42.
  std::vector<uint32_t> W(42, 0);
  for (const auto &P : Set)
    W[P.first] = P.second;
  return W;
}

TEST(MetadataFillers, UsageMasks) {
  RecordFill F;
  ShaderObjectBuilder B = objectWithCode(8);
  // Word 11 comes out as the third word of the texture mask. The two zero words in front of it are
  // kept, since a word's place in the mask carries meaning.
  B.words(SECT_STAGE_INFO, stageWords({{11, 0x40}, {17, 1}, {18, 0x80000000u},
                                       {21, 4}}));
  ASSERT_EQ(F.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_TEXTURE_USAGE), 0u);
  EXPECT_EQ(F.mask(0), (std::vector<uint32_t>{0, 0, 0x40}));
  EXPECT_EQ(F.at(8), 0u); // no texel fetch: no words
  EXPECT_EQ(F.at(12), 0u);
  RecordFill G;
  // The record holds three masks, at 0, 8 and 16. Words 17 and 18 feed the first and word 21 the
  // third; the second has no bits set and so no words.
  ASSERT_EQ(G.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_UAV_USAGE), 0u);
  EXPECT_EQ(G.mask(0), (std::vector<uint32_t>{1, 0x80000000u}));
  EXPECT_EQ(G.mask(8), std::vector<uint32_t>{});
  EXPECT_EQ(G.mask(16), std::vector<uint32_t>{4});
}

TEST(MetadataFillers, ShaderBehaviorCounts) {
  const struct {
    // Vector and Scalar are reported depending on the header pair: {30, 6} gives neither, {30, 8}
    // just the first, and {31, 1} both. The 1 in the last pair shows that headerOne does not
    // decide on its own.
    uint32_t FormatTag, HeaderOne, Count, Vector, Scalar;
  } Cases[] = {{30, 8, 1, 18, 0}, {31, 1, 1, 18, 19}, {30, 6, 1, 0, 0},
               {31, 1, 0, 0, 0}};
  for (const auto &C : Cases) {
    RecordFill F;
    ShaderObjectBuilder B = objectWithCode(8);
    B.Header.formatTag = C.FormatTag;
    B.Header.headerOne = C.HeaderOne;
    B.Header.applicationType = 4;
    B.words(SECT_SHADER_INFO, infoWords({0, 0, 0, 0, 0, 0, 0, 3, 0x4 | 0x8 | 0x2000}));
    B.words(SECT_STAGE_INFO, stageWords({{25, 0x1 | 0x4 | 0x10000000}}));
    // Word W of the element holds 10 + W, so an expected value names its source: 18 is word 8. A
    // Count of 0 makes an empty section, for which the counters must be 0 and not an error.
    B.elements(SECT_INSTR_STATS, C.Count, 40, [](uint32_t, uint8_t *E) {
      for (uint32_t W = 0; W != 10; ++W)
        ShaderObjectBuilder::put(E, W, 10 + W);
    });
    ASSERT_EQ(F.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_SHADER_BEHAVIOR), 0u)
        << Messages;
    EXPECT_EQ(F.at(0), 1u); // stack nesting
    // kill, dynamic CB, dynamic textures, relative addressing, frame fetch;
    // half precision dominates.
    EXPECT_EQ(F.at(4), 0x1u | 0x2 | 0x4 | 0x200 | 0x1000);
    // The record does not follow the order of the section: these are words 5, 6, 0, 1, 3, 7 and 4.
    // Word 2, holding 12, is not among them.
    const uint32_t Counts[7] = {15, 16, 10, 11, 13, 17, 14};
    for (unsigned I = 0; I != 7; ++I)
      EXPECT_EQ(F.at(8 + 4 * I), C.Count ? Counts[I] : 0u) << I;
    EXPECT_EQ(F.at(36), C.Vector);
    EXPECT_EQ(F.at(40), C.Scalar);
  }
}

TEST(MetadataFillers, ConstantBufferCache) {
  // Entries {first scalar register, slot, byte offset, scalar count}.
  using Entry = std::array<uint32_t, 4>;
  auto Object = [](std::vector<Entry> Entries) {
    ShaderObjectBuilder B = objectWithCode(8);
    B.elements(SECT_CONST_BUF_TAB, uint32_t(Entries.size()), 48,
               [&](uint32_t I, uint8_t *E) {
                 // Just the words the filler reads are set in each 48-byte element.
                 ShaderObjectBuilder::put(E, 0, Entries[I][0]);
                 ShaderObjectBuilder::put(E, 3, Entries[I][1]);
                 ShaderObjectBuilder::put(E, 4, Entries[I][2]);
                 ShaderObjectBuilder::put(E, 6, Entries[I][3]);
               });
    B.words(SECT_CB_USAGE, {0x5, 9});
    return B;
  };
  RecordFill F;
  ASSERT_EQ(F.run(Object({{8, 1, 32, 16}, {24, 2, 0, 8}, {2020, 19, 64, 4}}),
                  VCC_METADATA_DESCRIPTOR_ORVANE_CBCACHE),
            0u)
      << Messages;
  EXPECT_EQ(F.at(0), 3u);
  EXPECT_EQ(F.at(8), 5u);
  EXPECT_EQ(F.at(12), 9u);
  // Elements are vec4 count, first vec4 register, slot and vec4 offset. {8, 1, 32, 16} gives 16 /
  // 4 = 4, 8 / 4 = 2, slot 1 and 32 / 16 = 2.
  const uint32_t Want[12] = {4, 2, 1, 2, 2, 6, 2, 0, 1, 504, 19, 0};
  for (unsigned I = 0; I != 12; ++I)
    EXPECT_EQ(F.at(F.at(4) + 4 * I), Want[I]) << I;

  // Registers 2-5 and 5-6 collide.
  RecordFill G;
  EXPECT_EQ(G.run(Object({{8, 1, 0, 16}, {20, 1, 0, 8}}),
                  VCC_METADATA_DESCRIPTOR_ORVANE_CBCACHE),
            MetadataInvalidInput);
  EXPECT_EQ(Messages, "Collision found in constant buffer mapping data, error "
                      "in compiler-generated metadata.\n");

  // An older 12-byte entry gets the first three fields.
  const D Entry12[] = {D::record(12, 0, 13), D::end()};
  const D *Cache = VCC_METADATA_DESCRIPTOR_ORVANE_CBCACHE;
  D Layout[3] = {Cache[0], Cache[1], D::end()};
  // Makes sure the second descriptor really is the entry list before its child is exchanged for
  // the shorter one.
  ASSERT_EQ(Layout[1].child->structureId(), 13u);
  Layout[1].child = Entry12;
  RecordFill H;
  ASSERT_EQ(H.run(Object({{8, 1, 32, 16}, {24, 2, 0, 8}}), Layout), 0u);
  // The same entries in steps of 12 bytes, without the offset. Writing a full 16-byte entry here
  // would run into the next one.
  const uint32_t Want12[6] = {4, 2, 1, 2, 6, 2};
  for (unsigned I = 0; I != 6; ++I)
    EXPECT_EQ(H.at(H.at(4) + 4 * I), Want12[I]) << I;
}

TEST(MetadataFillers, StageWordRecords) {
  struct Case {
    // Flag 0x20 gives layout 20 for stage 4 and stage 7 alike. Without it the layout depends on
    // stage and generation: stage 4 gives 3 on generation 2 and 7 on generation 3.
    uint32_t Stage, Generation, StageFlags, Layout, Type, TypeStatus;
  } Cases[] = {
      {4, 2, 0, 3, 1, 0},     {4, 3, 0, 7, 1, 0},  {4, 3, 0x20, 20, 1, 0},
      {1, 2, 0, 0, 4, 0},     {0, 1, 0, 2, 0, 0},  {2, 0, 0, 6, 5, 0},
      {7, 1, 0x20, 20, 0, 5},
  };
  for (const Case &C : Cases) {
    ShaderObjectBuilder B = objectWithCode(8, C.Generation);
    B.Header.shaderType = C.Stage;
    B.words(SECT_STAGE_INFO, stageWords({{25, C.StageFlags | 0x4000}, {29, 5}}));
    B.words(SECT_SHADER_INFO, infoWords({0, 0, 0, 0, 0, 0, 0, 0, 0x40 | 0x8000}));
    // All three are created before the first run, because each constructor clears Messages.
    RecordFill L, T, H;
    EXPECT_EQ(L.run(B, VCC_METADATA_DESCRIPTOR_MK2_CONSTANTLAYOUT_DESC), 0u);
    EXPECT_EQ(L.at(0), C.Layout) << C.Stage << " " << C.Generation;
    // Stage 7 has no type value: the status is 5 and nothing is reported, so the record is not
    // read in that case.
    EXPECT_EQ(T.run(B, VCC_METADATA_DESCRIPTOR_SHADER_TYPE), C.TypeStatus);
    EXPECT_EQ(Messages, "");
    if (!C.TypeStatus) {
      EXPECT_EQ(T.at(0), C.Type) << C.Stage;
      EXPECT_EQ(T.at(4), 1u); // binning
    }
    ASSERT_EQ(H.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_HW_SPECIFIC), 0u);
    // The value is 0x2A for every row, whatever the stage, the generation or flag 0x20.
    EXPECT_EQ(H.at(0), 0x2u | 2u << 2 | 0x20);
  }
  ShaderObjectBuilder Unknown = objectWithCode(8);
  Unknown.Header.shaderType = 100;
  RecordFill L;
  EXPECT_EQ(L.run(Unknown, VCC_METADATA_DESCRIPTOR_MK2_CONSTANTLAYOUT_DESC),
            MetadataInvalidInput);
  EXPECT_EQ(Messages, "Unrecognized shader type.\n");
}

TEST(MetadataFillers, RegisterUsageAndBindless) {
  ShaderObjectBuilder B = objectWithCode(8);
  B.words(SECT_SHADER_INFO, infoWords({0, 0, 66, 3, 2, 0, 0, 0, 0x100 | 0x800, 11, 7}));
  B.words(SECT_STAGE_INFO,
          stageWords({{25, 0x8000 | 0x40000 | 0x2000000}, {38, 0x10005}}));
  RecordFill R;
  ASSERT_EQ(R.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_REGISTER_USAGE_PER_FIBER),
            0u);
  // Without bit 0x200 in word 8 the footprint is counted in vec4 registers and scaled: words 3 and
  // 4 hold 3 and 2, which become 12 and 8.
  const uint32_t Vec4[4] = {12, 8, 16, 3};
  for (unsigned I = 0; I != 4; ++I)
    EXPECT_EQ(R.at(4 * I), Vec4[I]) << I;
  // With bit 0x200 set, words 9 and 10 are taken unscaled, 11 and 7, and words 3 and 4 are not
  // used for these fields.
  B.words(SECT_SHADER_INFO, infoWords({0, 0, 66, 3, 2, 0, 0, 0, 0x200, 11, 7}));
  RecordFill E;
  ASSERT_EQ(E.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_REGISTER_USAGE_PER_FIBER),
            0u);
  EXPECT_EQ(E.at(0), 11u);
  EXPECT_EQ(E.at(4), 7u);
  RecordFill U;
  ASSERT_EQ(U.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_BINDLESS_USAGE_INFO), 0u);
  // Three flag bits, with the 5 of 0x10005 placed from bit 6 on: 0x29 | 0x140 = 0x169. The upper
  // half of that word does not reach the record.
  EXPECT_EQ(U.at(0), 0x1u | 0x8 | 0x20 | 5u << 6);
}

// Symbol table entries: the words the fillers read.
struct Sym {
  // The defaults describe a full vec4 in use, so tests set only what differs.
  uint32_t VReg = 0, Mask = 0xF, Scalars = 4, Kind = 0, Vec4 = 0;
  // The component each used scalar sits in, 0 to 3 for x to w; 4 marks an unused place.
  std::array<uint32_t, 4> Channels{{0, 1, 2, 3}};
  uint32_t Stream = 0, Interp = 2, Location = 0, Semantic = 0;
};

ShaderObjectBuilder symbolObject(uint32_t Stage, uint32_t Section,
                                 const std::vector<Sym> &Syms,
                                 uint32_t Generation = 2) {
  ShaderObjectBuilder B = objectWithCode(8, Generation);
  B.Header.shaderType = Stage;
  // Gives the shader a footprint of 8 vec4 registers, so 0 to 7 are valid and InputSymbolMerge can
  // use 8 as the first one outside.
  B.words(SECT_SHADER_INFO, infoWords({0, 0, 0, 8, 8}));
  // Nonzero fragment information turns on the reading of inputs; FragmentInputVpcOrder sets it to
  // zero to turn it off.
  B.words(SECT_PS_INFO, std::vector<uint32_t>(11, 1));
  B.elements(Section, uint32_t(Syms.size()), 168,
             [&](uint32_t I, uint8_t *E) {
               const Sym &S = Syms[I];
               ShaderObjectBuilder::put(E, 20, S.VReg);
               ShaderObjectBuilder::put(E, 21, S.Location);
               ShaderObjectBuilder::put(E, 22, S.Kind);
               ShaderObjectBuilder::put(E, 23, S.Vec4);
               ShaderObjectBuilder::put(E, 25, S.Stream);
               for (unsigned C = 0; C != 4; ++C)
                 ShaderObjectBuilder::put(E, 26 + C, S.Channels[C]);
               ShaderObjectBuilder::put(E, 30, S.Interp);
               ShaderObjectBuilder::put(E, 32, S.Scalars);
               ShaderObjectBuilder::put(E, 33, S.Semantic);
               ShaderObjectBuilder::put(E, 34, S.Mask);
             });
  return B;
}

// The symbols of a filled list as {numRegs, numUsedRegs, compMask,
// physicalRegisterIndex, precision, interplMode, vreg, stream, vpc}.
std::vector<std::array<uint32_t, 9>> symbols(const RecordFill &F) {
  std::vector<std::array<uint32_t, 9>> Out;
  for (uint32_t I = 0; I != F.at(0); ++I) {
    std::array<uint32_t, 9> S;
    // An element is 9 words, hence the step of 36 bytes from the array offset in word 1.
    for (unsigned W = 0; W != 9; ++W)
      S[W] = F.at(F.at(4) + 36 * I + 4 * W);
    Out.push_back(S);
  }
  return Out;
}

using SymbolRow = std::array<uint32_t, 9>;

TEST(MetadataFillers, OutputSymbolsHolesAndPieces) {
  // Uses y and z only, in vec4 register 1. The 3 scalars include the unused x.
  Sym Hole;
  Hole.VReg = 3;
  Hole.Mask = 0x6;
  Hole.Scalars = 3;
  Hole.Vec4 = 1;
  Hole.Channels = {{1, 2, 4, 4}};
  Sym Wide;
  Wide.VReg = 5;
  // 9 scalars do not fit one register, so the symbol is split into pieces of 4, 4 and 1 on virtual
  // registers 5, 6 and 7.
  Wide.Scalars = 9;
  Wide.Vec4 = 2;
  Wide.Stream = 2;
  // A vertex shader fills the hole below the used components.
  RecordFill V;
  ASSERT_EQ(V.run(symbolObject(0, SECT_OUTPUT_SYM_TAB, {Wide, Hole}),
                  VCC_METADATA_DESCRIPTOR_ORVANE_OUTPUT_SYMBOLS),
            0u)
      << Messages;
  // The result is ordered by register, although Wide comes first in the table. The last column is
  // 4 * vreg less the first used component: 5 * 4 = 20 for Wide, 3 * 4 - 1 = 11 for Hole. Stream 2
  // reads as 0 because this is a vertex shader.
  EXPECT_EQ(symbols(V),
            (std::vector<SymbolRow>{{3, 3, 0x7, 4, 0, 0, 3, 0, 11},
                                    {4, 4, 0xF, 8, 0, 0, 5, 0, 20},
                                    {4, 4, 0xF, 12, 0, 0, 6, 0, 24},
                                    {1, 1, 0x1, 16, 0, 0, 7, 0, 28}}));
  // The VPC index counts from component x. Generation 1 adds 8 to it; a
  // fragment shader keeps the
  // hole and computes none.
  RecordFill G1;
  ASSERT_EQ(G1.run(symbolObject(0, SECT_OUTPUT_SYM_TAB, {Hole}, 1),
                   VCC_METADATA_DESCRIPTOR_ORVANE_OUTPUT_SYMBOLS),
            0u);
  EXPECT_EQ(symbols(G1)[0][8], 19u);
  RecordFill P;
  ASSERT_EQ(P.run(symbolObject(1, SECT_OUTPUT_SYM_TAB, {Hole}),
                  VCC_METADATA_DESCRIPTOR_ORVANE_OUTPUT_SYMBOLS),
            0u);
  EXPECT_EQ(symbols(P),
            (std::vector<SymbolRow>{{3, 2, 0x6, 4, 0, 0, 3, 0, 0}}));
}

TEST(MetadataFillers, OutputSymbolsOfOneStream) {
  Sym A, B;
  A.VReg = 1;
  A.Stream = 0;
  B.VReg = 2;
  B.Stream = 1;
  B.Vec4 = 1;
  Fixture F;
  F.use(symbolObject(3, SECT_OUTPUT_SYM_TAB, {A, B}));
  // The filler is called directly here, so the test provides the record and the fixup list that
  // fill would otherwise manage.
  alignas(8) uint8_t Record[64] = {};
  llvm::SmallVector<MetadataFixup, 4> Local;
  // With 0x8000001 as the selector one of the two symbols is kept; with 0, further down, both are.
  ASSERT_EQ(fillOutputSymbols(F.Ctx,
                              VCC_METADATA_DESCRIPTOR_ORVANE_OUTPUT_SYMBOLS[0],
                              Record, 0x8000001, Local),
            0u);
  ASSERT_EQ(word(Record, 0), 1u);
  ASSERT_EQ(Local.size(), 1u);
  EXPECT_EQ(fillOutputSymbols(F.Ctx,
                              VCC_METADATA_DESCRIPTOR_ORVANE_OUTPUT_SYMBOLS[0],
                              Record, 0, Local),
            0u);
  // The record is reused from the call before. The count is written anew, not added up, so it is 2
  // and not 3.
  EXPECT_EQ(word(Record, 0), 2u);
}

TEST(MetadataFillers, InputSymbolMerge) {
  Sym Low, High;
  // Both share a virtual and a physical register and use xy and zw. They have to come out as one
  // symbol with mask 0x3 | 0xC = 0xF.
  Low.VReg = High.VReg = 4;
  Low.Vec4 = High.Vec4 = 1;
  Low.Mask = 0x3;
  Low.Channels = {{0, 1, 4, 4}};
  High.Mask = 0xC;
  High.Channels = {{2, 3, 4, 4}};
  const SymbolRow Merged = {4, 4, 0xF, 4, 0, 0, 4, 0, 0};
  RecordFill F;
  ASSERT_EQ(F.run(symbolObject(0, SECT_INPUT_SYM_TAB, {Low, High}),
                  VCC_METADATA_DESCRIPTOR_ORVANE_INPUT_SYMBOLS),
            0u)
      << Messages;
  EXPECT_EQ(symbols(F), std::vector<SymbolRow>{Merged});

  // Different precision: an error under strict validation, merged without.
  High.Kind = 1;
  for (bool Strict : {true, false}) {
    RecordFill G;
    // Must be set before run, as the fill checks it. Strict is the default, which the tests that
    // leave it alone depend on.
    G.Ctx.strictValidation = Strict;
    uint32_t Status =
        G.run(symbolObject(0, SECT_INPUT_SYM_TAB, {Low, High}),
              VCC_METADATA_DESCRIPTOR_ORVANE_INPUT_SYMBOLS);
    if (Strict) {
      EXPECT_EQ(Status, MetadataInvalidInput);
      EXPECT_EQ(Messages, "Expected symbols with same virtual register index "
                          "to be compatible, error in compiler-generated "
                          "metadata.\n");
    } else {
      ASSERT_EQ(Status, 0u);
      // The merged symbol keeps precision 0, that of the first symbol.
      EXPECT_EQ(symbols(G), std::vector<SymbolRow>{Merged});
    }
  }

  // Registers beyond the shader's footprint, and two inputs on one register.
  Sym Far = Low;
  Far.Vec4 = 8;
  Sym Twin = Low;
  // A different virtual register on the same physical components. That is a collision, whereas the
  // same virtual register would have been merged.
  Twin.VReg = 5;
  const struct {
    std::vector<Sym> Syms;
    const char *Message;
  } Bad[] = {{{Far},
              "Invalid register found in input symbol, error in "
              "compiler-generated metadata.\n"},
             {{Low, Twin},
              "Collision found in input symbol data, error in "
              "compiler-generated metadata.\n"}};
  for (const auto &C : Bad) {
    RecordFill H;
    EXPECT_EQ(H.run(symbolObject(0, SECT_INPUT_SYM_TAB, C.Syms),
                    VCC_METADATA_DESCRIPTOR_ORVANE_INPUT_SYMBOLS),
              MetadataInvalidInput);
    EXPECT_EQ(Messages, C.Message);
  }
}

TEST(MetadataFillers, FragmentInputVpcOrder) {
  // Inputs without a register carry explicit VPC indices.
  Sym A, B;
  A.VReg = 1;
  B.VReg = 2;
  // Kind 7 marks an input without a physical register, which is reported as 0xFFFFFFFF below.
  A.Kind = B.Kind = 7;
  // Bit 28 says that the index is explicit, and the index itself starts at bit 12. 20 followed by
  // 10 goes backwards and fails; 20 followed by 24 passes.
  A.Location = 1u << 28 | 20u << 12;
  B.Location = 1u << 28 | 10u << 12;
  RecordFill F;
  EXPECT_EQ(F.run(symbolObject(1, SECT_INPUT_SYM_TAB, {A, B}),
                  VCC_METADATA_DESCRIPTOR_ORVANE_INPUT_SYMBOLS),
            MetadataInvalidInput);
  EXPECT_EQ(Messages, "VPC Indices should be increasing for each PS input, "
                      "error in compiler-generated metadata.\n");
  B.Location = 1u << 28 | 24u << 12;
  RecordFill G;
  ASSERT_EQ(G.run(symbolObject(1, SECT_INPUT_SYM_TAB, {A, B}),
                  VCC_METADATA_DESCRIPTOR_ORVANE_INPUT_SYMBOLS),
            0u);
  ASSERT_EQ(G.at(0), 2u);
  EXPECT_EQ(symbols(G)[1][8], 24u);
  EXPECT_EQ(symbols(G)[1][3], 0xFFFFFFFFu);
  // Inputs are read only when the fragment information says so.
  ShaderObjectBuilder NoInputs = symbolObject(1, SECT_INPUT_SYM_TAB, {A, B});
  NoInputs.words(SECT_PS_INFO, std::vector<uint32_t>(11, 0));
  RecordFill H;
  ASSERT_EQ(H.run(NoInputs, VCC_METADATA_DESCRIPTOR_ORVANE_INPUT_SYMBOLS), 0u);
  // Both inputs are still in the symbol table, but the fill succeeds with an empty list.
  EXPECT_EQ(H.at(0), 0u);
}

Sym semantic(uint32_t Code, uint32_t VReg, uint32_t Vec4, uint32_t Mask = 0xF,
              uint32_t Kind = 0) {
  // Scalars and Channels keep their defaults even for a smaller mask. A symbol that does not start
  // at x needs its Channels set by the caller, as Draw and Cull4 do.
  Sym S;
  S.Semantic = Code;
  S.VReg = VReg;
  S.Vec4 = Vec4;
  S.Mask = Mask;
  S.Kind = Kind;
  return S;
}

TEST(MetadataFillers, PositionAndPointSize) {
  const D *Layout = VCC_METADATA_DESCRIPTOR_ORVANE_VSDSGS_OUTPUTS;
  // Without a position output only generation 1 reports one.
  for (uint32_t Generation : {1u, 2u}) {
    RecordFill F;
    ASSERT_EQ(F.run(symbolObject(0, SECT_OUTPUT_SYM_TAB, {}, Generation),
                    Layout),
              0u);
    // On generation 1 the flag is set with register 0 even though the table is empty.
    EXPECT_EQ(F.at(0), Generation == 1 ? 1u : 0u);
    EXPECT_EQ(F.at(4), 0u);
  }
  Sym Position = semantic(152, 2, 3), Other = semantic(152, 5, 4);
  Sym PointSize = semantic(130, 6, 5, 0x1);
  RecordFill F;
  ASSERT_EQ(F.run(symbolObject(0, SECT_OUTPUT_SYM_TAB, {Position, PointSize}),
                  Layout),
            0u);
  // Flags 1 | 2, then scalar registers 3 * 4 = 12 and 5 * 4 = 20, then indices 2 * 4 = 8 and 6 * 4
  // = 24, which are listed twice.
  const uint32_t Want[7] = {3, 12, 20, 8, 24, 8, 24};
  for (unsigned I = 0; I != 7; ++I)
    EXPECT_EQ(F.at(4 * I), Want[I]) << I;

  // Each faulty table runs with and without strict validation. Without it the fill goes on
  // silently and takes the first position, register 3 * 4 = 12.
  const struct {
    std::vector<Sym> Syms;
    bool Strict;
    uint32_t Status;
    const char *Message;
  } Cases[] = {
      {{Position, Other}, true, MetadataInvalidInput,
       "Too many symbols found in table, expected a single symbol entry.\n"},
      {{Position, Other}, false, 0, ""},
      {{semantic(130, 6, 5, 0x1, 1)}, true, MetadataInvalidInput,
       "Expected full precision type for symbol, error in compiler-generated "
       "metadata.\n"},
      {{semantic(130, 6, 5, 0x1, 1)}, false, 0, ""},
  };
  for (const auto &C : Cases) {
    RecordFill G;
    G.Ctx.strictValidation = C.Strict;
    EXPECT_EQ(G.run(symbolObject(0, SECT_OUTPUT_SYM_TAB, C.Syms), Layout),
              C.Status);
    EXPECT_EQ(Messages, C.Message);
    if (!C.Status && C.Syms.size() == 2) {
      EXPECT_EQ(G.at(4), 12u); // the first position
    }
  }
}

TEST(MetadataFillers, VertexInputs) {
  // Draw parameters at scalar constant 42: vec4 location 10.
  Sym Draw = semantic(212, 0, 10, 0x1);
  // Component z of vec4 10, so scalar 10 * 4 + 2 = 42.
  Draw.Channels = {{2, 4, 4, 4}};
  for (bool WithDraw : {true, false}) {
    ShaderObjectBuilder B = symbolObject(
        0, SECT_INPUT_SYM_TAB, {semantic(141, 1, 1, 1), semantic(139, 2, 2, 1)});
    if (WithDraw)
      B.elements(SECT_RESOURCE_SYM_TAB, 1, 168, [&](uint32_t, uint8_t *E) {
        ShaderObjectBuilder::put(E, 23, Draw.Vec4);
        ShaderObjectBuilder::put(E, 26, 2);
        ShaderObjectBuilder::put(E, 33, 212);
        ShaderObjectBuilder::put(E, 34, 1);
      });
    // Three flags ask for draw parameters. They add 0x38 to the result only if the resource table
    // also has the symbol: 0x3b with it and 0x3 without.
    B.words(SECT_STAGE_INFO, stageWords({{25, 0x380000}}));
    RecordFill F;
    ASSERT_EQ(F.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_VS_INPUTS), 0u)
        << Messages;
    EXPECT_EQ(F.at(0), WithDraw ? 0x3bu : 0x3u);
    EXPECT_EQ(F.at(4), 4u);
    EXPECT_EQ(F.at(8), 8u);
    // Holds the vec4 index, 10, and not the scalar 42. All bits set means there is none, as 0
    // would be a valid register.
    EXPECT_EQ(F.at(16), WithDraw ? 10u : 0xFFFFFFFFu);
  }
}

TEST(MetadataFillers, ClipCullDistances) {
  const D *Layout = VCC_METADATA_DESCRIPTOR_MK2_CLIPCULL_INFO;
  Sym Clip3 = semantic(150, 3, 6, 0x7), Clip4 = semantic(150, 4, 5, 0x1);
  Sym Cull4 = semantic(151, 4, 5, 0x2);
  Cull4.Channels = {{1, 4, 4, 4}};
  RecordFill F;
  ASSERT_EQ(F.run(symbolObject(0, SECT_OUTPUT_SYM_TAB, {Clip3, Clip4, Cull4}),
                  Layout),
            0u)
      << Messages;
  // Each virtual register takes 4 bits: clip has 0x7 for the first and 0x1 << 4 for the second,
  // and cull has 0x2 << 4 = 0x20.
  EXPECT_EQ(F.at(0), 0x17u);
  EXPECT_EQ(F.at(4), 0x20u);
  ASSERT_EQ(F.at(8), 2u);
  // One row per array, one column per virtual register: physical registers 6 * 4 and 5 * 4,
  // indices 3 * 4 and 4 * 4, then the used components. The second register combines clip 0x1 and
  // cull 0x2 into 0x3.
  const uint32_t Arrays[4][2] = {{24, 20}, {12, 16}, {0x7, 0x3}, {0, 0}};
  for (unsigned A = 0; A != 4; ++A)
    for (unsigned K = 0; K != 2; ++K)
      EXPECT_EQ(F.at(F.at(12 + 4 * A) + 4 * K), Arrays[A][K]) << A << K;

  // A third virtual register, and a second register for one of them.
  Sym Clip5 = semantic(150, 5, 7, 0x1);
  // Virtual register 4 again, now in vec4 7 while Clip4 has it in 5.
  Sym Moved = semantic(151, 4, 7, 0x1);
  const struct {
    std::vector<Sym> Syms;
    const char *Message;
  } Bad[] = {{{Clip3, Clip4, Clip5},
              "Too many virtual registers with clip/cull distances.\n"},
             {{Clip4, Moved},
              "Physical register mismatch for clip/cull distances with same "
              "virtual register id.\n"}};
  for (const auto &C : Bad) {
    RecordFill G;
    EXPECT_EQ(G.run(symbolObject(0, SECT_OUTPUT_SYM_TAB, C.Syms), Layout) & 1,
              1u);
    EXPECT_EQ(Messages, C.Message);
    // The same tables fill without an error once strict validation is off.
    RecordFill Lax;
    Lax.Ctx.strictValidation = false;
    EXPECT_EQ(Lax.run(symbolObject(0, SECT_OUTPUT_SYM_TAB, C.Syms), Layout),
              0u);
  }
}

TEST(MetadataFillers, ClipPlanesAndMergedStages) {
  ShaderObjectBuilder B = objectWithCode(8);
  B.elements(SECT_CLIP_PLANES, 3, 16, [](uint32_t I, uint8_t *E) {
    ShaderObjectBuilder::put(E, 0, I + 1);
    ShaderObjectBuilder::put(E, 1, 16 * I);
  });
  // The values differ from each other so that the records below show which word they came from.
  B.words(SECT_HS_INFO, {0, 3, 4, 0, 64, 24, 0, 0, 0, 1, 512, 0, 0, 0});
  B.words(SECT_GS_INFO, {0, 3, 0, 0, 256, 12, 0, 0, 0, 0, 0});
  B.words(SECT_STAGE_INFO, stageWords({{1, 48}, {36, 96}}));
  RecordFill P;
  ASSERT_EQ(P.run(B, VCC_METADATA_DESCRIPTOR_MK1_CLIPPLANES), 0u);
  ASSERT_EQ(P.at(0), 3u);
  for (unsigned I = 0; I != 3; ++I) {
    EXPECT_EQ(P.at(P.at(4) + 8 * I), I + 1);
    EXPECT_EQ(P.at(P.at(4) + 8 * I + 4), 16 * I);
  }
  const struct {
    const D *Layout;
    // The order is that of the record: the GS one takes words 1, 5 and 4. The closing 48 and 96
    // come from stage words 1 and 36.
    std::vector<uint32_t> Words;
  } Cases[] = {
      {VCC_METADATA_DESCRIPTOR_MK2_GS_MERGED_SHADER_DESC, {3, 12, 256}},
      {VCC_METADATA_DESCRIPTOR_MK2_HS_MERGED_SHADER_DESC,
       {1, 3, 4, 64, 24, 512, 48}},
      {VCC_METADATA_DESCRIPTOR_ORVANE_HS_PSO_MERGED_SHADER_DESC,
       {3, 4, 24, 96}},
  };
  for (const auto &C : Cases) {
    RecordFill F;
    ASSERT_EQ(F.run(B, C.Layout), 0u);
    for (unsigned I = 0; I != C.Words.size(); ++I)
      EXPECT_EQ(F.at(4 * I), C.Words[I]) << I;
  }
  // Without the section the list is empty and nothing fails.
  ShaderObjectBuilder NoPlanes = objectWithCode(8);
  // Cuts the table before the clip plane section, so the look-up finds no entry.
  NoPlanes.Header.sectionCount = 30;
  RecordFill E;
  EXPECT_EQ(E.run(NoPlanes, VCC_METADATA_DESCRIPTOR_MK1_CLIPPLANES), 0u);
  EXPECT_EQ(E.at(0), 0u);
}

TEST(MetadataFillers, ComputeRecords) {
  const struct {
    std::vector<uint32_t> Size; // c0 to c2
    std::vector<uint32_t> Info; // s3, s4, s8, s9, s10
    // Dim is the highest axis with a size above 1, so {1, 1, 2} counts as 3. LocalId is 252 when
    // the shader has no register footprint and c5 otherwise. As in RegisterUsageAndBindless, bit
    // 0x200 of s8 selects s9 and s10 as the footprint in place of s3 and s4.
    uint32_t Dim, LocalId;
  } Cases[] = {
      {{8, 1, 1}, {0, 0, 0, 0, 0}, 1, 252},
      {{8, 8, 1}, {0, 0, 0x200, 0, 3}, 2, 7},
      {{4, 4, 2}, {1, 0, 0x400, 0, 0}, 3, 7},
      {{1, 1, 2}, {0, 0, 0x200, 0, 0}, 3, 252},
  };
  for (const auto &C : Cases) {
    ShaderObjectBuilder B = objectWithCode(8);
    B.Header.shaderType = 2;
    std::vector<uint32_t> Cs(17, 0);
    for (unsigned I = 0; I != 3; ++I)
      Cs[I] = C.Size[I];
    Cs[3] = 30, Cs[4] = 40, Cs[5] = 7, Cs[6] = 60, Cs[7] = 1024, Cs[8] = 3;
    Cs[9] = 90, Cs[13] = 1, Cs[14] = 140;
    B.words(SECT_CS_INFO, Cs);
    B.words(SECT_SHADER_INFO,
            infoWords({0, 0, 0, C.Info[0], C.Info[1], 0, 0, 0, C.Info[2],
                       C.Info[3], C.Info[4]}));
    B.words(SECT_CS_INPUT_REGS, {5, 11, 12, 13});
    RecordFill In, Desc, V2;
    ASSERT_EQ(In.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_CS_INPUTS), 0u);
    // After the local id come words 9, 4, 6, 3 and 14 of the section.
    const uint32_t Inputs[6] = {C.LocalId, 90, 40, 60, 30, 140};
    for (unsigned I = 0; I != 6; ++I)
      EXPECT_EQ(In.at(4 * I), Inputs[I]) << I;
    ASSERT_EQ(Desc.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_CS_DESC), 0u);
    // Bit 10 of s8 moves to bit 2, so the row with 0x400 gives 7 and the others 3.
    EXPECT_EQ(Desc.at(0), 3u | ((C.Info[2] >> 10) & 1) << 2);
    EXPECT_EQ(Desc.at(4), 1024u);
    EXPECT_EQ(Desc.at(8), C.Dim);
    EXPECT_EQ(Desc.at(20), C.Size[2]);
    // e0 = 5: work-group id and offset, no size.
    ASSERT_EQ(V2.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_CS_INPUTS_V2), 0u);
    // 5 has bits 0 and 2 set, so registers 11 and 13 are taken and the 12 between them becomes 0.
    // The local id is 7 in every row here, also where the older record says 252.
    const uint32_t V2Words[5] = {0xB, 7, 11, 0, 13};
    for (unsigned I = 0; I != 5; ++I)
      EXPECT_EQ(V2.at(4 * I), V2Words[I]) << I;
  }
}

TEST(MetadataFillers, FramebufferTimeInput) {
  for (bool WithTime : {false, true}) {
    ShaderObjectBuilder B = objectWithCode(8);
    // WithTime serves as the element count, so false makes an empty table.
    B.elements(SECT_RESOURCE_SYM_TAB, WithTime, 168, [](uint32_t, uint8_t *E) {
      ShaderObjectBuilder::put(E, 23, 6);
      ShaderObjectBuilder::put(E, 26, 1);
      ShaderObjectBuilder::put(E, 33, 213);
      ShaderObjectBuilder::put(E, 34, 1);
    });
    RecordFill F;
    ASSERT_EQ(F.run(B, VCC_METADATA_DESCRIPTOR_ORVANE_INPUTS), 0u);
    EXPECT_EQ(F.at(0), WithTime ? 1u : 0u);
    // The vec4 index again. When absent it is 0, unlike the draw parameters, so a reader has to
    // look at the flag first.
    EXPECT_EQ(F.at(4), WithTime ? 6u : 0u);
  }
}

TEST(MetadataFillers, SingleWordRecords) {
  ShaderObjectBuilder B = objectWithCode(8);
  B.Header.objectFlags = 0x2 | 0x4 | 0x8;
  B.words(SECT_STAGE_INFO, stageWords({{1, 48}, {2, 24}, {7, 0x5}, {8, 0x3},
                                       {36, 96}}));
  B.words(SECT_SHADER_INFO, infoWords({0, 0, 0, 0, 0, 0, 17}));
  // The counter is the second word of the 8-byte element, so 9 is expected and not the leading 0.
  B.section(SECT_RESUME_COUNT, {0, 0, 0, 0, 9, 0, 0, 0}, 1, 8);
  const struct {
    uint32_t Id, Value;
  } Cases[] = {{8, 0x5}, {9, 0x3}, {24, 48}, {43, 24}, {55, 9},
               {70, 1},  {79, 17}, {91, 0}, {93, 96}};
  for (const auto &C : Cases) {
    // A declared size of 8 gets the word and four zero bytes.
    const D Layout[] = {D::record(8, 0, C.Id), D::end()};
    RecordFill F;
    ASSERT_EQ(F.run(B, Layout), 0u) << C.Id << Messages;
    EXPECT_EQ(F.at(0), C.Value) << C.Id;
    EXPECT_EQ(F.at(4), 0u) << C.Id;
  }
  // Resume counters: an empty section, or none at all, is 64.
  B.section(SECT_RESUME_COUNT, {}, 0, 8);
  const D Resume[] = {D::record(4, 0, 55), D::end()};
  RecordFill Empty;
  ASSERT_EQ(Empty.run(B, Resume), 0u);
  EXPECT_EQ(Empty.at(0), 64u);
  // Hides the section altogether. The default of 64 is used without the report that findSection
  // gives for a missing section.
  B.Header.sectionCount = 36;
  RecordFill Absent;
  ASSERT_EQ(Absent.run(B, Resume), 0u);
  EXPECT_EQ(Absent.at(0), 64u);
  EXPECT_EQ(Messages, "");
}

TEST(MetadataFillers, BooleanBranchMasks) {
  auto Object = [](uint32_t Generation, uint32_t HighBit) {
    ShaderObjectBuilder B = objectWithCode(8, Generation);
    const uint32_t Ops[4] = {1, 7, 20, 40};
    B.elements(SECT_BOOL_CF_MASKS, 4, 20, [&](uint32_t I, uint8_t *E) {
      // The last entry carries the bit under test, while the others use bits 0 to 2.
      const uint32_t W[5] = {I == 3 ? HighBit : I, 2 + I, 16 * I, 100 + I,
                             Ops[I]};
      for (unsigned K = 0; K != 5; ++K)
        ShaderObjectBuilder::put(E, K, W[K]);
    });
    return B;
  };
  RecordFill F;
  // Bit 31 is the highest allowed on generation 2, so this object sits right at the limit.
  ASSERT_EQ(F.run(Object(2, 31), VCC_METADATA_DESCRIPTOR_ORVANE_BOOLEAN_CF_MASK_INFO),
            0u)
      << Messages;
  ASSERT_EQ(F.at(0), 4u);
  // The operation codes map 1 → 1, 7 → none, 20 → 20, 40 → none.
  const uint32_t Ops[4] = {1, 0xFFFFFFFFu, 20, 0xFFFFFFFFu};
  for (unsigned I = 0; I != 4; ++I) {
    uint32_t E = F.at(4) + 20 * I;
    EXPECT_EQ(F.at(E), I == 3 ? 31u : I);
    EXPECT_EQ(F.at(E + 4), 2 + I);
    EXPECT_EQ(F.at(E + 8), 16 * I);
    EXPECT_EQ(F.at(E + 12), 100 + I);
    EXPECT_EQ(F.at(E + 16), Ops[I]);
  }
  // Bit 32, and any bit before generation 2, is out of range.
  for (auto [Generation, Bit] : {std::pair<uint32_t, uint32_t>{2, 32}, {1, 3}}) {
    RecordFill G;
    EXPECT_EQ(G.run(Object(Generation, Bit),
                    VCC_METADATA_DESCRIPTOR_ORVANE_BOOLEAN_CF_MASK_INFO),
              MetadataInvalidInput);
    EXPECT_EQ(Messages, "Unexpectedly high cf mask index.\n");
  }
}

} // namespace
