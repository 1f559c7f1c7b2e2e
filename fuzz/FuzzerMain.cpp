//===- FuzzerMain.cpp - libFuzzer's entry for one target -----------------===//
//
// Built once per target with VGLC_FUZZ_TARGET naming its entry function.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  return vglc_fuzz::VGLC_FUZZ_TARGET(Data, Size);
}
