// The release functions, driven through the recording test client: which
// blocks each flag set returns, with which kind, and that a second call
// releases nothing twice.
#include "gl_core/MetaDataFree.h"
#include "llvm/VGPU/ClientHandles.h"
#include "llvm/VGPU/ClientMessages.h"

#include "TestClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

using vglc_test::TestClient;

namespace {

// A record made here stands for one the compiler handed out.
template <typename T> T *handedOut(T *Record) {
  // The release functions refuse a record whose address was not noted, so a record allocated by
  // hand has to be registered before a test can release it.
  vglc::noteHandedOutRecord(Record);
  return Record;
}

// Clearing the record makes its pointers null and its counts zero, so a release sees only the
// parts a test fills in afterwards.
template <typename T> T *zeroed(TestClient &C, uint32_t Kind) {
  T *P = static_cast<T *>(C.allocate(Kind, sizeof(T)));
  std::memset(P, 0, sizeof(T));
  return handedOut(P);
}

// Symbol data with three Inputs (two active, one with every owned block) and
// an Uniform array without owned blocks; kind 5 keeps a zero-count array.
void fillSymbols(TestClient &C, VGLC_GLSL_SYMBOLDATA &D) {
  // Builds ten blocks in total: three arrays, six blocks owned by the first Input and one name
  // owned by the second. SymbolDataByFlags relies on that number and on the layout.
  std::memset(&D, 0, sizeof(D));
  // Allocated and active differ so that the third element, which is zeroed and owns nothing, is
  // covered by one count and not by the other.
  D.allocated[0] = 3;
  D.active[0] = 2;
  D.symbols[0] = static_cast<VGLC_GLSL_SYMBOL *>(
      C.allocate(VGLC_MEM_SYMBOLS, 3 * sizeof(VGLC_GLSL_SYMBOL)));
  std::memset(D.symbols[0], 0, 3 * sizeof(VGLC_GLSL_SYMBOL));
  // Three strings and three auxiliary records, allocated under different kinds, so a block
  // returned with the wrong kind can be told apart.
  VGLC_GLSL_SYMBOL &S = D.symbols[0][0];
  S.name = C.allocateString(vglc::SymbolStringKind, "a");
  S.ioBlockName = C.allocateString(vglc::SymbolStringKind, "Block.a");
  S.structName = C.allocateString(vglc::SymbolStringKind, "S");
  S.blockMember = C.allocate(vglc::SymbolAuxRecordKind, 32);
  S.description = C.allocate(vglc::SymbolAuxRecordKind, 16);
  S.arraySizes = static_cast<uint32_t *>(C.allocate(vglc::SymbolAuxRecordKind, 8));
  D.symbols[0][1].name = C.allocateString(vglc::SymbolStringKind, "b");
  // The active count stays 0 here while one element is allocated; the array still has to be
  // released.
  D.allocated[3] = 1;
  D.symbols[3] = static_cast<VGLC_GLSL_SYMBOL *>(
      C.allocate(VGLC_MEM_SYMBOLS, sizeof(VGLC_GLSL_SYMBOL)));
  std::memset(D.symbols[3], 0, sizeof(VGLC_GLSL_SYMBOL));
  // Both counts stay 0 and the array is left uncleared, so a release may free the block but must
  // not look at its elements.
  D.symbols[5] = static_cast<VGLC_GLSL_SYMBOL *>(
      C.allocate(VGLC_MEM_SYMBOLS, sizeof(VGLC_GLSL_SYMBOL)));
}

// A release has to reset the counts as well as the pointers, because a second call reads both to
// decide what is left.
void expectSymbolsCleared(const VGLC_GLSL_SYMBOLDATA &D) {
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    EXPECT_EQ(D.allocated[K], 0u) << K;
    EXPECT_EQ(D.active[K], 0u) << K;
    EXPECT_EQ(D.symbols[K], nullptr) << K;
  }
}

