// The program-binary container: the writer's layout, the round trip, the
// reader's refusal of every truncation and malformed field, object and
// driver-data copies and the debug object files.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/lib/VCC/Interface/ProgramBinary.h"
#include "llvm/lib/VCC/Interface/VCCContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Allocations of the client: kept until the test ends; null when Refuse.
struct Memory {
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  // The arguments of one allocation request, kept so that tests can check the kind, hint and
  // descriptor passed by the library. Kind is 2 for an object, 4 for a program binary and 5 for
  // driver data.
  struct Call {
    uint32_t Size, Kind;
    uintptr_t Hint;
    void *Descriptor;
  };
  std::vector<Call> Calls;
  std::vector<std::string> Messages;
  bool Refuse = false;
};

void *allocate(uintptr_t Handle, uint32_t Size, uint32_t Kind, uintptr_t Hint,
               void *Descriptor) {
  auto *M = reinterpret_cast<Memory *>(Handle);
  // Recorded before the refusal, so a test can also check a request that got no memory.
  M->Calls.push_back({Size, Kind, Hint, Descriptor});
  if (M->Refuse)
    return nullptr;
  // The block is not cleared, so a byte that the library fails to write holds no dependable value
  // and can show up in a comparison.
  M->Blocks.emplace_back(new uint8_t[Size ? Size : 1]);
  return M->Blocks.back().get();
}

void message(uintptr_t Handle, const char *Text) {
  reinterpret_cast<Memory *>(Handle)->Messages.push_back(Text);
}

// A pattern that depends on seed and position, so swapped or shifted objects compare unequal:
// object(24, 1) starts 1, 8, 15. Values wrap at 256.
Bytes object(size_t Size, uint8_t Seed) {
  Bytes B(Size);
  for (size_t I = 0; I < Size; ++I)
    B[I] = uint8_t(Seed + I * 7);
  return B;
}

// Copies bytes because a field may lie at an address not aligned for T. Neither this nor peek
// checks the range, so Offset + sizeof(T) must stay within B.
template <typename T> void poke(Bytes &B, size_t Offset, T V) {
  std::memcpy(B.data() + Offset, &V, sizeof(T));
}
template <typename T> T peek(const Bytes &B, size_t Offset) {
  T V;
  std::memcpy(&V, B.data() + Offset, sizeof(T));
  return V;
}

class VCCProgramBinary : public ::testing::Test {
protected:
  VCCProgramBinary() {
    Ctx.CallbackHandle = reinterpret_cast<uintptr_t>(&Mem);
    Ctx.AllocateShaderMemoryCallback = allocate;
    Ctx.DebugStringCallback = message;
    Request.Context = &Ctx;
  }
  // Clears what an earlier load left in the slots, but not the outputs a test has set. The slots
  // then point into B without a copy, so B must stay alive for as long as slot() or the writer is
  // used.
  uint32_t load(const Bytes &B) {
    Buffer = {B.data(), uint32_t(B.size())};
    Request.ProgramBinary = reinterpret_cast<uintptr_t>(&Buffer);
    Request.ProgramLoaded = false;
    for (vcc::ObjectSlot &S : Request.Slots)
      S.Object = nullptr, S.Size = 0;
    return vcc::loadProgramBinary(&Request);
  }
  Bytes slot(unsigned I) const {
    const vcc::ObjectSlot &S = Request.Slots[I];
    return Bytes(S.Object, S.Object + S.Size);
  }

  Memory Mem;
  VCCContext Ctx;
  CompileRequest Request;
  VCCSizedBuffer Buffer{};
};

