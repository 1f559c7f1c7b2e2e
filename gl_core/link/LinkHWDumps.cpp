//===- LinkHWDumps.cpp - The program dump of a link -----------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/link/LinkDumps.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/MetadataTool/MetadataTool.h"

#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <string>

using namespace vglc;

// Prints a link result through the request's print callback in three steps: a banner, the program
// metadata as text when the result has any, then the result records through a DumpPrinter. Both
// dump routines share one callback, a lambda without captures so that it converts to a plain
// function pointer, with the request passed as its handle.
void Linker::dumpProgramMetadata(const VGLC_LINKPROGRAM_RESULT *Result,
                                 bool Full) {
  auto Print = [](void *H, const char *Text) {
    static_cast<const LinkRequest *>(H)->print(Text);
  };
  request->print("============ HW Input Target ============\n");
  if (Result->programMetadata) {
    uint32_t Size = 0;
    // The metadata block carries its own size, in the four bytes at offset 4.
    std::memcpy(&Size, static_cast<const uint8_t *>(Result->programMetadata) + 4,
                sizeof(Size));
    vcc::MetadataToolContext Tool;
    Tool.CallbackHandle = request.get();
    Tool.DebugStringCallback = Print;
    Tool.ApplicationType6 = true;
    std::string Text;
    llvm::raw_string_ostream OS(Text);
    vcc::dumpMetadata(OS, &Tool, vcc::VCC_METADATA_DESCRIPTOR_ORVANE_PROGRAM,
                      vcc::MetadataBlockView(Result->programMetadata, Size));
    OS.flush();
    request->print(Text.c_str());
  }
  DumpPrinter P(request.get(), Print);
  dumpLinkResult(P, Result, Full ? 1 : 0);
}
