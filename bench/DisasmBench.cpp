//===- DisasmBench.cpp - Time of the instruction-word disassembler --------===//
//
// vglc-disasm-bench [benchmark options]
//
// Disassembles a fixed pseudo-random buffer of instruction words (every
// category equally often, fields random) at each generation code, and lists
// a shader of 65536 instructions. The counters give nanoseconds per
// disassembled instruction and, for the listing, the listing's size.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/Disassembler/Disassembler.h"
#include "llvm/lib/Disassembler/ShaderListing.h"

#include "llvm/Support/raw_ostream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> instructionWords(size_t Count) {
  std::mt19937 Rng(93);
  std::vector<uint32_t> Words(2 * Count);
  for (size_t I = 0; I != Count; ++I) {
    Words[2 * I] = Rng();
    Words[2 * I + 1] = (Rng() & 0x1FFFFFFF) | uint32_t(I % 8) << 29;
  }
  return Words;
}

void BM_DisassembleInstruction(benchmark::State &State) {
  const size_t Count = 4096;
  std::vector<uint32_t> Words = instructionWords(Count);
  uint32_t Gen = uint32_t(State.range(0));
  size_t Chars = 0;
  for (auto _ : State)
    for (size_t I = 0; I != Count; ++I) {
      std::string T =
          vcc::disassembleInstruction(Words[2 * I], Words[2 * I + 1], Gen);
      Chars += T.size();
      benchmark::DoNotOptimize(T.data());
    }
  State.SetItemsProcessed(int64_t(State.iterations() * Count));
  State.counters["ns_per_instruction"] = benchmark::Counter(
      double(State.iterations() * Count),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["chars_per_instruction"] =
      double(Chars) / double(State.iterations() * Count);
}
BENCHMARK(BM_DisassembleInstruction)->DenseRange(0, 4)->ArgName("gen");

void BM_Listing64k(benchmark::State &State) {
  const size_t Count = 65536;
  std::vector<uint32_t> Words = instructionWords(Count);
  std::string Text;
  for (auto _ : State) {
    Text.clear();
    llvm::raw_string_ostream OS(Text);
    vcc::printShaderListingToStream(OS, Words.data(), uint32_t(8 * Count), 3);
    OS.flush();
    benchmark::DoNotOptimize(Text.data());
  }
  State.SetItemsProcessed(int64_t(State.iterations() * Count));
  State.counters["listing_bytes"] = double(Text.size());
  State.counters["ns_per_instruction"] = benchmark::Counter(
      double(State.iterations() * Count),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Listing64k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