TEST_F(VCCProgramBinary, WrittenLayoutReadsBack) {
  Bytes A = object(24, 1), B = object(40, 9);
  Bytes P = vcc::buildProgramBinary({{2, A}, {10, B}});
  // A header of 40 bytes, the objects, two shader records of 152 and one entry of 72, 480 bytes in
  // all.
  ASSERT_EQ(P.size(), 40 + 24 + 40 + 2 * 152 + 72u);
  EXPECT_EQ(peek<uint32_t>(P, 0), 0x4F435053u);
  EXPECT_EQ(std::string(P.begin(), P.begin() + 4), "SPCO");
  EXPECT_EQ(peek<uint16_t>(P, 10), 2u);
  EXPECT_EQ(peek<uint16_t>(P, 12), 31u);
  EXPECT_EQ(peek<uint64_t>(P, 16), 1u);
  EXPECT_EQ(peek<uint64_t>(P, 24), 72u);
  // The entry table comes last, at 40 + 64 + 304 = 408. The shader records start at 104, right
  // after the objects.
  EXPECT_EQ(peek<uint64_t>(P, 32), 40 + 64 + 304u);
  EXPECT_EQ(peek<uint32_t>(P, 104 + 152), 10u);
  // Object offsets count from the start of the container: the second object follows the header and
  // the 24 bytes of the first, 40 + 24 = 64.
  EXPECT_EQ(peek<uint64_t>(P, 104 + 152 + 8), 64u);

  EXPECT_EQ(load(P), 0u);
  EXPECT_TRUE(Request.ProgramLoaded);
  EXPECT_EQ(slot(2), A);
  EXPECT_EQ(slot(10), B);
  for (unsigned I : {0u, 1u, 3u, 4u, 11u})
    EXPECT_EQ(Request.Slots[I].Size, 0u);

  // The library's writer gives the same bytes back.
  VCCOutputRecord Out{};
  Request.ProgramBinaryResult = reinterpret_cast<uintptr_t>(&Out);
  ASSERT_EQ(vcc::writeProgramBinary(&Request), 0u);
  ASSERT_EQ(Mem.Calls.size(), 1u);
  EXPECT_EQ(Mem.Calls[0].Kind, 4u);
  EXPECT_EQ(Mem.Calls[0].Hint, 0u);
  EXPECT_EQ(Mem.Calls[0].Descriptor, static_cast<void *>(Out.descriptor));
  auto *W = static_cast<const uint8_t *>(Out.data);
  EXPECT_EQ(Bytes(W, W + Out.size), P);
}

TEST_F(VCCProgramBinary, EmptyContainersAndVersionWarning) {
  Bytes Empty = vcc::buildProgramBinary({});
  ASSERT_EQ(Empty.size(), 40u);
  EXPECT_EQ(load(Empty), 0u);
  EXPECT_TRUE(Request.ProgramLoaded);
  // Starting from a valid header, a higher value at offsets 6, 10 and 14 is loaded with warning
  // 128, while a lower one at 10 or 14 is refused. Offsets 4, 8 and 12 tolerate no change tried
  // here.
  struct Case {
    size_t Offset;
    uint16_t Value;
    uint32_t Status;
  } Cases[] = {{10, 3, 128}, {6, 1, 128}, {14, 2, 128},
               {10, 1, 4097}, {14, 0, 4097}, {4, 2, 4097},
               {8, 0, 4097}, {12, 30, 4097}};
  for (const Case &C : Cases) {
    Bytes B = Empty;
    poke<uint16_t>(B, C.Offset, C.Value);
    EXPECT_EQ(load(B), C.Status) << C.Offset << " = " << C.Value;
    EXPECT_EQ(Request.ProgramLoaded, !(C.Status & 1));
  }
}

// A container with two objects and driver data, read with a driver-data
// result.
class VCCProgramBinarySample : public VCCProgramBinary {
protected:
  VCCProgramBinarySample() {
    Driver = object(16, 3);
    Sample = vcc::buildProgramBinary({{2, object(24, 1)}, {11, object(8, 5)}},
                                     &Driver);
    Request.DriverDataResult = reinterpret_cast<uintptr_t>(&DriverOut);
  }
  Bytes Driver, Sample;
  VCCOutputRecord DriverOut{};
};

TEST_F(VCCProgramBinarySample, EveryTruncationIsRefused) {
  ASSERT_EQ(load(Sample), 0u);
  auto *D = static_cast<const uint8_t *>(DriverOut.data);
  EXPECT_EQ(Bytes(D, D + DriverOut.size), Driver);
  // The entry table ends the container, so even a cut of one byte reaches into it. N = 0 covers
  // the empty buffer.
  for (size_t N = 0; N < Sample.size(); ++N) {
    Bytes Cut(Sample.begin(), Sample.begin() + N);
    EXPECT_EQ(load(Cut), 4097u) << N << " bytes";
    EXPECT_FALSE(Request.ProgramLoaded);
  }
}

