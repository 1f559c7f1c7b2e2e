//===- FuzzSupport.cpp - What the fuzz targets share ---------------------===//
#include "FuzzTargets.h"
#include "SmallStackThread.h"
#include "gl_core/IRShaderBinary.h"

#include <cstdio>
#include <memory>
#include <cstring>
#include <cstdlib>

namespace vglc_fuzz {

std::string makeTextInput(uint8_t Selector, const std::string &Text) {
  return std::string(1, char(Selector)) + Text;
}

void runOnDriverStack(const char *Target, const std::function<void()> &Work) {
  if (!vglc_test::runOnStack(vglc_test::DriverThreadStack, Work))
    fail(Target, "no thread for the input");
}

void fail(const char *Target, const std::string &What) {
  std::fprintf(stderr, "vglc fuzz target %s: %s\n", Target, What.c_str());
  std::fflush(stderr);
  std::abort();
}

} // namespace vglc_fuzz

void vglc_fuzz::loadAsGivenAndResealed(const uint8_t *Data, size_t Size,
                                       void (*Load)(const uint8_t *,
                                                    uint32_t)) {
  if (Size > UINT32_MAX)
    return;
  // A block of exactly Size bytes, so that a read past it is reported.
  std::unique_ptr<uint8_t[]> Bytes(new uint8_t[Size ? Size : 1]);
  if (Size)
    std::memcpy(Bytes.get(), Data, Size);
  Load(Bytes.get(), uint32_t(Size));
  if (Size < vglc::BinaryHeaderSize)
    return;
  auto SetWord = [&](uint32_t At, uint32_t V) {
    std::memcpy(Bytes.get() + At, &V, 4);
  };
  SetWord(vglc::BhCheckedSize, uint32_t(Size));
  SetWord(vglc::BhVersionHash, vglc::getBinaryVersionHash());
  SetWord(vglc::BhChecksum, 0);
  SetWord(vglc::BhChecksum,
          vglc::computeBinaryChecksum(Bytes.get(), uint32_t(Size)));
  if (std::memcmp(Bytes.get(), Data, Size) != 0)
    Load(Bytes.get(), uint32_t(Size));
}
