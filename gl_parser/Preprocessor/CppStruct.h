//===- CppStruct.h - The preprocessor state of one compile ------*- C++ -*-===//
//
// TCppContext holds everything the preprocessor keeps for one compile: the
// conditional bookkeeping, the macro table, the input-source stack, the shader
// strings being read, the version and extension state it owns, and the links
// to the parse context and to the active scanner's location word. It lives
// from TGrammarDriver::initPreprocessor to TGrammarDriver::finishPreprocessor,
// across the version preamble and the shader's strings. Nothing here is global:
// compiles on different threads each have their own.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_CPPSTRUCT_H
#define GL_PARSER_PREPROCESSOR_CPPSTRUCT_H

#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/Preprocessor/CppInput.h"
#include "gl_parser/Preprocessor/MacroTable.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TParseContextBase;
class TCppStringInput;
class TCppTokenStream;

// The active scanner's restart routine, called with a null file and the
// scanner's own state before each parse.
using TRestartScanner = void (*)(FILE *Input, void *Scanner);

class TCppContext {
public:
  static constexpr int kMaxIfDepth = 64;
  // Bounds on the recursion that shader text can cause (nested parentheses
  // in #if, nested macro arguments, expansions inside expansions), so that
  // hostile input gets a message instead of exhausting the stack.
  static constexpr int kMaxNesting = 256;
  // Tokens that macro replays may produce in one compile: this many per
  // byte of shader text, and never fewer than the floor. Past it no macro
  // expands any more and the compile ends with a message, so that a few
  // lines of macros cannot expand into gigabytes.
  static constexpr uint64_t kExpansionTokensPerByte = 32;
  static constexpr uint64_t kMinExpansionTokens = 1u << 18;

  explicit TCppContext(TParseContextBase *ParseContext);
  ~TCppContext();
  TCppContext(const TCppContext &) = delete;
  TCppContext &operator=(const TCppContext &) = delete;

  // Input stack.
  void initScanner();
  void finishScanner();
  // Scans from currentInput; -1 when there is none.
  int scanToken(TCppToken &Token);
  // Reads and drops tokens up to a newline or the end of input; returns it.
  int readToNewline(TCppToken &Token);
  // Pops and releases every source above the string inputs.
  void discardInputs();
  TCppStringInput *makeStringInput(const char *Text, int AtStart);
  void releaseStringInputs();

  // Location word (the source position, SourceLoc.h).
  TSourceLoc getLineNumber() const { return lineLocation ? *lineLocation : 0; }
  void incLineNumber();
  void decLineNumber();
  void setLineNumber(int Line);
  void setStringNumber(int Number);

  // Macros.
  int defineBuiltinMacros(bool DefineFragmentPrecisionHigh);
  int handleDefine(TCppToken &Token);
  int handleUndef(TCppToken &Token);
  TCppMacroSymbol *lookupMacro(llvm::StringRef Name) const;
  bool isDefinedMacro(llvm::StringRef Name) const;

  // Expansion. Name may be Token's own text: it is read before Token is
  // written.
  int expandMacro(llvm::StringRef Name, TCppToken &Token);
  TCppTokenStream *prescanMacroArgument(TCppTokenStream *Arg, TCppToken &Token);
  int pushTokenStreamInput(TCppTokenStream *Stream);

  // Conditionals.
  int handleIf(TCppToken &Token);
  int handleIfdef(bool IsIfdef, TCppToken &Token);
  int skipConditionalGroup(bool MatchElse, TCppToken &Token);
  int evalExpression(int Tok, int MinPrecedence, int &Value, int &Error,
                     TCppToken &Token, bool Quiet);
  bool atTopLevel() const { return ifDepth == 0; }

  // Directives.
  int dispatchDirective(TCppToken &Token, bool SawToken);
  int handleLine(TCppToken &Token);
  int handleError(TCppToken &Token);
  int handlePragma(TCppToken &Token);
  int handleVersion(TCppToken &Token);
  int handleExtension(TCppToken &Token);
  void applyPragma(const std::vector<std::string> &Tokens);

  // Extensions.
  void updateExtensionBehavior(const char *Name, const char *Behavior);
  int parseExtensionBehavior(const char *Behavior);

  bool checkEndOfInput(int Token);

  // #if bookkeeping.
  bool elseAllowed = false;
  int ifDepth = 0;
  int elseSeen[kMaxIfDepth + 1] = {};
  int elseTracker = 0;
  // Levels counted in ifDepth that have no elseSeen slot (past the limit).
  int elseOverflow = 0;
  // The elseSeen slot shared by the levels past the limit.
  int overflowElseSeen = 0;

  TCppInput *bottomInput = nullptr;
  int reserveGlPrefix = 0;
  bool isEssl3 = false;
  int version = 0;
  uint32_t versionMask = 0;
  uint64_t versionExtensions = 0;
  TCppScope macros;
  TParseContextBase *parseContext;
  TSourceLoc *lineLocation = nullptr;
  TRestartScanner restartScanner = nullptr;
  void *scannerState = nullptr;
  TCppInput *currentInput = nullptr;
  int previousToken = '\n';
  int currentString = 0;
  int stringCount = 0;
  const char *const *strings = nullptr;
  int tokenDelivered = 0;

  // Bytes of shader text handed to the preprocessor so far, and the tokens
  // macro replays have produced (see kExpansionTokensPerByte).
  uint64_t sourceBytes = 0;
  uint64_t expansionTokens = 0;
  bool expansionBudgetSpent = false;
  // Counts one replayed token; true while the budget holds.
  bool chargeExpansion() {
    ++expansionTokens;
    return !expansionBudgetSpent;
  }
  // Reports once when the budget is spent; true from then on.
  bool checkExpansionBudget(llvm::StringRef MacroName);

  // Current recursion depths (see kMaxNesting).
  int evalNesting = 0;
  int argumentNesting = 0;
  int expansionNesting = 0;

private:
  int openElseLevel(bool ReportOverflow);
  void closeElseLevel();
  int &elseSlot();
  int dispatchElif(TCppToken &Token);
  int dispatchElse(TCppToken &Token);
  int dispatchEndif(TCppToken &Token);
  int readSkippingBlank(TCppToken &Token);
  int evalPrimary(int Tok, int MinPrecedence, int &Value, int &Error,
                  TCppToken &Token, bool Quiet);
  int evalDefined(int &Value, int &Error, TCppToken &Token);
  int expandLineOperands(int Tok, TCppToken &Token);
  void warn(llvm::StringRef Message);

  // String inputs made for the second and later strings of a parse.
  std::vector<std::unique_ptr<TCppStringInput>> ownedStringInputs;
};

// The two error reports: a log line, an error line through the parse context
// and the error flag. Neither changes any preprocessor state.
void CPPErrorToInfoLog(TCppContext &Context, llvm::StringRef Message,
                       llvm::StringRef TokenText);
void CPPShInfoLogMsg(TCppContext &Context, llvm::StringRef Message);

#endif // GL_PARSER_PREPROCESSOR_CPPSTRUCT_H
