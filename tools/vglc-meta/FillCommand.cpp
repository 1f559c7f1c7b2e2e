//===- FillCommand.cpp - vglc-meta fill: an object's metadata -------------===//
//
//   vglc-meta fill FILE.o [--layout NAME]
//
// Fills the hardware-shader layout of the stage the object's header names
// (or layout NAME) from the object under strict validation, checks the
// block, and prints the builder's messages and the block's dump.
//
//===----------------------------------------------------------------------===//
#include "FillCommand.h"

#include "../ReadWholeFile.h"
#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include <cstdio>

using namespace vcc;

namespace {

constexpr uint64_t MaxObjectSize = 1u << 30;

// Code 2 for a usage error, 1 for an input that cannot be used.
int fillError(const std::string &Message, int Code = 2) {
  std::fprintf(stderr, "vglc-meta: fill: %s\n", Message.c_str());
  return Code;
}

void printMessage(uint32_t, const char *Text) { std::fputs(Text, stdout); }
void printDump(void *, const char *Text) { std::fputs(Text, stdout); }

} // namespace

int runFill(const std::vector<std::string> &Args) {
  std::string Input;
  const MetadataDescriptor *Layout = nullptr;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string &A = Args[I];
    if (A == "--layout" || A.rfind("--layout=", 0) == 0) {
      // --layout NAME or --layout=NAME
      std::string Name;
      if (A != "--layout")
        Name = A.substr(9);
      else if (I + 1 == Args.size())
        return fillError("--layout needs a name");
      else
        Name = Args[++I];
      Layout = findMetadataLayout(Name);
      if (!Layout)
        return fillError("unknown layout '" + Name + "'");
    } else if (!A.empty() && A[0] == '-') {
      return fillError("unknown option '" + A + "'");
    } else if (Input.empty()) {
      Input = A;
    } else {
      return fillError("one object file");
    }
  }
  if (Input.empty())
    return fillError("usage: vglc-meta fill FILE.o [--layout NAME]");
  std::string Bytes, Error;
  if (!vglc_tools::readWholeFile(Input, Bytes, Error, MaxObjectSize,
                                 "object too large"))
    return fillError(Input + ": " + Error, 1);
  const auto *Object = reinterpret_cast<const uint8_t *>(Bytes.data());
  if (!Layout)
    Layout = objectStageLayout(Object, Bytes.size());
  if (!Layout)
    return fillError(Input + ": no header naming a shader stage", 1);

  MetadataContext Ctx;
  Ctx.strictValidation = true;
  Ctx.setReporter(0, printMessage);
  Ctx.setObject(Object, uint32_t(Bytes.size()));
  void *Block = nullptr;
  uint32_t Status = Ctx.fill(Layout, &Block);
  if (Block) {
    MetadataBlockView View(static_cast<const uint8_t *>(Block),
                           Ctx.totalSize());
    if (validateMetadataBlock(View, Layout, &Error) != MetadataOk) {
      std::printf("%s\n", Error.c_str());
      Status |= MetadataInvalidInput;
    } else {
      MetadataToolContext Tool;
      Tool.DebugStringCallback = printDump;
      Tool.MetadataDescriptorList = Layout;
      Tool.MetadataBlob = View;
      Status |= dumpMetadataBlob(Tool);
    }
  }
  std::fflush(stdout);
  return int(Status & 1);
}
