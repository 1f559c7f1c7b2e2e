//===- CppDirectives.cpp - Directive dispatch, #line, #error, #pragma, ... ===//
//
// The dispatcher runs one directive after a '#' at the start of a line and
// consumes the rest of its line. This file also holds #line, #error,
// #pragma (with the pragmas the front end understands), #version and the
// syntax of #extension.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/Preprocessor/AtomTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"

#include "llvm/ADT/Twine.h"

#include <algorithm>
#include <string>

namespace {
// Runs one '#' directive from its name to the end of its line. The dispatcher picks a handler by
// the atom of the name, and each handler returns the last token it read, which tells the
// dispatcher whether the newline is still to come. The handlers share the current line number,
// which the input raises as soon as it reads a newline. A message about a directive whose newline
// is already read is therefore wrapped in a step back and a step forward of that number. Settings
// that outlive the directive go to the parse context, if there is one, and to the version fields
// here.
constexpr int kMaxLineExpansions = 1024;
constexpr size_t kMaxExtensionNameLength = 79;

// True for the tokens whose spelling is in Token.text. The scanner returns operators and
// punctuation by code alone with the text cleared, so callers must check this before they use the
// text.
bool hasOwnText(int Tok) {
  return Tok == CPP_IDENTIFIER || Tok == CPP_INT_CONST ||
         Tok == CPP_FLOAT_CONST || Tok == CPP_STRING_CONST ||
         Tok == CPP_TYPE_IDENTIFIER;
}

// The value of the leading decimal digits of Text, with an optional sign.
int leadingNumber(llvm::StringRef Text) {
  // Text with no digits gives 0, and reading stops at the first other character, so "3.5" gives 3.
  bool Negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    Negative = Text[0] == '-';
    Text = Text.drop_front();
  }
  int64_t Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9')
      break;
    Value = Value * 10 + (C - '0');
    // Clamping after each digit keeps Value small enough that the next multiplication by ten
    // cannot overflow 64 bits: "3000000000" ends as 2147483647.
    if (Value > 0x7FFFFFFF)
      Value = 0x7FFFFFFF;
  }
  return int(Negative ? -Value : Value);
}
} // namespace

// A '#' with nothing after it returns its newline at once. A line whose first token is not an
// identifier is skipped without a message here.
int TCppContext::dispatchDirective(TCppToken &Token, bool SawToken) {
  int Tok = scanToken(Token);
  int Result = Tok;
  if (Tok == CPP_IDENTIFIER) {
    switch (cppAtomFromText(Token.text)) {
    case CPP_ATOM_define:
      Result = handleDefine(Token);
      // Blanks must not be reported once the definition is read, or later scans would return ' '
      // tokens that most handlers do not expect. The input is tested first because reading past
      // the last string can leave no current input.
      if (currentInput)
        currentInput->reportBlanks = false;
      if (Result == 0)
        return 0;
      break;
    case CPP_ATOM_undef:
      Result = handleUndef(Token);
      if (Result == 0)
        return 0;
      break;
    case CPP_ATOM_if:
      elseAllowed = true;
      Result = handleIf(Token);
      break;
    case CPP_ATOM_ifdef:
      Result = handleIfdef(true, Token);
      break;
    case CPP_ATOM_ifndef:
      Result = handleIfdef(false, Token);
      break;
    case CPP_ATOM_elif:
      Result = dispatchElif(Token);
      break;
    case CPP_ATOM_else:
      Result = dispatchElse(Token);
      break;
    case CPP_ATOM_endif:
      Result = dispatchEndif(Token);
      break;
    case CPP_ATOM_line:
      Result = handleLine(Token);
      break;
    case CPP_ATOM_pragma:
      Result = handlePragma(Token);
      break;
    case CPP_ATOM_error:
      Result = handleError(Token);
      break;
    case CPP_ATOM_version:
      Result = handleVersion(Token);
      break;
    case CPP_ATOM_extension:
      if (SawToken) {
        CPPErrorToInfoLog(
            *this,
            "Extension directives must occur before any non-preprocessor "
            "tokens.",
            "");
        // Any token other than a newline, 0 or -1 makes the code below the switch drop the rest of
        // the line, so the rejected directive has no effect.
        Result = CPP_IDENTIFIER;
      } else {
        Result = handleExtension(Token);
      }
      break;
    default:
      CPPShInfoLogMsg(*this, (llvm::Twine(" ") + "Invalid Directive" + " " +
                              Token.text.str())
                                 .str());
      Result = CPP_IDENTIFIER;
      break;
    }
  }
  // The newline or the end of the input has been reached, so reading on to a newline here would
  // swallow the following source line.
  if (Result == '\n' || Result == 0 || Result == -1)
    return Result;
  return readToNewline(Token);
}

