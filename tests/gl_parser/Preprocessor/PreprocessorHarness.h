//===- PreprocessorHarness.h - Runs shader strings through the preprocessor
//===//
//
// A parse context that records its info log and extension and pragma state,
// and a grammar driver whose "parse" pulls every token from the token feed
// and records its text and location word. preprocess() runs the whole
// set-up, optional preamble, shader strings and tear-down of one compile.
//
//===----------------------------------------------------------------------===//
#ifndef TESTS_GL_PARSER_PREPROCESSOR_PREPROCESSORHARNESS_H
#define TESTS_GL_PARSER_PREPROCESSOR_PREPROCESSORHARNESS_H

#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/Preprocessor/AtomTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/GrammarDriver.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"
#include "gl_parser/Preprocessor/TokenStream.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace pptest {

// Plain int values, handed to the preprocessor through getShaderStage().
enum Stage {
  Vertex = 0,
  Fragment = 1,
  Geometry = 2,
  TessControl = 3,
  TessEval = 4,
  Compute = 5
};

// Stands in for the compiler's parse context. The setters store what the preprocessor reports in
// public fields, which a test sets up before the run or inspects after it.
class TestParseContext : public TParseContextBase {
public:
  // Starts with each extension available and its behavior set to disabled, so a test has to clear
  // only the entries it wants missing.
  TestParseContext(int Version, int Stage) : version(Version), stage(Stage) {
    available.fill(1);
    behavior.fill(EBhDisable);
  }

  // Writes one log line of the form "ERROR: 0:1: 'token' : reason extra", then sets the flag and
  // raises the count. Tests compare these lines literally, so a change of spacing here must be
  // matched in compileError() and shError().
  void error(TSourceLoc Location, const char *Reason, llvm::StringRef Token,
             const char *ExtraFormat, ...) override {
    char Extra[400];
    va_list Args;
    va_start(Args, ExtraFormat);
    // Formatted text longer than 399 characters is cut off; vsnprintf still ends it with a zero.
    std::vsnprintf(Extra, sizeof(Extra), ExtraFormat, Args);
    va_end(Args);
    std::string Line = "ERROR: " + where(Location) + ": '" + Token.str() +
                       "' : " + Reason + " " + Extra + "\n";
    sink.append(Line.c_str());
    errorFlag = true;
    ++numErrors;
  }
  // Sets the flag without a log line or a count, so a run can have failed with numErrors at 0.
  void markError() override { errorFlag = true; }
  TInfoSink &getInfoSink() override { return sink; }
  const std::string &infoLog() const { return sink.getText(); }
  int getShaderVersion() const override { return version; }
  int getShaderStage() const override { return stage; }
  void setReachedEndOfInput(bool R) override { reachedEndOfInput = R; }
  bool getReachedEndOfInput() const override { return reachedEndOfInput; }
  bool getErrorFlag() const override { return errorFlag; }
  int getErrorCount() const override { return numErrors; }
  bool isVulkanApi() const override { return vulkan; }
  TSlSymbolTable &getSymbolTable() override { return *symbolTable; }
  // With hasAvailability cleared the preprocessor gets a null table instead of one filled with
  // zeros, which lets a test tell the two apart.
  const uint8_t *getExtensionAvailability() const override {
    return hasAvailability ? available.data() : nullptr;
  }
  uint64_t getEnabledExtensions() const override { return enabled; }
  void setEnabledExtensions(uint64_t Rows) override { enabled = Rows; }
  // Row indexes the array unchecked and must be below kExtensionCount.
  void setExtensionBehavior(unsigned Row, int B) override { behavior[Row] = B; }
  void setImplicitConversionsEnabled(bool E) override {
    implicitConversions = E;
  }
  void setFramebufferFetchRateEnabled(bool E) override {
    framebufferFetchRate = E;
  }
  void setPragmaOptimize(bool On) override { pragmaOptimize = On; }
  void setPragmaDebug(bool On) override { pragmaDebug = On; }
  void setInvariantAll(bool On) override { invariantAll = On; }
  void setFlatVaryingAllowed(bool On) override { flatVarying = On; }
  void setPragmaTableEntry(llvm::StringRef Name,
                           llvm::StringRef Value) override {
    // A repeated name overwrites the earlier value.
    pragmaTable[Name.str()] = Value.str();
  }

  static std::string where(TSourceLoc Location) {
    char Buf[64];
    formatSourceLoc(Location, Buf, sizeof(Buf));
    return Buf;
  }

