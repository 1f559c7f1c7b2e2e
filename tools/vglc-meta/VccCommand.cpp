//===- VccCommand.cpp - vglc-meta vcc: a client of the second entry point -===//
//
//   vglc-meta vcc [--options TEXT] [--program FILE] [--metadata] [--stats]
//                 [--rewrite OUT]
//
// Drives LoadVCC's table as a driver would: a context with callbacks, then
// vccCompile with the option text (VCCOptionString), the program-binary
// container (ProgramBinary), with --metadata one metadata request per stage
// slot (its stage's hardware-shader layout), with --stats the instruction
// statistics of each stage (its non-zero named fields printed), and, with
// --rewrite, ProgramBinaryResult written to OUT. Every text the library
// sends is printed; the exit code is bit 0 of the compile's status (2 for a
// usage error). Only the installed headers are used.
//
//===----------------------------------------------------------------------===//
#include "VccCommand.h"

#include "../ReadWholeFile.h"
#include "vglc/vcc.h"
#include "vglc/vcc_layouts.h"
#include "vglc/vcc_options.h"
#include "vglc/vcc_stats.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Code 2 for a usage error, 1 for an input that cannot be used.
int vccError(const std::string &Message, int Code = 2) {
  std::fprintf(stderr, "vglc-meta: vcc: %s\n", Message.c_str());
  return Code;
}

struct ClientMemory {
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
};

void printText(uintptr_t, const char *Text) {
  std::fputs(Text, stdout);
}

void *allocate(uintptr_t Handle, uint32_t Size, uint32_t, uintptr_t, void *) {
  auto *M = reinterpret_cast<ClientMemory *>(Handle);
  M->Blocks.emplace_back(new uint8_t[Size ? Size : 1]());
  return M->Blocks.back().get();
}

uintptr_t addr(const void *P) { return reinterpret_cast<uintptr_t>(P); }

// Field Index of a statistics record (little-endian words).
uint32_t statsField(const std::vector<uint8_t> &Record, uint32_t Index) {
  const uint8_t *P = Record.data() + 4 * Index;
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
}

} // namespace

int runVcc(const std::vector<std::string> &Args) {
  std::string Options, Program, Rewrite;
  bool HaveOptions = false, Metadata = false, Stats = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string &A = Args[I];
    auto Value = [&](std::string &Out) {
      if (I + 1 == Args.size())
        return false;
      Out = Args[++I];
      return true;
    };
    if (A == "--options") {
      if (!Value(Options))
        return vccError("--options needs a text");
      HaveOptions = true;
    } else if (A == "--program") {
      if (!Value(Program))
        return vccError("--program needs a file");
    } else if (A == "--rewrite") {
      if (!Value(Rewrite))
        return vccError("--rewrite needs a file");
    } else if (A == "--metadata") {
      Metadata = true;
    } else if (A == "--stats") {
      Stats = true;
    } else {
      return vccError("unknown argument '" + A + "'");
    }
  }
  std::string Container, Error;
  if (!Program.empty() && !vglc_tools::readWholeFile(Program, Container, Error))
    return vccError(Program + ": " + Error, 1);
  if (Container.size() > 0xFFFFFFFFu)
    return vccError(Program + ": too large for a program binary", 1);

  VCCFunctionTable Table{};
  Table.size = sizeof(Table);
  Table.interfaceVersion = VCC_INTERFACE_VERSION;
  if (LoadVCC(&Table) != 0 || !Table.compile)
    return vccError("the library does not offer interface version 5");
  ClientMemory Memory;
  TagValuePair Inputs[] = {
      {VCC_TAG_CALLBACK_HANDLE, addr(&Memory)},
      {VCC_TAG_DEBUG_STRING_CALLBACK, addr(reinterpret_cast<void *>(printText))},
      {VCC_TAG_ALLOCATE_SHADER_MEMORY_CALLBACK,
       addr(reinterpret_cast<void *>(allocate))}};
  TagValueList InputList{Inputs, 3};
  VCCContext *Ctx = nullptr;
  uint32_t Status = Table.createContext(&InputList, &Ctx);
  if (!Ctx)
    return Status & 1;

  std::vector<TagValuePair> Pairs;
  if (HaveOptions)
    Pairs.push_back({VCC_OPTION_VCCOptionString, addr(Options.c_str())});
  VCCSizedBuffer Binary{Container.data(), uint32_t(Container.size())};
  if (!Program.empty())
    Pairs.push_back({VCC_OPTION_ProgramBinary, addr(&Binary)});
  VCCOutputRecord Result{};
  if (!Rewrite.empty())
    Pairs.push_back({VCC_OPTION_ProgramBinaryResult, addr(&Result)});
  // The stage slots 2 to 11 hold the five stages and their binning forms.
  constexpr unsigned StageSlots = 10, Stages = 5;
  void *Blocks[StageSlots] = {};
  VCCNamedMetadataRequest Requests[StageSlots];
  if (Metadata)
    for (unsigned I = 0; I != StageSlots; ++I) {
      Requests[I] = {{VCC_HWSHADER_STAGE_LAYOUTS[I / 2], &Blocks[I]}, I + 2};
      Pairs.push_back({VCC_OPTION_NamedOutMetadata, addr(&Requests[I])});
    }
  std::vector<std::vector<uint8_t>> StageStats(
      Stages, std::vector<uint8_t>(VCC_STATS_RECORD_SIZE));
  TagValuePair StatsPairs[Stages];
  VCCStageOptionList StatsLists[Stages];
  if (Stats)
    for (unsigned S = 0; S != Stages; ++S) {
      StatsPairs[S] = {VCC_OPTION_OutputInstStats, addr(StageStats[S].data())};
      StatsLists[S] = {{&StatsPairs[S], 1}, S};
      Pairs.push_back({VCC_OPTION_CompilerStageOptionList, addr(&StatsLists[S])});
    }
  TagValueList OptionList{Pairs.data(), uint32_t(Pairs.size())};
  Status = Table.compile(Ctx, &OptionList);
  std::fflush(stdout);

  int Rc = Status & 1;
  if (!(Status & 1) && Metadata)
    for (unsigned I = 0; I != StageSlots; ++I)
      if (Blocks[I])
        std::printf("slot %u: metadata filled\n", I + 2);
  if (!(Status & 1) && Stats)
    for (unsigned S = 0; S != Stages; ++S) {
      if (!statsField(StageStats[S], VCC_STATS_num_runs))
        continue;
      std::printf("stage %u:\n", S);
      for (const VCCStatsColumn &C : VCC_STATS_COLUMNS)
        if (uint32_t V = statsField(StageStats[S], C.field))
          std::printf("  %s: %u\n", C.name, V);
    }
  std::fflush(stdout);
  if (!(Status & 1) && !Rewrite.empty()) {
    std::FILE *F = std::fopen(Rewrite.c_str(), "wb");
    bool Ok = F && std::fwrite(Result.data, 1, Result.size, F) == Result.size;
    Ok &= F && std::fclose(F) == 0;
    if (!Ok)
      Rc = vccError(Rewrite + ": cannot be written");
  }
  Table.destroyContext(Ctx, nullptr);
  return Rc;
}