// A hardware-shader record whose metadata root owns three device
// allocations and, by its layout selector, two more kind-0 blocks.
VGLC_METADATA_HWSHADER *makeHwShader(TestClient &C, uint32_t Selector) {
  // The record must be registered like one the compiler returned, or every release of it would be
  // refused.
  auto *HW = zeroed<VGLC_METADATA_HWSHADER>(C, VGLC_MEM_RECORD);
  fillSymbols(C, HW->symbols);
  auto *Root = static_cast<uint32_t *>(C.allocate(VGLC_MEM_RECORD, 448));
  std::memset(Root, 0, 448);
  // The layout constants are byte offsets, so they are divided by 4 to index the root as 32-bit
  // words.
  Root[VGLC_HWROOT_LAYOUT_SELECTOR / 4] = Selector;
  uint32_t *H = Root + VGLC_HWROOT_SHADER_HANDLES / 4;
  // Each allocation takes two words, its size and then its handle. For kind 2 that is H[2] = 256
  // and H[3] = the handle of a 256-byte block. Sizes differ by kind, so the blocks can be
  // distinguished.
  for (uint32_t Kind = 1; Kind <= 3; ++Kind) {
    H[2 * (Kind - 1)] = 128 * Kind;
    H[2 * (Kind - 1) + 1] = vgpu::registerClientBlock(C.allocate(Kind, 128 * Kind));
  }
  // The selector decides at which offsets the root holds further handles. Offset 0 means there is
  // no such block, so it is skipped rather than written over the root's first word.
  vglc::RootOwnedBlocks Owned = vglc::getRootOwnedBlocks(Selector);
  for (uint32_t Off : {Owned.First, Owned.Second})
    if (Off)
      Root[Off / 4] = vgpu::registerClientBlock(C.allocate(VGLC_MEM_RECORD, 12));
  HW->metadata = Root;
  return HW;
}

} // namespace

// Null records, and a null release record, are accepted without a callback to the client. The two
// entries checked at the end come solely from the empty link result.
TEST(ReleaseFunctions, NullRecordsReleaseNothing) {
  TestClient C;
  VGLC_METADATA_FREE R = C.releaseRecord(VGLC_FREE_ALL);
  freeVGLCHwShaderHandles(&R, nullptr);
  freeVGLCMetaDataHwShader(&R, nullptr);
  freeVGLCMetaDataPatchedHwShader(&R, nullptr);
  freeVGLCMetaDataIRShader(&R, nullptr);
  freeVGLCMetaDataInfoLog(&R, nullptr);
  VGLC_LINKPROGRAM_RESULT Empty{};
  freeVGLCMetaDataHwShader(nullptr, nullptr);
  freeVGLCLinkResult(nullptr, Empty);
  // An empty link result still hands the two program buffers to free.
  freeVGLCLinkResult(&R, Empty);
  auto Rel = C.releases();
  ASSERT_EQ(Rel.size(), 2u);
  EXPECT_EQ(Rel[0].Kind, VGLC_MEM_PROGRAM_BINARY);
  EXPECT_EQ(Rel[0].Pointer, nullptr);
  EXPECT_EQ(Rel[1].Kind, vglc::DriverDataKind);
  EXPECT_EQ(Rel[1].Pointer, nullptr);
}

// Three flag sets are tried: none, everything but the symbol bit, and the symbol bit alone. The
// first two must leave every block in place, so the symbol bit is both needed and sufficient.
TEST(ReleaseFunctions, SymbolDataByFlags) {
  TestClient C;
  VGLC_GLSL_SYMBOLDATA D;
  fillSymbols(C, D);
  size_t Before = C.liveBlocks();
  VGLC_METADATA_FREE None = C.releaseRecord(0);
  freeVGLCGLSLSymbolData(&None, D);
  EXPECT_EQ(C.liveBlocks(), Before);
  VGLC_METADATA_FREE NoSymbols = C.releaseRecord(VGLC_FREE_ALL & ~VGLC_FREE_SYMBOL_DATA);
  freeVGLCGLSLSymbolData(&NoSymbols, D);
  EXPECT_EQ(C.liveBlocks(), Before);

  VGLC_METADATA_FREE R = C.releaseRecord(VGLC_FREE_SYMBOL_DATA);
  freeVGLCGLSLSymbolData(&R, D);
  EXPECT_EQ(C.liveBlocks(), 0u);
  expectSymbolsCleared(D);
  // Element order: the six owned blocks of element 0, element 1's name, the
  // array; then the Uniform array; then kind 5's stray array.
  auto Rel = C.releases();
  ASSERT_EQ(Rel.size(), 10u);
  EXPECT_EQ(Rel[0].Kind, vglc::SymbolStringKind);
  EXPECT_EQ(Rel[5].Kind, vglc::SymbolAuxRecordKind);
  EXPECT_EQ(Rel[7].Kind, vglc::SymbolArrayKind);
  // The first release left the counts at 0 and the pointers null, so the repeated call finds
  // nothing to return.
  C.clearRecords();
  freeVGLCGLSLSymbolData(&R, D);
  EXPECT_TRUE(C.releases().empty());
}

