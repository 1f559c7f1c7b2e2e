//===- InitializeFamilies.cpp - Built-in families not built yet -----------===//
//
// The texture, image, memory-atomic and subpassLoad declarers that the lazy
// declaration dispatches to. Until they are built each ends the request
// through the fatal-error trap rather than leave a call unmatched as if the
// family had no such overload.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/Initialize.h"

#include <string>

#define VGLC_INITIALIZE_PATH "gl_parser/MachineIndependent/Initialize"

[[noreturn]] static void familyNotBuiltYet(const char *Declarer) {
  std::string Message(Declarer);
  Message += " is not built yet";
  LLVMAssert(Message.c_str(), VGLC_INITIALIZE_PATH, __LINE__);
}

void declareMemoryAtomics(TSlSymbolTable &, uint32_t) {
  familyNotBuiltYet("declareMemoryAtomics");
}
void declareImageSize(TSlSymbolTable &) {
  familyNotBuiltYet("declareImageSize");
}
void declareImageLoad(TSlSymbolTable &) {
  familyNotBuiltYet("declareImageLoad");
}
void declareImageStore(TSlSymbolTable &) {
  familyNotBuiltYet("declareImageStore");
}
void declareImageAtomics(TSlSymbolTable &) {
  familyNotBuiltYet("declareImageAtomics");
}
void declareTextureFamily(TSlSymbolTable &, uint32_t) {
  familyNotBuiltYet("the texture declarers");
}
void declareSubpassLoad(uint32_t, uint32_t, int32_t, bool, bool,
                        TSlSymbolTableLevel &) {
  familyNotBuiltYet("declareSubpassLoad");
}