  // The info log split into its lines (without the newlines).
  std::vector<std::string> logLines() const {
    // Empty lines are kept and a last line without a newline still counts: "a\n\nb" gives "a", ""
    // and "b". An empty log gives no lines.
    std::vector<std::string> Lines;
    const std::string &Log = infoLog();
    size_t Start = 0;
    while (Start < Log.size()) {
      size_t End = Log.find('\n', Start);
      if (End == std::string::npos)
        End = Log.size();
      Lines.push_back(Log.substr(Start, End - Start));
      Start = End + 1;
    }
    return Lines;
  }

  int version;
  int stage;
  bool hasAvailability = true;
  std::array<uint8_t, kExtensionCount> available{};
  std::array<int, kExtensionCount> behavior{};
  uint64_t enabled = 0;
  bool implicitConversions = false;
  bool framebufferFetchRate = false;
  bool pragmaOptimize = true;
  bool pragmaDebug = false;
  bool invariantAll = false;
  bool flatVarying = false;
  std::map<std::string, std::string> pragmaTable;
  // Starts out true, as if no input were pending; parse() sets it to true again once it has
  // stopped reading.
  bool reachedEndOfInput = true;
  bool vulkan = false;
  // Set by the tests that scan identifiers.
  TSlSymbolTable *symbolTable = nullptr;
  bool errorFlag = false;
  int numErrors = 0;
  TInfoSink sink;
};

// A token as the grammar would receive it, with the location word as it stood right after the
// token was read. The word packs the string number and the line.
struct FedToken {
  std::string text;
  TSourceLoc location;
  int string() const { return sourceLocString(location); }
  int line() const { return int(sourceLocLine(location)); }
};

// Takes the place of the generated scanner and grammar: setupScanner() connects the preprocessor
// to this object, and parse() drains the token feed into tokens. Tokens pile up over several
// parseStrings() calls until the caller clears them.
class RecordingGrammarDriver : public TGrammarDriver {
public:
  explicit RecordingGrammarDriver(bool Essl3, int Room = 8192,
                                  size_t MaxTokens = size_t(-1))
      : essl3(Essl3), room(Room), maxTokens(MaxTokens) {}

  int cleanupScanner() override { return 0; }
  // Hands out pointers into this driver, so it must neither move nor be destroyed while the
  // context is in use. The preprocessor keeps location up to date through lineLocation, and
  // parse() copies it for each token.
  void setupScanner(TCppContext &Context) override {
    Context.isEssl3 = essl3;
    Context.lineLocation = &location;
    Context.restartScanner = &restart;
    Context.scannerState = this;
  }
  int parse(TParseContextBase &PC) override {
    // One character more than the room announced to readInput().
    std::vector<char> Buffer(room + 1);
    while (tokens.size() < maxTokens) {
      int N = readInput(Buffer.data(), room);
      // Zero characters mean the end of the input, not an empty token.
      if (N == 0)
        break;
      // A result that fills the room is not recorded as a token. With a small Room a test can
      // provoke this and check overflowed.
      if (N >= room) {
        overflowed = true;
        break;
      }
      tokens.push_back({std::string(Buffer.data(), N), location});
    }
    // The cast is unchecked, so this driver works only with a TestParseContext.
    auto &T = static_cast<TestParseContext &>(PC);
    T.setReachedEndOfInput(true);
    // Tests both, because markError() sets the flag without counting.
    return T.errorFlag || T.numErrors > 0 ? 1 : 0;
  }

  // Restart callback installed by setupScanner(); it merely counts the calls. Self is the
  // scannerState pointer set there.
  static void restart(FILE *, void *Self) {
    static_cast<RecordingGrammarDriver *>(Self)->restarts++;
  }

  bool essl3;
  int room;
  size_t maxTokens;
  TSourceLoc location = 1;
  int restarts = 0;
  bool overflowed = false;
  std::vector<FedToken> tokens;
};

struct Options {
  int version = 300;
  int stage = Fragment;
  bool essl3 = true; // follows version unless set explicitly
  bool fragmentPrecisionHigh = false;
  bool allowLateExtension = false;
  std::string preamble; // run first with the GL-prefix flag 0 when not empty
  int room = 8192;
  size_t maxTokens = size_t(-1); // the "parse" stops after this many
};

// What is left of a run after its driver is gone. Tokens and log are copies, so a test may keep
// the result as long as it likes.
struct Result {
  std::vector<FedToken> tokens;
  std::vector<std::string> log;
  int parseResult = 0;
  int preambleResult = 0;
  // A placeholder; preprocessStrings() replaces it with a context for the requested version and
  // stage.
  TestParseContext context{0, 0};
  int cppVersion = 0;

  // The token texts joined by single blanks.
  std::string text() const {
    std::string S;
    for (const FedToken &T : tokens) {
      if (!S.empty())
        S += ' ';
      S += T.text;
    }
    return S;
  }
  bool hasError() const { return context.errorFlag; }
  bool logContains(const std::string &Needle) const {
    return context.infoLog().find(Needle) != std::string::npos;
  }
};