TEST(ReleaseFunctions, HwShaderHandlesInReverseOrder) {
  TestClient C;
  VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES H{};
  // Each handle entry is a size followed by a handle. The hwShader block has kind 1 and the dcb
  // block kind 3, so the kinds in the release log show the order: dcb goes back first.
  H.hwShader = {64, vgpu::registerClientBlock(C.allocate(1, 64))};
  H.dcb = {16, vgpu::registerClientBlock(C.allocate(3, 16))};
  // A zero size releases nothing, whatever the handle says.
  H.icb = {0, 0};
  VGLC_METADATA_FREE R = C.releaseRecord(VGLC_FREE_HW_HANDLES);
  freeVGLCHwShaderHandles(&R, &H);
  auto Rel = C.releases();
  ASSERT_EQ(Rel.size(), 2u);
  EXPECT_EQ(Rel[0].Kind, 3u);
  EXPECT_EQ(Rel[1].Kind, 1u);
  // Size and handle are both cleared on release, which is why the second call below leaves the log
  // at two entries.
  EXPECT_EQ(H.hwShader.allocationSize, 0u);
  EXPECT_EQ(H.hwShader.allocationHandle, 0u);
  EXPECT_EQ(H.dcb.allocationHandle, 0u);
  freeVGLCHwShaderHandles(&R, &H);
  EXPECT_EQ(C.releases().size(), 2u);
}

TEST(ReleaseFunctions, HwShaderByFlags) {
  for (uint32_t Selector : {0u, 2u, 3u, 1u}) {
    SCOPED_TRACE(Selector);
    TestClient C;
    // The handle table is shared by the whole process, so the test compares against the count at
    // the start and not against 0.
    unsigned Handles = vgpu::liveClientBlocks();
    VGLC_METADATA_HWSHADER *HW = makeHwShader(C, Selector);
    VGLC_METADATA_FREE Zero = C.releaseRecord(0);
    size_t Before = C.liveBlocks();
    freeVGLCMetaDataHwShader(&Zero, HW);
    EXPECT_EQ(C.liveBlocks(), Before);

    // Every part, but the record stays.
    VGLC_METADATA_FREE Parts = C.releaseRecord(0x1F);
    // 0x1F sets the bits for the parts but not the one for the record. The block count drops to 1,
    // the record itself, and the handle count returns to its starting value.
    freeVGLCMetaDataHwShader(&Parts, HW);
    EXPECT_EQ(C.liveBlocks(), 1u);
    EXPECT_EQ(C.liveBlocks(VGLC_MEM_RECORD), 1u);
    EXPECT_EQ(HW->metadata, nullptr);
    expectSymbolsCleared(HW->symbols);
    EXPECT_EQ(vgpu::liveClientBlocks(), Handles);

    // The parts are already null here, so this call has to cope with an emptied record and return
    // just the record block.
    VGLC_METADATA_FREE All = C.releaseRecord(VGLC_FREE_ALL);
    freeVGLCMetaDataHwShader(&All, HW);
    EXPECT_EQ(C.liveBlocks(), 0u);
  }
}

