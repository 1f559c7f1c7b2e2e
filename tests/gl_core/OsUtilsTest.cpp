// The checked libc wrappers: copy bounds, zero sizes, and that every failed
// check traps with the file and line the recovery slot reports.
#include "gl_core/OsUtils.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The failing-allocation test needs malloc to answer null, not abort.
extern "C" __attribute__((visibility("default"), used)) const char *
__asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"), used)) const char *
__tsan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

using namespace vglc;

namespace {

// Runs Fn and returns the text of the vgpu::FatalError it throws. Exceptions of other types pass
// through to gtest, and a call that returns normally yields "<no trap>", so a missing trap shows
// up as a text mismatch in the comparison with atLine.
std::string trapText(const std::function<void()> &Fn) {
  try {
    Fn();
  } catch (const vgpu::FatalError &E) {
    return E.what();
  }
  return "<no trap>";
}

// Builds the full expected message, so a test pins its exact wording. The condition text is empty
// and the file name has no extension; only the line differs between checks.
std::string atLine(unsigned Line) {
  return "Assertion failed: , file gl_core/OsUtils, line " +
         std::to_string(Line);
}

TEST(OsUtils, StrncpyTruncatesAndTerminates) {
  const std::string Src(40, 'x');
  char Dst[33];
  std::memset(Dst, '#', sizeof(Dst));
  // The size counts the terminator: 32 leaves room for 31 characters plus a NUL at Dst[31]. Dst is
  // one byte larger, so Dst[32] keeps its '#' unless the copy overruns.
  EXPECT_EQ(osStrncpy(Dst, Src.c_str(), 32), 31u);
  EXPECT_EQ(std::string(Dst), std::string(31, 'x'));
  EXPECT_EQ(Dst[32], '#') << "wrote past the destination size";

  char Small[8];
  EXPECT_EQ(osStrncpy(Small, "abc", sizeof(Small)), 3u);
  EXPECT_STREQ(Small, "abc");
  EXPECT_EQ(osStrncpy(Small, "", sizeof(Small)), 0u);
  EXPECT_STREQ(Small, "");

  // Size 0 touches neither pointer.
  EXPECT_EQ(osStrncpy(nullptr, nullptr, 0), 0u);
}

TEST(OsUtils, MemcpyCopiesAtMostTheDestinationSize) {
  unsigned char Dst[6] = {0, 0, 0, 0, 0, 0xEE};
  const unsigned char Src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The result is the number of bytes copied, the smaller of the two sizes: 5 of 8 here, 2 of 6
  // below. The sixth byte of Dst is a guard.
  EXPECT_EQ(osMemcpy(Dst, 5, Src, 8), 5u);
  EXPECT_EQ(std::memcmp(Dst, Src, 5), 0);
  EXPECT_EQ(Dst[5], 0xEE);
  EXPECT_EQ(osMemcpy(Dst, 6, Src, 2), 2u);
  // Null pointers are accepted as long as either size is zero.
  EXPECT_EQ(osMemcpy(nullptr, 0, nullptr, 4), 0u);
  EXPECT_EQ(osMemcpy(nullptr, 4, nullptr, 0), 0u);
}

TEST(OsUtils, MemsetUsesTheLowByte) {
  unsigned char Buf[4] = {};
  // 0x1AB is cut to 0xAB as in memset, and the destination pointer is returned.
  EXPECT_EQ(osMemset(Buf, 0x1AB, 3), Buf);
  EXPECT_EQ(Buf[0], 0xAB);
  EXPECT_EQ(Buf[2], 0xAB);
  EXPECT_EQ(Buf[3], 0);
  EXPECT_EQ(osMemset(nullptr, 0, 0), nullptr);
}

TEST(OsUtils, HeapBlocks) {
  EXPECT_EQ(osMalloc(0), nullptr);
  auto *P = static_cast<char *>(osMalloc(13));
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(P) % 8, 0u);
  std::memcpy(P, "hello", 6);
  P = static_cast<char *>(osRealloc(P, 4096));
  ASSERT_NE(P, nullptr);
  EXPECT_STREQ(P, "hello");
  EXPECT_EQ(osRealloc(P, 0), nullptr); // frees the block
  osFree(nullptr);
}

TEST(OsUtils, FailedChecksTrapAtTheirLines) {
  char Buf[8];
  struct Case {
    const char *What;
    std::function<void()> Fn;
    // The line the trap must report, which tells apart checks that otherwise give the same text.
    // For checkHeapBlock the flag picks it: 110 when false, 134 when true.
    unsigned Line;
  } Cases[] = {
      {"strncpy null source", [&] { osStrncpy(Buf, nullptr, 8); }, 43},
      {"strncpy null destination", [&] { osStrncpy(nullptr, "a", 8); }, 44},
      {"memcpy null source", [&] { osMemcpy(Buf, 8, nullptr, 1); }, 43},
      {"memcpy null destination", [&] { osMemcpy(nullptr, 8, "a", 1); }, 44},
      {"memset null pointer", [&] { osMemset(nullptr, 0, 1); }, 52},
      {"malloc failed", [] { osMalloc(SIZE_MAX - 64); }, 109},
      {"malloc misaligned", [&] { detail::checkHeapBlock(Buf + 1, false); },
       110},
      {"realloc failed",
       [] {
         void *P = osMalloc(16);
         try {
           // No allocator can meet a size this close to SIZE_MAX, so the null result reaches the
           // check.
           osRealloc(P, SIZE_MAX - 64);
         } catch (...) {
           osFree(P); // a failed realloc keeps the old block
           throw;
         }
       },
       133},
      {"realloc misaligned", [&] { detail::checkHeapBlock(Buf + 4, true); },
       134},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(trapText(C.Fn), atLine(C.Line)) << C.What;
  // An aligned block passes the check unchanged.
  alignas(8) char Aligned[8];
  EXPECT_EQ(detail::checkHeapBlock(Aligned, false), Aligned);
}

TEST(OsUtils, FormattingAndLogCall) {
  char Buf[8];
  // As with snprintf, the result is the untruncated length, 6 + 1 + 2 = 9, while the buffer keeps
  // 7 characters and the NUL.
  EXPECT_EQ(osSnprintf(Buf, sizeof(Buf), "%s-%d", "abcdef", 42), 9);
  EXPECT_STREQ(Buf, "abcdef-");
  EXPECT_EQ(osStrcmp("a", "b") < 0, true);
  EXPECT_EQ(osStrlen("abc"), 3u);
  char *End = nullptr;
  EXPECT_EQ(osStrtoul("0x1fz", &End, 16), 0x1fu);
  EXPECT_EQ(*End, 'z');

  // A message far longer than the local buffer is cut, not overrun.
  const std::string Long(4000, 'm');
  EXPECT_EQ(osLogMessage(1, "Orvane-SC", 0, 154, "NewPoolTString", "%s",
                         Long.c_str()),
            1);
  EXPECT_EQ(osLogMessage(1, "Orvane-SC", 0, 154, "NewPoolTString",
                         "Could not allocate pool memory for a TString"),
            1);
}

} // namespace
