//===- VccCompileBench.cpp - The second entry point's compile -------------===//
//
// vccCompile on a program binary with an object in each of the twelve
// slots: the container read, and with a rewrite the container written
// again; and the option text of a typical driver.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/Interface/ProgramBinary.h"
#include "llvm/lib/VCC/OptionProcessor/OptionTable.h"
#include "vglc/vcc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Times the compile entry of the VCC function table on one program binary built in memory, with or
// without asking for a rewritten binary. Set-up builds the container, loads the table and creates
// a context whose allocation callback stores its blocks in a local vector. The timed loop then
// repeats the same request and empties that vector after each pass.
uintptr_t addr(const void *P) { return reinterpret_cast<uintptr_t>(P); }

// Handle is the address of the caller's block vector, which keeps ownership. A request for 0 bytes
// still gets a block of one.
void *allocate(uintptr_t Handle, uint32_t Size, uint32_t, uintptr_t, void *) {
  auto *Blocks = reinterpret_cast<std::vector<std::unique_ptr<uint8_t[]>> *>(Handle);
  Blocks->emplace_back(new uint8_t[Size ? Size : 1]);
  return Blocks->back().get();
}

void compileTwelveSlots(benchmark::State &State) {
  bool Rewrite = State.range(0) != 0;
  std::vector<std::pair<unsigned, std::vector<uint8_t>>> Objects;
  // Sizes run from 4096 bytes in slot 0 to 4800 in slot 11, so no two objects are alike.
  for (unsigned Slot = 0; Slot < 12; ++Slot)
    Objects.push_back({Slot, std::vector<uint8_t>(4096 + 64 * Slot, uint8_t(Slot))});
  std::vector<uint8_t> Container = vcc::buildProgramBinary(Objects);
  VCCFunctionTable Table{};
  Table.size = sizeof(Table);
  Table.interfaceVersion = VCC_INTERFACE_VERSION;
  LoadVCC(&Table);
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  TagValuePair In[] = {
      {VCC_TAG_CALLBACK_HANDLE, addr(&Blocks)},
      {VCC_TAG_ALLOCATE_SHADER_MEMORY_CALLBACK,
       addr(reinterpret_cast<void *>(allocate))}};
  TagValueList InList{In, 2};
  VCCContext *Ctx = nullptr;
  Table.createContext(&InList, &Ctx);
  // Points into Container, which must not change while the loop runs.
  VCCSizedBuffer Binary{Container.data(), uint32_t(Container.size())};
  VCCOutputRecord Result{};
  const char *Text = "ASICFamily=Mk4 ASICID=Mk4b OptLevel=1 Quiet";
  std::vector<TagValuePair> Options = {
      {vcc::TagProgramBinary, addr(&Binary)},
      {vcc::TagVCCOptionString, addr(Text)}};
  if (Rewrite)
    Options.push_back({vcc::TagProgramBinaryResult, addr(&Result)});
  // Built only after the optional push_back, which may move the vector's storage and would leave
  // an earlier pointer dangling.
  TagValueList List{Options.data(), uint32_t(Options.size())};
  for (auto _ : State) {
    uint32_t Status = Table.compile(Ctx, &List);
    benchmark::DoNotOptimize(Status);
    // Keeps memory from growing with the iteration count; the freeing is part of the measured
    // time.
    Blocks.clear();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Container.size()));
  Table.destroyContext(Ctx, nullptr);
}
BENCHMARK(compileTwelveSlots)->Arg(0)->Arg(1)->ArgName("rewrite");

} // namespace

BENCHMARK_MAIN();