TEST(ReleaseFunctions, HwShaderEverything) {
  TestClient C;
  VGLC_METADATA_HWSHADER *HW = makeHwShader(C, 3);
  VGLC_METADATA_FREE All = C.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataHwShader(&All, HW);
  EXPECT_EQ(C.liveBlocks(), 0u);
  auto Rel = C.releases();
  ASSERT_FALSE(Rel.empty());
  // The record has to go last: its fields lead to the other blocks, and they could not be read
  // once it was freed.
  EXPECT_EQ(Rel.back().Pointer, HW);
  EXPECT_EQ(Rel.back().Kind, VGLC_MEM_RECORD);
}

TEST(ReleaseFunctions, PatchedHwShader) {
  TestClient C;
  auto *P = zeroed<VCC_METADATA_PATCHEDHWSHADER>(C, VGLC_MEM_RECORD);
  // Size and handle form a pair as in the shader handles, and the release has to clear both.
  P->patchedCodeSize = 256;
  P->patchedCodeHandle = vgpu::registerClientBlock(C.allocate(1, 256));
  VGLC_METADATA_FREE Handles = C.releaseRecord(VGLC_FREE_HW_HANDLES);
  freeVGLCMetaDataPatchedHwShader(&Handles, P);
  EXPECT_EQ(P->patchedCodeSize, 0u);
  EXPECT_EQ(P->patchedCodeHandle, 0u);
  EXPECT_EQ(C.liveBlocks(), 1u);
  // A repeated call with the same bit finds size 0 and returns nothing, so the log still has one
  // entry. The record needs its own bit and stays live until the call below.
  freeVGLCMetaDataPatchedHwShader(&Handles, P);
  EXPECT_EQ(C.releases().size(), 1u);
  VGLC_METADATA_FREE Record = C.releaseRecord(VGLC_FREE_HW_RECORD);
  freeVGLCMetaDataPatchedHwShader(&Record, P);
  EXPECT_EQ(C.liveBlocks(), 0u);
}

TEST(ReleaseFunctions, IRShaderByFlags) {
  TestClient C;
  auto *IR = zeroed<VGLC_METADATA_IRSHADER>(C, VGLC_MEM_RECORD);
  fillSymbols(C, IR->symbols);
  IR->binary = C.allocate(VGLC_MEM_IR_BINARY, 100);
  IR->binarySize = 100;
  // The entry point name is allocated under the record kind, not under a string kind, so it has to
  // be returned with that kind too.
  IR->entryPoint = C.allocateString(VGLC_MEM_RECORD, "main");

  VGLC_METADATA_FREE Parts = C.releaseRecord(0x1F);
  freeVGLCMetaDataIRShader(&Parts, IR);
  // What remains is the record block. Its symbols, binary and entry point are gone, and their
  // fields are reset so that a later call cannot return them again.
  EXPECT_EQ(C.liveBlocks(), 1u);
  EXPECT_EQ(IR->binary, nullptr);
  EXPECT_EQ(IR->binarySize, 0u);
  EXPECT_EQ(IR->entryPoint, nullptr);
  expectSymbolsCleared(IR->symbols);

  // The second call hands free the null binary, then the record.
  C.clearRecords();
  VGLC_METADATA_FREE All = C.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataIRShader(&All, IR);
  auto Rel = C.releases();
  ASSERT_EQ(Rel.size(), 2u);
  EXPECT_EQ(Rel[0].Kind, VGLC_MEM_IR_BINARY);
  EXPECT_EQ(Rel[0].Pointer, nullptr);
  EXPECT_EQ(Rel[1].Pointer, IR);
  EXPECT_EQ(C.liveBlocks(), 0u);
}

TEST(ReleaseFunctions, IRShaderWithoutBinaryBitKeepsRecord) {
  TestClient C;
  auto *IR = zeroed<VGLC_METADATA_IRSHADER>(C, VGLC_MEM_RECORD);
  IR->binary = C.allocate(VGLC_MEM_IR_BINARY, 8);
  VGLC_METADATA_FREE R = C.releaseRecord(VGLC_FREE_SYMBOL_DATA);
  freeVGLCMetaDataIRShader(&R, IR);
  // The symbol bit alone finds no symbols to free, and both the record and its binary stay live.
  EXPECT_EQ(C.liveBlocks(), 2u);
  VGLC_METADATA_FREE All = C.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataIRShader(&All, IR);
  EXPECT_EQ(C.liveBlocks(), 0u);
}

