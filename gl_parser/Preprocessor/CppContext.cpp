//===- CppContext.cpp - Preprocessor state, input stack and error reports -===//
//
// Construction of the per-compile preprocessor state, the input-source stack,
// the location word and the two error reports every directive and macro
// routine uses.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/CppStruct.h"

#include "gl_core/OsUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"
#include "gl_parser/Preprocessor/TokenStream.h"
#include "llvm/VGPU/ClientMessages.h"

#include <algorithm>
#include <cstdio>

namespace {
// Gives each known version a bit of its own, so a set of versions fits in one word and is tested
// with a single '&'. Version 310 gives 4; an unknown version gives 0, which matches no set.
uint32_t versionMaskOf(int Version) {
  switch (Version) {
  case 100:
    return 1;
  case 300:
    return 2;
  case 310:
    return 4;
  case 320:
    return 8;
  default:
    return 0;
  }
}

// The log line that precedes each error report.
void logPreprocessorError(int SourceLine, const char *Function,
                          TSourceLoc Location, llvm::StringRef Message) {
  // A StringRef need not end in a NUL, which the %s below relies on, hence the copy.
  std::string Text = Message.str();
  vglc::osLogMessage(1, FrontEndLogTag, 0, SourceLine, Function,
                     "GLSL line %d: Error: %s ", static_cast<int>(packSourceLoc16(Location)),
                     Text.c_str());
}
} // namespace

// ParseContext may be null; version and versionMask are then 0, and the reports below skip the
// info log.
TCppContext::TCppContext(TParseContextBase *ParseContext)
    : parseContext(ParseContext) {
  version = ParseContext ? ParseContext->getShaderVersion() : 0;
  versionMask = versionMaskOf(version);
}

// The order matters: discardInputs compares against bottomInput, which finishScanner deletes.
TCppContext::~TCppContext() {
  discardInputs();
  finishScanner();
}

// The bottom input is created once and reused by later calls until finishScanner. Setting
// previousToken to '\n' makes the scan begin as if a line had just ended.
void TCppContext::initScanner() {
  if (!bottomInput)
    bottomInput = new TCppStringInput(1, nullptr, nullptr, nullptr);
  currentInput = bottomInput;
  previousToken = '\n';
}

void TCppContext::finishScanner() {
  if (currentInput == bottomInput)
    currentInput = nullptr;
  delete bottomInput;
  bottomInput = nullptr;
}

int TCppContext::scanToken(TCppToken &Token) {
  if (!currentInput)
    return -1;
  return currentInput->scan(Token);
}

// Consumes the newline too. A caller that has already read '\n' must not call this, or the
// following line is lost; hence their tests of Tok. Returns '\n', or 0 or less if the input ends
// first.
int TCppContext::readToNewline(TCppToken &Token) {
  int Tok;
  do {
    // The tokens are dropped: runs that scan reads without a report are
    // stepped over as characters.
    if (auto *In = llvm::dyn_cast_if_present<TCppStringInput>(currentInput)) {
      In->skipQuietTokens();
      if (In->takeNewline(Token))
        return '\n';
    }
    Tok = scanToken(Token);
  } while (Tok != '\n' && Tok > 0);
  return Tok;
}

void TCppContext::discardInputs() {
  // Macro sources left behind by a parse that stopped early; the string
  // inputs belong to parseStrings and to ownedStringInputs.
  while (currentInput && currentInput != bottomInput &&
         !llvm::isa<TCppStringInput>(currentInput)) {
    TCppInput *Top = currentInput;
    // previous is read before discard(), after which Top must not be used.
    currentInput = Top->previous;
    Top->discard();
  }
}

// The result is owned by ownedStringInputs and stays valid until releaseStringInputs. It is not
// put on the input stack here; currentInput is unchanged.
TCppStringInput *TCppContext::makeStringInput(const char *Text, int AtStart) {
  ownedStringInputs.push_back(
      std::make_unique<TCppStringInput>(AtStart, nullptr, Text, this));
  return ownedStringInputs.back().get();
}

// Clears currentInput if it points at an input about to be freed, so a later scanToken returns -1
// instead of reading freed memory.
void TCppContext::releaseStringInputs() {
  for (auto &Input : ownedStringInputs)
    if (currentInput == Input.get())
      currentInput = nullptr;
  ownedStringInputs.clear();
}

void TCppContext::incLineNumber() {
  // Past the last line a position holds, the line stays there rather than
  // carry into the string number.
  if (lineLocation && sourceLocLine(*lineLocation) < MaxSourceLine)
    ++*lineLocation;
}

void TCppContext::decLineNumber() {
  if (lineLocation && sourceLocLine(*lineLocation) > 0)
    --*lineLocation;
}

// Keeps the string number. A negative line becomes 0; cast directly, -1 would turn into
// 4294967295.
void TCppContext::setLineNumber(int Line) {
  if (lineLocation)
    *lineLocation = makeSourceLoc(sourceLocString(*lineLocation),
                                  uint32_t(std::max(Line, 0)));
}

void TCppContext::setStringNumber(int Number) {
  if (lineLocation)
    *lineLocation = makeSourceLoc(Number, sourceLocLine(*lineLocation));
}

// Only -1 counts as the end, not 0. Several open conditionals still give a single report.
bool TCppContext::checkEndOfInput(int Token) {
  if (Token != -1)
    return false;
  if (ifDepth >= 1)
    CPPErrorToInfoLog(*this, "#endif missing.", "");
  return true;
}

// Unlike the error reports, this writes its line straight to the info sink and does not call
// markError, so a warning alone does not mark the compile as failed.
void TCppContext::warn(llvm::StringRef Message) {
  if (!parseContext)
    return;
  TSourceLoc Loc = getLineNumber();
  char Where[64];
  formatSourceLoc(Loc, Where, sizeof(Where));
  TInfoSink &Sink = parseContext->getInfoSink();
  std::string Line = "WARNING: ";
  Line += Where;
  Line += ": ";
  vgpu::appendEscapedMessageBytes(Line, Message);
  Line += "\n";
  Sink.appendString(Line);
}

// The log line is written even without a parse context; the info log entry and the error mark need
// one. Message is passed as the argument of "%s", so a percent sign in it is not read as a format.
void CPPErrorToInfoLog(TCppContext &Context, llvm::StringRef Message,
                       llvm::StringRef TokenText) {
  TSourceLoc Loc = Context.getLineNumber();
  logPreprocessorError(770, "CPPErrorToInfoLog", Loc, Message);
  if (TParseContextBase *PC = Context.parseContext) {
    std::string Text = Message.str();
    PC->error(Loc, "    GLSL compile error: ", TokenText, "%s", Text.c_str());
    PC->markError();
  }
}

// Takes the same path as CPPErrorToInfoLog, including markError, but has no token text to show and
// uses a different prefix.
void CPPShInfoLogMsg(TCppContext &Context, llvm::StringRef Message) {
  TSourceLoc Loc = Context.getLineNumber();
  logPreprocessorError(759, "CPPShInfoLogMsg", Loc, Message);
  if (TParseContextBase *PC = Context.parseContext) {
    std::string Text = Message.str();
    PC->error(Loc, "    GLSL error:", "", "%s", Text.c_str());
    PC->markError();
  }
}