// Runs one compile in the order the driver expects: init, start, optional preamble, shader
// strings, finish. The strings are not copied here and must stay valid for the call.
inline Result preprocessStrings(const std::vector<const char *> &Strings,
                                const Options &O = Options()) {
  Result R;
  // Must come before initPreprocessor(), which receives this context by reference; assigning later
  // would wipe what the run had recorded.
  R.context = TestParseContext(O.version, O.stage);
  RecordingGrammarDriver Driver(O.essl3, O.room, O.maxTokens);
  Driver.initPreprocessor(R.context, O.fragmentPrecisionHigh);
  Driver.allowLateExtension = O.allowLateExtension;
  Driver.startPreprocessing();
  if (!O.preamble.empty()) {
    const char *Pre[] = {O.preamble.c_str()};
    R.preambleResult = Driver.parseStrings(Pre, 1, &R.context, 0);
    // Drops the preamble's tokens so that the result holds the shader's alone. Errors logged by
    // the preamble are not cleared here and still show in hasError().
    Driver.tokens.clear();
  }
  R.parseResult =
      Driver.parseStrings(Strings.data(), int(Strings.size()), &R.context, 1);
  // Read before the tear-down, because the version lives in the driver's preprocessor context.
  R.cppVersion = Driver.cppContext->version;
  Driver.finishPreprocessor();
  R.tokens = Driver.tokens;
  R.log = R.context.logLines();
  return R;
}

inline Result preprocess(const std::string &Source,
                         const Options &O = Options()) {
  // The text goes on as a zero-terminated string without a length.
  return preprocessStrings({Source.c_str()}, O);
}

// Sets version and essl3 together, as neither field updates the other.
inline Options essl100(int Stage = Fragment) {
  Options O;
  O.version = 100;
  O.essl3 = false;
  O.stage = Stage;
  return O;
}

inline Options essl3(int Version = 300, int Stage = Fragment) {
  Options O;
  O.version = Version;
  O.essl3 = true;
  O.stage = Stage;
  return O;
}

// Scans a text straight from a string input, without the token feed.
struct ScannedToken {
  // The return value of scanToken(): a CPP_ code, or the character itself for a single-character
  // token.
  int code;
  std::string text;
  // The value of an integer constant; for punctuation, 1 when a blank stands directly before it.
  int32_t intValue;
  float floatValue;
  int line;
};

struct ScanResult {
  std::vector<ScannedToken> tokens;
  std::vector<std::string> log;
};

// Builds just enough of a context for scanToken(): a location word, the dialect flag and one
// string input. No directive or macro handling of the feed comes between, so blanks, string
// constants and error tokens stay visible.
inline ScanResult scanText(const char *Source, bool Essl3 = true,
                           bool ReportBlanks = false) {
  ScanResult R;
  TestParseContext PC(300, Fragment);
  TCppContext Ctx(&PC);
  TSourceLoc Location = 1;
  Ctx.lineLocation = &Location;
  Ctx.isEssl3 = Essl3;
  const char *Strings[] = {Source};
  Ctx.strings = Strings;
  Ctx.stringCount = 1;
  TCppStringInput Input(1, nullptr, Source, &Ctx);
  Input.reportBlanks = ReportBlanks;
  Ctx.currentInput = &Input;
  TCppToken Token;
  // The limit turns a scanner that never reports the end into a finite, wrong result instead of a
  // hang.
  for (int Guard = 0; Guard < 100000; ++Guard) {
    int Code = Ctx.scanToken(Token);
    if (Code == -1)
      break;
    R.tokens.push_back({Code, Token.text.str().str(), Token.intValue,
                        Token.floatValue, int(Location & 0xFFFF)});
  }
  // Input is destroyed before Ctx, being declared later, so the context must not keep a pointer to
  // it.
  Ctx.currentInput = nullptr;
  R.log = PC.logLines();
  return R;
}

// The text of the error line that a preprocessor error report writes.
inline std::string compileError(const std::string &Where,
                                const std::string &Message,
                                const std::string &Token = "") {
  // No newline at the end, since the result is compared with entries of logLines(), which have
  // lost theirs.
  return "ERROR: " + Where + ": '" + Token +
         "' :     GLSL compile error:  " + Message;
}
inline std::string shError(const std::string &Where,
                           const std::string &Message) {
  return "ERROR: " + Where + ": '' :     GLSL error: " + Message;
}

} // namespace pptest

#endif // TESTS_GL_PARSER_PREPROCESSOR_PREPROCESSORHARNESS_H
