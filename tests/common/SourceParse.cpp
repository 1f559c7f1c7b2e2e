//===- SourceParse.cpp - Shader text through the front end's stages ------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "SourceParse.h"

#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/GrammarDriver.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>

using namespace vglc_test;

namespace {

// Records error lines; the extension and pragma state it is told goes
// nowhere.
class SyntaxParseContext : public TParseContextBase {
public:
  SyntaxParseContext(int Version, int Stage, TSlSymbolTable &Table)
      : Version(Version), Stage(Stage), Table(Table) {
    // Every extension is reported as available, so availability does not depend on a device.
    Available.fill(1);
  }

  // Builds lines such as ERROR: 0:12: 'foo' : reason extra. The formatted extra text is cut at 399
  // characters, and unlike markError this also raises the error count.
  void error(TSourceLoc Location, const char *Reason, llvm::StringRef Token,
             const char *ExtraFormat, ...) override {
    char Extra[400];
    va_list Args;
    va_start(Args, ExtraFormat);
    std::vsnprintf(Extra, sizeof(Extra), ExtraFormat, Args);
    va_end(Args);
    char Where[32];
    std::snprintf(Where, sizeof(Where), "%d:%u", sourceLocString(Location),
                  sourceLocLine(Location));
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
  void setExtensionBehavior(unsigned, int) override {}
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
  // Held by reference, so the table must outlive the context; runUnit declares it first for that
  // reason.
  TSlSymbolTable &Table;
  std::array<uint8_t, kExtensionCount> Available{};
  uint64_t Enabled = 0;
  bool ReachedEnd = true;
  bool ErrorFlag = false;
  int Errors = 0;
  TInfoSink Sink;
};

// A grammar driver whose parse only drains the token feed.
class DrainingDriver : public TGrammarDriver {
public:
  int cleanupScanner() override { return 0; }
  // There is no real scanner here, so restarting does nothing, and the line location points at a
  // member that lives as long as the driver.
  void setupScanner(TCppContext &Context) override {
    Context.isEssl3 = Essl3;
    Context.lineLocation = &Location;
    Context.restartScanner = [](FILE *, void *) {};
    Context.scannerState = this;
  }
  // Tokens counts the reads that returned something and is never reset, so it adds up over all
  // parses of one driver. An error flag already set in the context makes the result 1.
  int parse(TParseContextBase &PC) override {
    char Buffer[8192];
    while (readInput(Buffer, sizeof(Buffer)) > 0)
      ++Tokens;
    PC.setReachedEndOfInput(true);
    return PC.getErrorFlag() ? 1 : 0;
  }
  bool Essl3 = false;
  TSourceLoc Location = 1;
  size_t Tokens = 0;
};

// Runs one unit through any driver. The error lines stay in the local context and are dropped with
// it; callers learn only whether everything parsed.
bool runUnit(TGrammarDriver &D, const SourceUnit &U) {
  TSlSymbolTable Table;
  Table.push(); // built-ins
  Table.push(); // globals
  SyntaxParseContext PC(U.Version, U.Stage, Table);
  D.initPreprocessor(PC, false);
  D.startPreprocessing();
  bool Parsed = true;
  // The preamble goes through the same driver before the source, so that its macros are defined
  // there. If it fails, the source is not parsed, but the cleanup below still runs.
  if (U.Preamble) {
    std::string Preamble = extensionPreamble(U.Version);
    const char *Pre[] = {Preamble.c_str()};
    Parsed = D.parseStrings(Pre, 1, &PC, 0) == 0;
  }
  if (Parsed)
    Parsed = D.parseStrings(U.Strings.data(), int(U.Strings.size()), &PC, 1) ==
             0;
  D.finishPreprocessor();
  D.cleanupScanner();
  return Parsed;
}

} // namespace

// Finds the first # followed by version, with blanks allowed around the word: "# version 310 es"
// gives 310. Text without such a directive, or with no digits after it, gives 100.
int vglc_test::findShaderVersion(const std::string &Text) {
  size_t At = 0;
  while ((At = Text.find('#', At)) != std::string::npos) {
    size_t P = At + 1;
    while (P < Text.size() && (Text[P] == ' ' || Text[P] == '\t'))
      ++P;
    if (Text.compare(P, 7, "version") == 0) {
      P += 7;
      while (P < Text.size() && (Text[P] == ' ' || Text[P] == '\t'))
        ++P;
      int V = 0;
      size_t Digits = 0;
      // Six digits at most keep the value at 999999 or below, so the int cannot overflow.
      while (P < Text.size() && std::isdigit(uint8_t(Text[P])) && Digits < 6) {
        V = V * 10 + (Text[P++] - '0');
        ++Digits;
      }
      return Digits ? V : 100;
    }
    // P is past the # just tried, so the search always advances, yet a second # right after it is
    // still found.
    At = P;
  }
  return 100;
}

std::string vglc_test::extensionPreamble(int Version) {
  // Picks the highest version not above the one given, so 310 selects EXT_V310 and anything below
  // 300 selects EXT_V100.
  unsigned Bit = Version >= 320   ? EXT_V320
                 : Version >= 310 ? EXT_V310
                 : Version >= 300 ? EXT_V300
                                  : EXT_V100;
  std::string Preamble;
  for (const TExtensionInfo &E : extensionTable)
    if (E.versionBits & Bit)
      Preamble += std::string("#define ") + E.name + " 1\n";
  return Preamble + "\n";
}

size_t vglc_test::preprocessUnit(const SourceUnit &U) {
  DrainingDriver D;
  // Must be set before runUnit, because setupScanner copies it into the preprocessor context.
  D.Essl3 = U.Version >= 300;
  // The result is ignored, so a unit with errors still returns the count reached.
  runUnit(D, U);
  return D.Tokens;
}

bool vglc_test::parseUnitSyntax(const SourceUnit &U) {
  // The two grammars are separate driver types behind one base class, so only the choice of driver
  // differs and runUnit does the rest.
  if (U.Version >= 300) {
    TGrammarDriverEssl3 D;
    return runUnit(D, U);
  }
  TGrammarDriverEssl100 D;
  return runUnit(D, U);
}