// Replaces a macro name at Tok and looks at the first token of the result again, so a macro that
// expands to another macro's name is followed too. A name that expandMacro does not expand is
// returned as it is. The round limit ends the loop for expansions that keep yielding names.
int TCppContext::expandLineOperands(int Tok, TCppToken &Token) {
  for (int Count = 0; Tok == CPP_IDENTIFIER && Count < kMaxLineExpansions;
       ++Count) {
    std::string Name = Token.text.str().str();
    if (expandMacro(Name, Token) != 1)
      break;
    Tok = scanToken(Token);
    if (Tok == ' ')
      Tok = scanToken(Token);
  }
  return Tok;
}

// Takes a line number and an optional string number, each of which may be an expression or come
// from macros. Neither number is stored until the operands given have been evaluated without
// error.
int TCppContext::handleLine(TCppToken &Token) {
  int Tok = expandLineOperands(scanToken(Token), Token);
  if (Tok == '\n') {
    // The newline has already moved the count on, so this puts the message on the directive's own
    // line; the increment after it restores the count.
    decLineNumber();
    CPPErrorToInfoLog(*this, "#line needs a line number", "");
    incLineNumber();
    return Tok;
  }
  int Line = 0, Error = 0;
  // Evaluation also reads the token after the expression, which decides below whether a string
  // number follows.
  Tok = evalExpression(Tok, 0, Line, Error, Token, false);
  if (Error)
    return Tok;
  if (Line < 0) {
    decLineNumber();
    CPPErrorToInfoLog(*this, "#line needs a valid line number", "");
    incLineNumber();
    return Tok;
  }
  if (Line == 0)
    Line = 1;
  if (Tok == ' ')
    Tok = scanToken(Token);
  Tok = expandLineOperands(Tok, Token);
  if (Tok == '\n' || Tok == -1) {
    // The newline is read already: the next line is Line + 1, kept within
    // the lines a position holds; it never changes the string number.
    setLineNumber(int(std::min<int64_t>(int64_t(Line) + 1, MaxSourceLine)));
    return Tok;
  }
  int String = 0;
  Tok = evalExpression(Tok, 0, String, Error, Token, false);
  if (Error)
    return Tok;
  setLineNumber(Line);
  setStringNumber(String);
  if (Tok == ' ')
    Tok = scanToken(Token);
  Tok = expandLineOperands(Tok, Token);
  if (Tok != '\n' && Tok != -1)
    CPPErrorToInfoLog(*this, "#line directive has too many tokens.", "");
  return Tok;
}

// Rebuilds the message from tokens with one space before each, so the source spacing is lost:
// "a+1" is logged as " a + 1". It returns a newline even at the end of the input, which keeps the
// dispatcher from reading further.
int TCppContext::handleError(TCppToken &Token) {
  std::string Message;
  int Tok = scanToken(Token);
  while (Tok != '\n' && Tok > 0) {
    Message += ' ';
    if (hasOwnText(Tok))
      Message += Token.text.str();
    else if (Tok < 256)
      Message += char(Tok);
    else
      Message += cppAtomText(Tok).str();
    Tok = scanToken(Token);
  }
  // Name the directive's own line when its newline has been read.
  bool StepBack = Tok == '\n';
  if (StepBack)
    decLineNumber();
  CPPShInfoLogMsg(*this, Message);
  if (StepBack)
    incLineNumber();
  return '\n';
}