TEST(ReleaseFunctions, LinkResultTwice) {
  TestClient C;
  VGLC_LINKPROGRAM_RESULT Result{};
  // Slots 0 and 4 are filled and the ones between stay null, so the release has to visit every
  // slot instead of stopping at the first null. The two selectors also give the records different
  // root layouts.
  Result.hwShaders[0] = makeHwShader(C, 0);
  Result.hwShaders[4] = makeHwShader(C, 2);
  Result.infoLog = handedOut(static_cast<VCC_METADATA_ORVANE_INFO_LOG *>(
      C.allocate(VGLC_MEM_RECORD, 40)));
  Result.programBinary = C.allocate(VGLC_MEM_PROGRAM_BINARY, 500);
  Result.programBinarySize = 500;
  Result.driverData = C.allocate(vglc::DriverDataKind, 20);
  Result.driverDataSize = 20;
  // The program metadata shares its kind with the program binary, although each is a separate
  // block.
  Result.programMetadata = C.allocate(VGLC_MEM_PROGRAM_BINARY, 60);

  // 0x1F releases only the info log of a link result.
  VGLC_METADATA_FREE Parts = C.releaseRecord(0x1F);
  size_t Before = C.liveBlocks();
  freeVGLCLinkResult(&Parts, Result);
  // One block fewer, the info log. The shader records and the program buffers are not touched by
  // these bits.
  EXPECT_EQ(C.liveBlocks(), Before - 1);
  EXPECT_EQ(Result.infoLog, nullptr);
  EXPECT_NE(Result.hwShaders[0], nullptr);

  VGLC_METADATA_FREE All = C.releaseRecord(VGLC_FREE_ALL);
  freeVGLCLinkResult(&All, Result);
  EXPECT_EQ(C.liveBlocks(), 0u);
  for (auto *HW : Result.hwShaders)
    EXPECT_EQ(HW, nullptr);
  EXPECT_EQ(Result.programBinarySize, 0u);
  EXPECT_EQ(Result.driverDataSize, 0u);
  EXPECT_EQ(Result.programMetadata, nullptr);

  C.clearRecords();
  freeVGLCLinkResult(&All, Result);
  // With everything reset, the second call acts as for an empty result: a null program binary and
  // null driver data go to free, and nothing for the metadata.
  auto Rel = C.releases();
  ASSERT_EQ(Rel.size(), 2u);
  for (const auto &R : Rel)
    EXPECT_EQ(R.Pointer, nullptr);
  EXPECT_EQ(Rel[0].Kind, VGLC_MEM_PROGRAM_BINARY);
  EXPECT_EQ(Rel[1].Kind, vglc::DriverDataKind);
}

TEST(ReleaseFunctions, InfoLog) {
  TestClient C;
  auto *Log = handedOut(static_cast<VCC_METADATA_ORVANE_INFO_LOG *>(
      C.allocate(VGLC_MEM_RECORD, 24)));
  // 0x0F lacks the info log bit, so the log stays. That bit alone is then enough to release it,
  // with no separate bit for the record.
  VGLC_METADATA_FREE NoBit = C.releaseRecord(0x0F);
  freeVGLCMetaDataInfoLog(&NoBit, Log);
  EXPECT_EQ(C.liveBlocks(), 1u);
  VGLC_METADATA_FREE R = C.releaseRecord(VGLC_FREE_INFO_LOG);
  freeVGLCMetaDataInfoLog(&R, Log);
  EXPECT_EQ(C.liveBlocks(), 0u);
}