TEST_F(VCCProgramBinarySample, MalformedFieldsAreRefused) {
  // Objects of 24 and 8 bytes and 16 of driver data follow the header, so the records start at 88
  // and the entries at 392. The driver data has the first entry and the shader group the second,
  // at 464.
  const size_t Table = 40 + 24 + 8 + 16, Entries = Table + 2 * 152;
  const size_t Shaders = Entries + 72;
  // The large values aim at sums and products that wrap. A record count of ~0 / 152 + 2, times
  // 152, wraps to a number below 304 that would fit, so the reader must not trust the bare
  // product.
  struct Case {
    const char *Name;
    size_t Offset;
    uint64_t Value;
    unsigned Width;
  } Cases[] = {
      {"magic", 0, 0x4F435054, 4},
      {"entry size 71", 24, 71, 8},
      {"entry table past the end", 32, Sample.size() - 71, 8},
      {"entry table offset overflows", 32, ~0ull - 8, 8},
      {"entry count with overflowing steps", 16, ~0ull, 8},
      {"entry kind 2", Entries, 2, 4},
      {"shader record size 151", Shaders + 16, 151, 8},
      {"shader record count overflows", Shaders + 24, ~0ull / 152 + 2, 8},
      {"shader table overflows", Shaders + 8, ~0ull - 100, 8},
      {"slot 12", Table, 12, 4},
      {"stage 5", Table + 4, 5, 4},
      {"object size 0", Table + 16, 0, 8},
      {"object one byte beyond", Table + 16, Sample.size() - 40 + 1, 8},
      {"object end overflows", Table + 16, ~0ull - 20, 8},
      {"object offset beyond", Table + 8, Sample.size(), 8},
      {"driver data beyond", Entries + 16, Sample.size(), 8},
      {"driver data size 0", Entries + 16, 0, 8},
  };
  for (const Case &C : Cases) {
    Bytes B = Sample;
    if (C.Width == 4)
      poke<uint32_t>(B, C.Offset, uint32_t(C.Value));
    else
      poke<uint64_t>(B, C.Offset, C.Value);
    EXPECT_EQ(load(B), 4097u) << C.Name;
  }
  // Any single flipped byte is read or refused, never read beyond.
  for (size_t I = 0; I < Sample.size(); ++I) {
    Bytes B = Sample;
    B[I] ^= 0xFF;
    uint32_t Status = load(B);
    // 17 is possible because a flipped byte can change the driver data size into one that needs
    // memory. The mask on 4097 admits a refusal that carries the version warning as well.
    EXPECT_TRUE(Status == 0 || Status == 128 || (Status & 4097) == 4097 ||
                Status == 17)
        << I << ": " << Status;
  }
}

TEST_F(VCCProgramBinary, PipelineStagesReadBack) {
  Bytes P = vcc::buildProgramBinary(
      {{0, object(8, 1)}, {1, object(8, 2)}, {2, object(8, 3)},
       {10, object(8, 4)}},
      nullptr, /*CompilePipeline=*/true);
  // With the pipeline flag, slots 0 and 1 are written with stage 0xFFFFFFFF, slot 2 with stage 0
  // and slot 10 with stage 4. The reader has to take that marker although it refuses a stage of 5.
  EXPECT_EQ(peek<uint32_t>(P, 72 + 4), 0xFFFFFFFFu);
  EXPECT_EQ(peek<uint32_t>(P, 72 + 152 + 4), 0xFFFFFFFFu);
  EXPECT_EQ(peek<uint32_t>(P, 72 + 2 * 152 + 4), 0u);
  EXPECT_EQ(peek<uint32_t>(P, 72 + 3 * 152 + 4), 4u);
  EXPECT_EQ(load(P), 0u);
  EXPECT_EQ(slot(0), object(8, 1));
  EXPECT_EQ(slot(10), object(8, 4));
}

TEST_F(VCCProgramBinary, ObjectCopies) {
  Bytes P = vcc::buildProgramBinary({{2, object(24, 1)}, {10, object(12, 2)}});
  VCCOutputRecord Vertex{}, Fragment{};
  Request.Slots[2].Output = &Vertex;
  Request.Slots[10].Output = &Fragment;
  EXPECT_EQ(load(P), 0u);
  ASSERT_EQ(Mem.Calls.size(), 2u);
  EXPECT_EQ(Mem.Calls[0].Kind, 2u);
  // The hint is the address of the object inside the container, here right after the header.
  EXPECT_EQ(Mem.Calls[0].Hint, reinterpret_cast<uintptr_t>(P.data() + 40));
  EXPECT_EQ(Mem.Calls[1].Descriptor, static_cast<void *>(Fragment.descriptor));
  auto *V = static_cast<const uint8_t *>(Vertex.data);
  EXPECT_EQ(Bytes(V, V + Vertex.size), object(24, 1));
  EXPECT_EQ(Fragment.size, 12u);

  // Refused copies: 17 each, one message each, the reading goes on.
  VCCOutputRecord Kept{nullptr, 99, {}};
  Request.Slots[2].Output = &Kept;
  Mem.Refuse = true;
  EXPECT_EQ(load(P), 17u);
  EXPECT_TRUE(Request.ProgramLoaded);
  EXPECT_EQ(Kept.size, 99u);
  EXPECT_EQ(Mem.Messages,
            (std::vector<std::string>(
                2, "Unable to allocate object pointer via callback.\n")));
  EXPECT_EQ(slot(10), object(12, 2));
}

