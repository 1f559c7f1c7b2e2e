//===- GrammarDriver.cpp - Preprocessor entry, shader strings, token feed -===//
//
// Set-up and tear-down of the preprocessor for one compile, the run over one
// array of shader strings, and the token feed through which the generated
// scanners pull preprocessed text. The feed is pull-driven: each call reads
// just enough input to hand on one token, running directives and expanding
// macros as they come.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/GrammarDriver.h"

#include "gl_parser/Preprocessor/AtomTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"

#include "llvm/ADT/SmallString.h"

#include <cerrno>
#include <cstring>
#include <string>

TGrammarDriver::~TGrammarDriver() { delete cppContext; }

int TGrammarDriver::initPreprocessor(TParseContextBase &ParseContext,
                                     bool DefineFragmentPrecisionHigh) {
  delete cppContext;
  cppContext = new TCppContext(&ParseContext);
  setupScanner(*cppContext);
  cppContext->defineBuiltinMacros(DefineFragmentPrecisionHigh);
  ParseContext.preprocessor = cppContext;
  ParseContext.grammarDriver = this;
  errno = 0;
  return 1;
}

int TGrammarDriver::startPreprocessing() {
  if (cppContext)
    cppContext->initScanner();
  return 0;
}

int TGrammarDriver::finishPreprocessor() {
  if (cppContext) {
    cppContext->discardInputs();
    cppContext->finishScanner();
    delete cppContext;
    cppContext = nullptr;
  }
  return 0;
}

int TGrammarDriver::parseStrings(const char *const *Strings, int Count,
                                 TParseContextBase *ParseContext,
                                 int GlPrefixFlag) {
  TCppContext *Ctx = cppContext;
  if (!Ctx)
    return 1;
  const char *First = Count > 0 && Strings ? Strings[0] : nullptr;
  TCppStringInput Input(1, nullptr, First, Ctx);
  Ctx->parseContext = ParseContext;
  TCppInput *Saved = Ctx->currentInput;
  Ctx->currentInput = &Input;
  Ctx->reserveGlPrefix = GlPrefixFlag;
  // Input lives on this frame: the preprocessor must not keep it, also when
  // a fatal error unwinds through the parse.
  struct Restore {
    TCppContext *Ctx;
    TCppInput *Saved;
    ~Restore() {
      Ctx->discardInputs();
      Ctx->releaseStringInputs();
      Ctx->currentInput = Saved;
      Ctx->strings = nullptr;
      Ctx->stringCount = 0;
      Ctx->currentString = 0;
    }
  } Restorer{Ctx, Saved};

  if (Count <= 0 || !First)
    return 1;
  for (int I = 1; I < Count; ++I) {
    if (!Strings[I]) {
      if (ParseContext) {
        ParseContext->error(0, "Null shader source string", "", "%s", "");
        ParseContext->markError();
      }
      return 1;
    }
  }
  if (First[0] == '\0')
    return 0;
  for (int I = 0; I < Count; ++I)
    Ctx->sourceBytes += std::strlen(Strings[I]);

  if (Ctx->restartScanner)
    Ctx->restartScanner(nullptr, Ctx->scannerState);
  if (ParseContext)
    ParseContext->setReachedEndOfInput(false);
  Ctx->currentString = 0;
  Ctx->stringCount = Count;
  Ctx->strings = Strings;
  if (Ctx->lineLocation)
    *Ctx->lineLocation = 1;
  return ParseContext ? parse(*ParseContext) : 1;
}

int TGrammarDriver::readInput(char *Buffer, int Room) {
  TCppContext *Ctx = cppContext;
  if (!Ctx)
    return 0;
  TCppToken Token;
  // The token's text: Token's own, an operator's spelling or Single.
  llvm::StringRef Text;
  char Single;
  for (;;) {
    // Without an input the end has been read; open groups are still
    // reported, also after a last line without a newline.
    if (!Ctx->currentInput) {
      Ctx->checkEndOfInput(-1);
      return 0;
    }
    int Tok = Ctx->currentInput->scan(Token);
    if (Ctx->expansionBudgetSpent)
      return 0;
    if (Ctx->checkEndOfInput(Tok) || Tok < 1)
      return 0;
    if (Tok == ' ')
      continue;
    if (Tok == '#') {
      if (Ctx->previousToken != '\n' && Ctx->previousToken != 0) {
        CPPErrorToInfoLog(*Ctx,
                          "preprocessor command must not be preceded by any "
                          "other statement in that line",
                          "");
        return 0;
      }
      bool SawToken = !allowLateExtension && Ctx->currentInput->sawToken;
      int Result = Ctx->dispatchDirective(Token, SawToken);
      if (Ctx->checkEndOfInput(Result))
        return 0;
      if (!Ctx->currentInput) {
        Ctx->checkEndOfInput(-1);
        return 0;
      }
      Ctx->currentInput->atStart = 0;
      continue;
    }
    Ctx->previousToken = Tok;
    if (Tok == '\n')
      continue;
    // The last token of the last string leaves no input behind.
    if (TCppInput *In = Ctx->currentInput) {
      In->atStart = 0;
      if (Ctx->atTopLevel())
        In->sawToken = 1;
    }

    if (Tok == CPP_FLOAT_CONST || Tok == CPP_INT_CONST) {
      Text = Token.text;
    } else if (Tok == CPP_IDENTIFIER) {
      Text = Token.text;
      if (Ctx->expandMacro(Text, Token) == 1)
        continue;
      if (Ctx->expansionBudgetSpent)
        return 0;
    } else if (Tok == CPP_STRING_CONST) {
      // The grammar has no string literals; the token is dropped.
      CPPErrorToInfoLog(*Ctx, "string literals are not supported", "");
      continue;
    } else if (Tok > 255) {
      Text = cppAtomText(Tok);
    } else {
      Single = char(Tok);
      Text = llvm::StringRef(&Single, 1);
    }
    if (Text.empty())
      continue;
    break;
  }

  int Length = int(Text.size());
  Ctx->tokenDelivered = 1;
  if (Length >= Room) {
    // The scanner cannot take it; make sure the compile fails with a reason.
    CPPErrorToInfoLog(*Ctx, "Token is too long", "");
    return Room;
  }
  std::memcpy(Buffer, Text.data(), Length);
  Buffer[Length] = '\0';
  return Length;
}