int TCppContext::handlePragma(TCppToken &Token) {
  int Tok = scanToken(Token);
  if (Tok == '\n')
    return Tok;
  std::vector<std::string> Tokens;
  for (bool First = true; Tok != '\n'; First = false) {
    if (Tok <= 0) {
      CPPShInfoLogMsg(*this, "#pragma directive must end with a newline");
      return -1;
    }
    if (First && (Tok == CPP_FLOAT_CONST || Tok == CPP_INT_CONST)) {
      decLineNumber();
      CPPErrorToInfoLog(*this,
                        Tok == CPP_FLOAT_CONST ? "Bad pragma: float"
                                               : "Bad pragma: integer",
                        "");
      incLineNumber();
      return Tok;
    }
    if (Tok == CPP_IDENTIFIER || Tok == CPP_INT_CONST || Tok == CPP_FLOAT_CONST)
      Tokens.push_back(Token.text.str().str());
    else
      Tokens.push_back(std::string(1, char(Tok & 0xFF)));
    Tok = scanToken(Token);
  }
  // Apply the pragma on its own line: step back over the newline, then read
  // it again.
  if (auto *In = llvm::dyn_cast_if_present<TCppStringInput>(currentInput)) {
    // Putting the newline back also lowers the line count, so messages from applyPragma name the
    // right line. The scan after it reads the newline again and restores the count.
    In->ungetChar('\n');
    applyPragma(Tokens);
    return scanToken(Token);
  }
  applyPragma(Tokens);
  return '\n';
}

// Tokens holds the name and then each argument and parenthesis as its own entry, so "optimize(on)"
// has four entries. The counts are checked first, which makes the indexing after them valid.
void TCppContext::applyPragma(const std::vector<std::string> &Tokens) {
  if (Tokens.empty() || !parseContext)
    return;
  TParseContextBase &PC = *parseContext;
  const std::string &Name = Tokens[0];
  size_t N = Tokens.size();
  if (Name == "optimize") {
    if (N != 4)
      return CPPShInfoLogMsg(*this, "optimize pragma syntax is incorrect");
    if (Tokens[1] != "(")
      return CPPShInfoLogMsg(*this, "\"(\" expected after 'optimize' keyword");
    if (Tokens[2] == "on")
      PC.setPragmaOptimize(true);
    else if (Tokens[2] == "off")
      PC.setPragmaOptimize(false);
    else
      return CPPShInfoLogMsg(
          *this, "\"on\" or \"off\" expected after '(' for 'optimize' pragma");
    // The setting is already made at this point; a wrong last token is only reported and does not
    // undo it.
    if (Tokens[3] != ")")
      CPPShInfoLogMsg(*this, "\")\" expected to end 'optimize' pragma");
    return;
  }
  if (Name == "debug") {
    if (N != 4)
      return CPPShInfoLogMsg(*this, "debug pragma syntax is incorrect");
    if (Tokens[1] != "(")
      return CPPShInfoLogMsg(*this, "\"(\" expected after 'debug' keyword");
    if (Tokens[2] == "on")
      PC.setPragmaDebug(true);
    else if (Tokens[2] == "off")
      PC.setPragmaDebug(false);
    return;
  }
  if (Name == "STDGL") {
    if (N != 5)
      return CPPShInfoLogMsg(*this, "STDGL pragma syntax is incorrect");
    if (Tokens[1] != "invariant")
      return CPPShInfoLogMsg(*this,
                             "\"invariant\" expected after 'STDGL' keyword");
    if (Tokens[2] != "(")
      return CPPShInfoLogMsg(*this, "\"(\" expected after 'invariant' keyword");
    if (Tokens[3] != "all")
      return CPPShInfoLogMsg(*this,
                             "\"all\" expected after '(' for 'STDGL' pragma");
    if (PC.getShaderStage() == 1)
      return;
    PC.setInvariantAll(true);
    if (Tokens[4] != ")")
      CPPShInfoLogMsg(*this, "\")\" expected to end 'STDGL' pragma");
    return;
  }
  if (Name == "GL_AMD_flat_varying") {
    if (N != 1)
      return CPPShInfoLogMsg(*this,
                             "GL_AMD_flat_varying pragma syntax is incorrect");
    PC.setFlatVaryingAllowed(true);
    return;
  }
  if (N == 4 && Tokens[1] == "(" && Tokens[3] == ")")
    PC.setPragmaTableEntry(Name, Tokens[2]);
  else if (N >= 2)
    PC.setPragmaTableEntry(Name, Tokens[1]);
}

