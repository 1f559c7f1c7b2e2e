// LLVMOptionStrings of the second entry point reach the library's own
// option parser: refused elements come back as lines and status 2.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/VCCOptionRoute.h"
#include "llvm/lib/VCC/Interface/VCCContext.h"
#include "llvm/lib/VCC/OptionProcessor/OptionProcessor.h"
#include "llvm/lib/VCC/OptionProcessor/OptionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The handle is the address of the test's log vector passed as an integer, so that vector must
// outlive the calls. The text is copied into a string, so the log does not depend on the caller's
// buffer.
void collect(uintptr_t Handle, const char *Text) {
  reinterpret_cast<std::vector<std::string> *>(Handle)->push_back(Text);
}

TEST(VCCOptions, LLVMOptionStringsGoThroughTheLibraryParser) {
  // Installed before the list is processed, so that the strings below reach the library's parser.
  vglc::installVCCOptionRoute();
  std::vector<std::string> Log;
  VCCContext Ctx;
  Ctx.CallbackHandle = reinterpret_cast<uintptr_t>(&Log);
  Ctx.DebugStringCallback = collect;
  CompileRequest R;
  R.Context = &Ctx;
  // The first string takes the place of a program name and brings no message, hence two log lines
  // for three strings.
  const char *Strings[] = {"program", "-info-output-file=/tmp/vcc-out",
                           "-no-such-vcc-option"};
  VCCStringList L{3, Strings};
  TagValuePair P{vcc::TagLLVMOptionStrings, reinterpret_cast<uintptr_t>(&L)};
  TagValueList List{&P, 1};
  EXPECT_EQ(vcc::processOptionList(&R, &List), 2u);
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[0], "VGLCParseLLVMCompileOption: refused "
                    "\"-info-output-file=/tmp/vcc-out\": the option names a "
                    "file, which options may not do\n");
  EXPECT_NE(Log[1].find("no such option"), std::string::npos);
}

} // namespace