TEST_F(VCCProgramBinary, DriverDataWithoutMemoryStopsTheReading) {
  Bytes Driver = object(16, 3);
  Bytes P = vcc::buildProgramBinary({{2, object(24, 1)}}, &Driver);
  // The shader group first, then the driver data.
  const size_t Entries = peek<uint64_t>(P, 32);
  // Swapping the two entries of 72 bytes makes the reader take the objects before it fails, so
  // slot 2 is filled although the load as a whole does not succeed.
  std::swap_ranges(P.begin() + Entries, P.begin() + Entries + 72,
                   P.begin() + Entries + 72);
  VCCOutputRecord Out{};
  Request.DriverDataResult = reinterpret_cast<uintptr_t>(&Out);
  Mem.Refuse = true;
  EXPECT_EQ(load(P), 17u);
  EXPECT_FALSE(Request.ProgramLoaded);
  EXPECT_EQ(Out.size, 0u);
  EXPECT_EQ(Mem.Calls.back().Kind, 5u);
  EXPECT_EQ(slot(2), object(24, 1));
  // Without a result record the driver data is passed over.
  Request.DriverDataResult = 0;
  // Memory is still refused here, so status 0 shows that no allocation was needed.
  EXPECT_EQ(load(P), 0u);
}

TEST_F(VCCProgramBinary, WritingNeedsARecordAndMemory) {
  Bytes A = object(8, 1);
  Request.Slots[2].Object = A.data();
  Request.Slots[2].Size = 8;
  // First the result record is missing, then the callback; each alone gives 33 before any memory
  // is asked for.
  EXPECT_EQ(vcc::writeProgramBinary(&Request), 33u);
  VCCOutputRecord Out{};
  Request.ProgramBinaryResult = reinterpret_cast<uintptr_t>(&Out);
  Ctx.AllocateShaderMemoryCallback = nullptr;
  EXPECT_EQ(vcc::writeProgramBinary(&Request), 33u);
  Ctx.AllocateShaderMemoryCallback = allocate;
  Mem.Refuse = true;
  // A marker again, but here the failed write sets the size to 0, unlike a refused object copy,
  // which leaves the record alone.
  Out.size = 5;
  EXPECT_EQ(vcc::writeProgramBinary(&Request), 4097u);
  EXPECT_EQ(Out.size, 0u);
  EXPECT_EQ(Mem.Calls.back().Size, 40 + 8 + 152 + 72u);
}

TEST_F(VCCProgramBinary, DebugObjectFiles) {
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char Dir[] = "/tmp/vcc-objects-XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  char Old[4096];
  ASSERT_NE(getcwd(Old, sizeof(Old)), nullptr);
  // Object files are written under relative names, so the test moves into its own directory and
  // goes back at the end, before removing it.
  ASSERT_EQ(chdir(Dir), 0);
  Bytes F = object(12, 2);
  Bytes P = vcc::buildProgramBinary({{10, F}});
  Request.DumpObjFile = true;
  // An empty shader name falls back to "programbinary". A name with a path separator gives no file
  // name, so nothing is written outside the current directory, and the load still succeeds.
  struct Case {
    const char *ShaderName, *File;
  } Cases[] = {{"", "programbinary-FragmentShader.o"},
               {"water", "water-FragmentShader.o"},
               {"../water", nullptr},
               {"sub/water", nullptr}};
  for (const Case &C : Cases) {
    Request.ShaderName[0] = C.ShaderName;
    EXPECT_EQ(load(P), 0u);
    if (!C.File) {
      EXPECT_EQ(vcc::debugObjectFileName(C.ShaderName, 10), "");
      continue;
    }
    std::ifstream In(C.File, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(In), {}), F) << C.File;
    // rmdir removes empty directories only, so each file has to go first.
    std::remove(C.File);
  }
  EXPECT_EQ(chdir(Old), 0);
  rmdir(Dir);
}

} // namespace