// A record released whole is no longer live: a second release of it, or a
// release of a record the compiler never made, touches nothing and says so
// through the thread's client when it has one.
TEST(ReleaseFunctions, RecordsThatAreNotLiveAreRefused) {
  TestClient C;
  VGLC_METADATA_FREE All = C.releaseRecord(VGLC_FREE_ALL);
  auto *IR = zeroed<VGLC_METADATA_IRSHADER>(C, VGLC_MEM_RECORD);
  auto *HW = makeHwShader(C, 3);
  auto *P = zeroed<VCC_METADATA_PATCHEDHWSHADER>(C, VGLC_MEM_RECORD);
  auto *Log = handedOut(static_cast<VCC_METADATA_ORVANE_INFO_LOG *>(
      C.allocate(VGLC_MEM_RECORD, 24)));
  freeVGLCMetaDataIRShader(&All, IR);
  freeVGLCMetaDataHwShader(&All, HW);
  freeVGLCMetaDataPatchedHwShader(&All, P);
  freeVGLCMetaDataInfoLog(&All, Log);
  EXPECT_EQ(C.liveBlocks(), 0u);
  // By now these pointers refer to freed blocks. They serve as plain addresses for the lookup,
  // which must no longer list them.
  for (const void *R : {static_cast<const void *>(IR),
                        static_cast<const void *>(HW),
                        static_cast<const void *>(P),
                        static_cast<const void *>(Log)})
    EXPECT_FALSE(vglc::isHandedOutRecord(R));

  // Freed blocks are not read again: the records below are stand-ins at
  // addresses the client never gave (ASan would report any read).
  alignas(8) static uint8_t Stranger[512];
  std::string Printed;
  C.clearRecords();
  {
    // The lambda captures nothing, so the string reaches it through the handle argument. The
    // scope's closing brace takes the channel away again, which the silent refusal at the end of
    // the test depends on.
    vgpu::ClientChannelScope Channel(
        {[](void *H, const char *T) { static_cast<std::string *>(H)->append(T); },
         &Printed});
    freeVGLCMetaDataIRShader(&All, reinterpret_cast<VGLC_METADATA_IRSHADER *>(Stranger));
    freeVGLCMetaDataHwShader(&All, reinterpret_cast<VGLC_METADATA_HWSHADER *>(Stranger));
    freeVGLCMetaDataPatchedHwShader(
        &All, reinterpret_cast<VCC_METADATA_PATCHEDHWSHADER *>(Stranger));
    freeVGLCMetaDataInfoLog(&All,
                            reinterpret_cast<VCC_METADATA_ORVANE_INFO_LOG *>(Stranger));
  }
  EXPECT_TRUE(C.releases().empty());
  // Each function must put its own name in its message. Searching for substrings leaves the rest
  // of the text and the line order open.
  for (const char *F : {"freeVGLCMetaDataIRShader: refused a record that is not live",
                        "freeVGLCMetaDataHwShader: refused",
                        "freeVGLCMetaDataPatchedHwShader: refused",
                        "freeVGLCMetaDataInfoLog: refused"})
    EXPECT_NE(Printed.find(F), std::string::npos) << Printed;
  // Without a channel the refusal is silent.
  freeVGLCMetaDataIRShader(&All, reinterpret_cast<VGLC_METADATA_IRSHADER *>(Stranger));
  EXPECT_TRUE(C.releases().empty());
}

TEST(ClientHandles, RegisterResolveRelease) {
  int A = 0, B = 0;
  // A null block gets handle 0, and 0 resolves to null, so 0 can stand for "no block" in a record.
  EXPECT_EQ(vgpu::registerClientBlock(nullptr), 0u);
  uint32_t HA = vgpu::registerClientBlock(&A);
  uint32_t HB = vgpu::registerClientBlock(&B);
  EXPECT_NE(HA, 0u);
  EXPECT_NE(HA, HB);
  EXPECT_EQ(vgpu::resolveClientBlock(HA), &A);
  // Releasing hands the pointer back once and retires the handle; a repeat gives null. Both
  // handles are released before the test ends, so the shared table keeps no entry for these
  // locals.
  EXPECT_EQ(vgpu::releaseClientBlock(HA), &A);
  EXPECT_EQ(vgpu::resolveClientBlock(HA), nullptr);
  EXPECT_EQ(vgpu::releaseClientBlock(HA), nullptr);
  EXPECT_EQ(vgpu::releaseClientBlock(HB), &B);
  EXPECT_EQ(vgpu::resolveClientBlock(0), nullptr);
}
