//===- ParserTarget.cpp - Fuzz target: preprocessor and grammars ---------===//
//
// The shader text goes through the preprocessor and the scanner and parser
// of its version's grammar (ESSL 1.00 below version 300, ESSL 3.x from it),
// set up, run and torn down as one compile is. The parse context checks
// syntax only: it records the errors and the preprocessor's extension and
// pragma state, and the grammar actions build nothing.
//
// Every input runs in a fresh pool, so one input's state cannot hide in the
// next. A fatal error (an assertion of the front end) is a finding: bad text
// must end in error lines.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FuzzTargets.h"
#include "ShaderText.h"

#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

using namespace vglc_fuzz;

namespace {

class SyntaxParseContext : public TParseContextBase {
public:
  SyntaxParseContext(int Version, int Stage, TSlSymbolTable &Table)
      : Version(Version), Stage(Stage), Table(Table) {
    Available.fill(1);
  }

  void error(uint32_t Location, const char *Reason, llvm::StringRef Token,
             const char *ExtraFormat, ...) override {
    char Extra[400];
    va_list Args;
    va_start(Args, ExtraFormat);
    std::vsnprintf(Extra, sizeof(Extra), ExtraFormat, Args);
    va_end(Args);
    char Where[32];
    std::snprintf(Where, sizeof(Where), "%d:%d", int(Location >> 16),
                  int(Location & 0xFFFF));
    std::string Line = std::string("ERROR: ") + Where + ": '" + Token.str() +
                       "' : " + Reason + " " + Extra + "\n";
    Sink.append(Line.c_str());
    ErrorFlag = true;
    ++Errors;
  }
  void markError() override { ErrorFlag = true; }
  TInfoSink &getInfoSink() override { return Sink; }
  int getShaderVersion() const override { return Version; }
  int getShaderStage() const override { return Stage; }
  void setReachedEndOfInput(bool R) override { ReachedEnd = R; }
  bool getReachedEndOfInput() const override { return ReachedEnd; }
  bool getErrorFlag() const override { return ErrorFlag; }
  int getErrorCount() const override { return Errors; }
  bool isVulkanApi() const override { return false; }
  TSlSymbolTable &getSymbolTable() override { return Table; }
  const uint8_t *getExtensionAvailability() const override {
    return Available.data();
  }
  uint64_t getEnabledExtensions() const override { return Enabled; }
  void setEnabledExtensions(uint64_t Rows) override { Enabled = Rows; }
  void setExtensionBehavior(unsigned Row, int B) override {
    if (Row >= kExtensionCount)
      fail("parser", "extension behaviour of row " + std::to_string(Row));
  }
  void setImplicitConversionsEnabled(bool) override {}
  void setFramebufferFetchRateEnabled(bool) override {}
  void setPragmaOptimize(bool) override {}
  void setPragmaDebug(bool) override {}
  void setInvariantAll(bool) override {}
  void setFlatVaryingAllowed(bool) override {}
  void setPragmaTableEntry(llvm::StringRef, llvm::StringRef) override {}

private:
  int Version;
  int Stage;
  TSlSymbolTable &Table;
  std::array<uint8_t, kExtensionCount> Available{};
  uint64_t Enabled = 0;
  bool ReachedEnd = true;
  bool ErrorFlag = false;
  int Errors = 0;
  TInfoSink Sink;
};

void parseSyntax(TGrammarDriver &D, const ShaderText &Text) {
  TSlSymbolTable Table;
  Table.push(); // built-ins
  Table.push(); // globals
  SyntaxParseContext PC(Text.version, Text.parseStage(), Table);
  D.initPreprocessor(PC, false);
  D.startPreprocessing();
  bool Ready = true;
  if (Text.selector & SelPreamble) {
    std::string Preamble = extensionPreamble(Text.version);
    const char *Pre[] = {Preamble.c_str()};
    Ready = D.parseStrings(Pre, 1, &PC, 0) == 0;
  }
  if (Ready)
    D.parseStrings(Text.strings.data(), int(Text.strings.size()), &PC, 1);
  D.finishPreprocessor();
  D.cleanupScanner();
}

} // namespace

int vglc_fuzz::runPreprocessorAndParser(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  ShaderText Text(Data, Size);
  createThreadPool();
  try {
    if (Text.version >= 300) {
      TGrammarDriverEssl3 D;
      parseSyntax(D, Text);
    } else {
      TGrammarDriverEssl100 D;
      parseSyntax(D, Text);
    }
  } catch (const vgpu::FatalError &E) {
    fail("parser", std::string("fatal error: ") + E.what());
  }
  destroyThreadPool();
  return 0;
}