int TCppContext::handleVersion(TCppToken &Token) {
  // Taken before the scan, because reading can move the context on to another input, while atStart
  // has to be that of the input holding the directive.
  TCppInput *Directive = currentInput;
  int Tok = scanToken(Token);
  if (!Directive || Directive->atStart == 0)
    CPPShInfoLogMsg(*this,
                    "#version must occur before any other statement in the "
                    "program");
  if (Tok != CPP_INT_CONST) {
    if (Tok == '\n') {
      decLineNumber();
      CPPErrorToInfoLog(*this, "#version needs a version number", "");
      incLineNumber();
      return Tok;
    }
    CPPErrorToInfoLog(*this, "#version must be followed by a number", "");
  }
  // After a token that is not an integer, the error is logged but handling goes on, with the
  // leading digits of its text or with 0.
  int Number = hasOwnText(Tok) ? leadingNumber(Token.text) : 0;
  version = Number;
  if (Number == 300 || Number == 310 || Number == 320) {
    Tok = scanToken(Token);
    bool Profile =
        Tok == CPP_IDENTIFIER && (Token.text == CPP_ATOM_es_string.text ||
                                  Token.text == CPP_ATOM_plus_string.text);
    if (!Profile)
      CPPErrorToInfoLog(*this, "#version 300 must be followed by es identifier",
                        "");
  }
  if (Number >= 320) {
    versionExtensions = kEssl320CoreExtensions;
    if (parseContext) {
      int Stage = parseContext->getShaderStage();
      // The range check avoids an undefined shift. A stage outside 0 to 63 gives an empty mask, so
      // no row below is enabled.
      uint64_t StageBit = Stage >= 0 && Stage < 64 ? uint64_t(1) << Stage : 0;
      for (unsigned Row = 0; Row < kExtensionCount; ++Row)
        if ((versionExtensions & extensionTable[Row].bit) &&
            (extensionTable[Row].stageMask & StageBit))
          parseContext->setExtensionBehavior(Row, EBhEnable);
      // Adds the core set to what is already enabled. Unlike the rows above, this is not filtered
      // by stage.
      parseContext->setEnabledExtensions(parseContext->getEnabledExtensions() |
                                         versionExtensions);
    }
  } else {
    versionExtensions = 0;
  }
  Tok = scanToken(Token);
  if (Tok != '\n' && Tok != -1)
    CPPErrorToInfoLog(*this, "#version is followed by spurious tokens", "");
  return Tok;
}

// Parses name, ':' and behavior. Each early return after a missing part leaves the extension's
// behavior unchanged.
int TCppContext::handleExtension(TCppToken &Token) {
  int Tok = scanToken(Token);
  if (Tok != CPP_IDENTIFIER) {
    if (Tok == '\n') {
      decLineNumber();
      CPPShInfoLogMsg(*this, "extension name not specified");
      incLineNumber();
      return Tok;
    }
    CPPErrorToInfoLog(
        *this, "#extension must be followed by an extension identifier", "");
  }
  // Copied because the next scan reuses Token for the ':' and the behavior.
  std::string Name = Token.text.str().str();
  // A name of 79 characters passes; one of 80 ends the directive here.
  if (Name.size() > kMaxExtensionNameLength) {
    CPPErrorToInfoLog(*this, "extension name is truncated", "");
    return Tok;
  }
  Tok = scanToken(Token);
  if (Tok != ':') {
    CPPShInfoLogMsg(*this, "':' missing after extension name");
    return Tok;
  }
  Tok = scanToken(Token);
  if (Tok != CPP_IDENTIFIER) {
    CPPShInfoLogMsg(*this, "behavior for extension not specified");
    return Tok;
  }
  std::string Behavior = Token.text.str().str();
  // The behavior is applied before the end of the line is checked, so extra tokens are reported
  // but do not cancel it.
  updateExtensionBehavior(Name.c_str(), Behavior.c_str());
  Tok = scanToken(Token);
  if (Tok != '\n' && Tok != -1)
    CPPErrorToInfoLog(*this, "#extension is followed by spurious tokens.", "");
  return Tok;
}
