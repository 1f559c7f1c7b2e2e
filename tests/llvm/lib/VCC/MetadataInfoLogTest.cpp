//===- MetadataInfoLogTest.cpp - The compile request's info-log block ----===//
//
// A compile's info log is a metadata block of the ORVANE_INFO_LOG layout in
// client memory: it must pass the block check and keep its C string.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"

#include "TestClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(MetadataFill, CompileInfoLogIsAValidBlock) {
  vglc_test::TestClient Client;
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  const char *Source = "#version 300 es\nprecision mediump float;\n"
                       "out vec4 color;\nvoid main() { color = undeclared; }\n";
  VGLC_SRCSHADER Request{};
  Request.stage = VGLC_STAGE_FRAGMENT;
  Request.source = Source;
  Request.sourceSize = uint32_t(std::strlen(Source));
  VGLC_COMPILETOIR_RESULT Result{};
  EXPECT_EQ(VGLCCompileToIRShader(Ctx, &Request, &Result), 2u);
  ASSERT_NE(Result.infoLog, nullptr);
  const VCC_METADATA_ORVANE_INFO_LOG *Log = Result.infoLog;
  // The record, the text and its NUL.
  size_t Size = sizeof(*Log) + Log->length + 1;
  std::string Message;
  EXPECT_EQ(vcc::validateMetadataBlock(vcc::MetadataBlockView(Log, Size),
                                       vcc::VCC_METADATA_DESCRIPTOR_ORVANE_INFO_LOG,
                                       &Message),
            vcc::MetadataOk)
      << Message;
  EXPECT_EQ(Log->textOffset, 8u);
  EXPECT_EQ(std::strlen(VGLCInfoLogText(Log)), Log->length);
  EXPECT_NE(std::string(VGLCInfoLogText(Log)).find("'undeclared' : undeclared "
                                                   "identifier"),
            std::string::npos);
  VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
  freeVGLCMetaDataInfoLog(&All, Result.infoLog);
  if (Result.irShader)
    freeVGLCMetaDataIRShader(&All, Result.irShader);
  VGLCDestroyContext(Ctx);
}

} // namespace
