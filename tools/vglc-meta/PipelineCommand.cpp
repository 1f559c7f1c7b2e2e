//===- PipelineCommand.cpp - vglc-meta pipeline: the tool on a program ----===//
//
//   vglc-meta pipeline SLOT=FILE.o... [--diff SLOT=FILE.o...]
//
// Hands the objects of a program, each in its named slot (VertexShader,
// FragmentShader, ...), as an object pipeline (and the second pipeline
// after --diff) to the metadata-utility entry of LoadVCC's table with the
// dump flag, and prints every text it delivers. Exit 0 when the tool
// reports success, 1 when it reports a failure or an input cannot be read,
// 2 for a usage error.
//
//===----------------------------------------------------------------------===//
#include "PipelineCommand.h"

#include "../ReadWholeFile.h"
#include "ToolText.h"
#include "llvm/lib/VCC/Interface/CompileRequest.h"

#include "vglc/vcc.h"

#include <cstdio>

namespace {

constexpr uint64_t MaxObjectSize = 1u << 30;

int pipelineError(const std::string &Message, int Code = 2) {
  std::fprintf(stderr, "vglc-meta: pipeline: %s\n", Message.c_str());
  return Code;
}

// The objects of one pipeline by slot.
struct Pipeline {
  std::string Bytes[vcc::ObjectSlotCount];
  VCCObjectRecord Records[vcc::ObjectSlotCount] = {};
  const VCCObjectRecord *Slots[vcc::ObjectSlotCount] = {};
  bool Any = false;

  // Reads SLOT=FILE into its slot; "" or the message, Code its exit code.
  std::string add(const std::string &A, int &Code) {
    size_t Eq = A.find('=');
    unsigned Slot = vcc::ObjectSlotCount;
    for (unsigned I = 0; Eq != std::string::npos && I < vcc::ObjectSlotCount;
         ++I)
      if (A.compare(0, Eq, vcc::getSlotName(I)) == 0 &&
          std::string(vcc::getSlotName(I)).size() == Eq)
        Slot = I;
    Code = 2;
    if (Slot == vcc::ObjectSlotCount)
      return "'" + A + "' does not name a slot (SLOT=FILE)";
    if (Slots[Slot])
      return "slot " + A.substr(0, Eq) + " given twice";
    std::string Path = A.substr(Eq + 1), Error;
    Code = 1;
    if (!vglc_tools::readWholeFile(Path, Bytes[Slot], Error, MaxObjectSize,
                                   "object too large"))
      return Path + ": " + Error;
    if (Bytes[Slot].empty())
      return Path + ": empty object";
    Records[Slot] = {Bytes[Slot].data(), uint32_t(Bytes[Slot].size())};
    Slots[Slot] = &Records[Slot];
    Any = true;
    return "";
  }

  VCCObjectPipeline view() const { return {Slots, vcc::ObjectSlotCount}; }
};

} // namespace

int runPipeline(const std::vector<std::string> &Args) {
  Pipeline A, B;
  bool Diff = false;
  for (const std::string &Arg : Args) {
    if (Arg == "--diff") {
      if (Diff)
        return pipelineError("--diff given twice");
      Diff = true;
      continue;
    }
    if (!Arg.empty() && Arg[0] == '-')
      return pipelineError("unknown option '" + Arg + "'");
    int Code;
    std::string Error = (Diff ? B : A).add(Arg, Code);
    if (!Error.empty())
      return pipelineError(Error, Code);
  }
  if (!A.Any || (Diff && !B.Any))
    return pipelineError(
        "usage: vglc-meta pipeline SLOT=FILE.o... [--diff SLOT=FILE.o...]");

  VCCFunctionTable Table{};
  Table.size = sizeof Table;
  Table.interfaceVersion = VCC_INTERFACE_VERSION;
  if (LoadVCC(&Table) != 0 || !Table.metadataUtility)
    return pipelineError("the library has no metadata tool", 1);
  VCCObjectPipeline PA = A.view(), PB = B.view();
  std::vector<TagValuePair> Pairs = {
      {VCC_TOOL_TAG_DEBUG_STRING_CALLBACK,
       toolAddress(reinterpret_cast<const void *>(&printToolText))},
      {VCC_TOOL_TAG_OBJECT_PIPELINE, toolAddress(&PA)},
      {VCC_TOOL_TAG_DUMP, 1}};
  if (Diff)
    Pairs.push_back({VCC_TOOL_TAG_DIFF_OBJECT_PIPELINE, toolAddress(&PB)});
  TagValueList List{Pairs.data(), uint32_t(Pairs.size())};
  uint32_t Status = Table.metadataUtility(&List);
  std::fflush(stdout);
  return (Status & 1) || (Status & 0x10000000) ? 1 : 0;
}
