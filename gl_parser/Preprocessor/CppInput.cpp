//===- CppInput.cpp - Character reading and the preprocessor scanner ------===//
//
// The string input reads the shader's strings as one character stream,
// counting lines (a run of carriage returns with an optional line feed is one
// newline), and scans it into preprocessor tokens: operators, numbers with
// their overflow checks, identifiers, quoted strings, comments and blanks.
// Every character is read through the context's current input, because
// reading can move on to the next shader string in the middle of a token.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/CppInput.h"

#include "gl_parser/Preprocessor/AtomTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/TokenStream.h"

#include <cctype>
#include <cmath>

namespace {
constexpr int kMaxCarriageReturnRun = 1024;
constexpr int kMaxCommentStars = 1024;

// The string input that the scanner reads characters from: the context's
// current input when it is one.
TCppStringInput *current(TCppContext *Context) {
  return llvm::dyn_cast_if_present<TCppStringInput>(Context->currentInput);
}

int get(TCppContext *Context) {
  TCppStringInput *In = current(Context);
  return In ? In->getChar() : -1;
}

// Reads the block of plain characters that Accept takes from the current
// input (see TCppStringInput::takeWhile).
template <class Pred>
llvm::StringRef takeBlock(TCppContext *Context, Pred Accept) {
  TCppStringInput *In = current(Context);
  return In ? In->takeWhile(Accept) : llvm::StringRef();
}

// The next character of the current input when reading it would have no
// effect that unget does not undo (see TCppStringInput::peekPlainChar).
int peekPlain(TCppContext *Context) {
  TCppStringInput *In = current(Context);
  return In ? In->peekPlainChar() : -1;
}

void unget(TCppContext *Context, int C) {
  if (TCppStringInput *In = current(Context))
    In->ungetChar(C);
}

// Letters, digits and '_' by byte, for the identifier loops.
struct IdentCharTable {
  bool Is[256] = {};
  constexpr IdentCharTable() {
    for (int C = 0; C < 256; ++C)
      Is[C] = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
              (C >= '0' && C <= '9') || C == '_';
  }
};
constexpr IdentCharTable IdentChars;

bool isIdentChar(int C) { return C >= 0 && C < 256 && IdentChars.Is[C]; }

// The first characters of scan's operator tokens, which look one or two
// characters ahead, and the characters it hands on alone without looking.
constexpr bool isOperatorChar(unsigned char C) {
  switch (C) {
  case '!': case '%': case '&': case '*': case '+': case '-': case ':':
  case '<': case '=': case '>': case '^': case '|':
    return true;
  default:
    return false;
  }
}
constexpr bool isBracketChar(unsigned char C) {
  switch (C) {
  case '(': case ')': case '[': case ']': case '{': case '}': case ',':
  case ';': case '?': case '~':
    return true;
  default:
    return false;
  }
}

bool isHexDigit(int C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') ||
         (C >= 'A' && C <= 'F');
}

bool isDecimalDigit(int C) { return C >= '0' && C <= '9'; }
bool isBlank(int C) { return C == ' '; }

int hexValue(int C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  return C - 'A' + 10;
}
} // namespace

int TCppStringInput::getSpecialChar() {
  for (;;) {
    if (!context)
      return -1;
    if (!cursor)
      return -1;
    unsigned char C = pendingEnd ? 0 : static_cast<unsigned char>(*cursor);
    if (C == '\r') {
      int Run = 0;
      while (static_cast<unsigned char>(cursor[Run]) == '\r')
        ++Run;
      if (Run >= kMaxCarriageReturnRun) {
        // The end of the input: nothing after the run is read.
        CPPErrorToInfoLog(*context, "Token is too long", "");
        context->currentString = 0;
        context->currentInput = previous;
        return -1;
      }
      cursor += Run;
      if (*cursor == '\n')
        ++cursor;
      context->incLineNumber();
      return '\n';
    }
    if (C == 0) {
      pendingEnd = false;
      TCppContext *Ctx = context;
      ++Ctx->currentString;
      if (Ctx->currentString < Ctx->stringCount) {
        Ctx->setStringNumber(Ctx->currentString);
        Ctx->setLineNumber(1);
        const char *Next = Ctx->strings[Ctx->currentString];
        TCppStringInput *In = Ctx->makeStringInput(Next ? Next : "", 0);
        Ctx->currentInput = In;
        return In->getChar();
      }
      Ctx->currentString = 0;
      Ctx->currentInput = previous;
      return -1;
    }
    if (C == '\\' && context->isEssl3 &&
        (cursor[1] == '\n' || cursor[1] == '\r')) {
      // A line continuation joins the two lines before anything else sees
      // them; the line count still moves on.
      cursor += 2;
      if (cursor[-1] == '\r' && *cursor == '\n')
        ++cursor;
      context->incLineNumber();
      continue;
    }
    ++cursor;
    if (C == '\n')
      context->incLineNumber();
    return C;
  }
}

void TCppStringInput::ungetChar(int C) {
  if (!context)
    return;
  if (!cursor) {
    CPPErrorToInfoLog(*context, "Premature end of line", "");
    return;
  }
  if (!pendingEnd && cursor > begin &&
      (static_cast<unsigned char>(cursor[-1]) == C ||
       (C == '\n' && cursor[-1] == '\r'))) {
    --cursor;
  } else {
    // The end of the string (or a character of another string): meet the end
    // again on the next read.
    pendingEnd = true;
    --context->currentString;
  }
  if (C == '\n')
    context->decLineNumber();
}

namespace {
// What skipQuietTokens steps over: an identifier, a number or a '.' from
// its first character, a run of operator characters, or one blank or
// bracket character. Halts: the characters it has to look at, those of
// the Stop and NumberStart kinds.
struct QuietCharTable {
  enum : uint8_t { Stop, IdentifierStart, NumberStart, Operator, Single };
  uint8_t Kind[256] = {};
  bool Halts[256] = {};
  constexpr QuietCharTable() {
    for (int C = 0; C < 256; ++C) {
      if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_')
        Kind[C] = IdentifierStart;
      else if ((C >= '0' && C <= '9') || C == '.')
        Kind[C] = NumberStart;
      else if (isOperatorChar(uint8_t(C)))
        Kind[C] = Operator;
      else if (C == ' ' || C == '\t' || isBracketChar(uint8_t(C)))
        Kind[C] = Single;
      Halts[C] = Kind[C] == Stop || Kind[C] == NumberStart;
    }
  }
};
constexpr QuietCharTable QuietChars;

// The fraction from the '.' at P on: its digits and an 'f' or 'F'; null
// with an exponent, which scan may report on.
const char *quietFractionEnd(const char *P) {
  ++P;
  while (isDecimalDigit(static_cast<unsigned char>(*P)))
    ++P;
  if (*P == 'e' || *P == 'E')
    return nullptr;
  if (*P == 'f' || *P == 'F')
    ++P;
  return P;
}

// The end of the number or '.' token that starts at P as scan reads it,
// when scan reports nothing on it: no exponent, at most nine integer
// digits (so no overflow), one to eight hexadecimal digits, no "..".
// Null otherwise.
const char *quietNumberEnd(const char *P) {
  if (*P == '.') {
    if (P[1] == '.')
      return nullptr;
    if (!isDecimalDigit(static_cast<unsigned char>(P[1])))
      return P + 1;
    return quietFractionEnd(P);
  }
  if (P[0] == '0' && (P[1] == 'x' || P[1] == 'X')) {
    const char *Q = P + 2;
    while (isHexDigit(static_cast<unsigned char>(*Q)))
      ++Q;
    if (Q == P + 2 || Q - (P + 2) > 8)
      return nullptr;
    if (*Q == 'u' || *Q == 'U')
      ++Q;
    return Q;
  }
  bool Octal = P[0] == '0' && P[1] >= '0' && P[1] <= '7';
  const char *Q = P;
  if (Octal)
    while (*Q >= '0' && *Q <= '7')
      ++Q;
  else
    while (isDecimalDigit(static_cast<unsigned char>(*Q)))
      ++Q;
  if (Q - P > 9 || *Q == 'e' || *Q == 'E')
    return nullptr;
  if (*Q == '.')
    return quietFractionEnd(Q);
  if (!Octal && (*Q == 'f' || *Q == 'F'))
    return Q + 1;
  if (*Q == 'u' || *Q == 'U')
    ++Q;
  return Q;
}
} // namespace

void TCppStringInput::skipQuietTokens() {
  if (!context || !cursor || pendingEnd)
    return;
  const char *P = cursor;
  // The end of the last number or '.' token stepped over (a token
  // boundary), and where that token began.
  const char *Resume = cursor;
  const char *NumberStart = nullptr;
  for (;;) {
    while (!QuietChars.Halts[static_cast<unsigned char>(*P)])
      ++P;
    unsigned char C = static_cast<unsigned char>(*P);
    if (QuietChars.Kind[C] != QuietCharTable::NumberStart)
      break;
    // A digit after a letter, '_' or digit of this stretch is in a name.
    if (C != '.' && P != Resume &&
        IdentChars.Is[static_cast<unsigned char>(P[-1])]) {
      ++P;
      continue;
    }
    const char *End = quietNumberEnd(P);
    if (!End)
      break;
    NumberStart = P;
    P = Resume = End;
  }
  const char *Stop = P;
  while (P > cursor && (P[-1] == ' ' || P[-1] == '\t'))
    --P;
  // A token right before the stop whose scan would look at the stopping
  // character is left to scan: a number, a name or a run of operator
  // characters.
  if (P == Stop) {
    if (P == Resume) {
      if (NumberStart)
        P = NumberStart;
    } else if (IdentChars.Is[static_cast<unsigned char>(P[-1])]) {
      while (P > Resume && IdentChars.Is[static_cast<unsigned char>(P[-1])])
        --P;
    } else if (isOperatorChar(static_cast<unsigned char>(P[-1]))) {
      while (P > Resume && isOperatorChar(static_cast<unsigned char>(P[-1])))
        --P;
    }
  }
  cursor = P;
}

bool TCppStringInput::takeNewline(TCppToken &Token) {
  if (!context || !cursor || pendingEnd)
    return false;
  const char *P = cursor;
  while (*P == ' ' || *P == '\t')
    ++P;
  if (*P != '\n' || (P != cursor && reportBlanks))
    return false;
  Token.text.clear();
  Token.intValue = P != cursor ? 1 : 0;
  cursor = P + 1;
  context->incLineNumber();
  return true;
}

int TCppStringInput::scanFloat(int C, TCppToken &Token) {
  TCppContext *Ctx = context;
  int Ch = C;
  if (Ch == '.') {
    Token.text.push_back('.');
    Ch = get(Ctx);
    while (Ch >= '0' && Ch <= '9') {
      Token.text.push_back(char(Ch));
      Token.text.append(takeBlock(Ctx, isDecimalDigit));
      Ch = get(Ctx);
    }
  }
  if (Ch == 'e' || Ch == 'E') {
    Token.text.push_back(char(Ch));
    Ch = get(Ctx);
    if (Ch == '+' || Ch == '-') {
      Token.text.push_back(char(Ch));
      Ch = get(Ctx);
    }
    if (!(Ch >= '0' && Ch <= '9')) {
      CPPErrorToInfoLog(*Ctx, "Invalid Floating point exponent", "");
    } else {
      while (Ch >= '0' && Ch <= '9') {
        Token.text.push_back(char(Ch));
        Ch = get(Ctx);
      }
    }
  }
  if (Ch == 'f' || Ch == 'F')
    Ch = get(Ctx);
  float Value = cppFloatValueOfText(Token.text);
  if (std::isinf(Value))
    CPPErrorToInfoLog(*Ctx, "Floating point constant overflow", "");
  Token.floatValue = Value;
  unget(Ctx, Ch);
  return CPP_FLOAT_CONST;
}

int TCppStringInput::scanNumber(int C, TCppToken &Token) {
  TCppContext *Ctx = context;
  Token.text.push_back(char(C));
  int Ch = get(Ctx);
  if (C == '0' && (Ch == 'x' || Ch == 'X')) {
    Token.text.push_back(char(Ch));
    Ch = get(Ctx);
    uint32_t Value = 0;
    bool Digits = false;
    if (!isHexDigit(Ch)) {
      CPPErrorToInfoLog(*Ctx, "Invalid hexadecimal constant", "");
    } else {
      bool Overflow = false;
      while (isHexDigit(Ch)) {
        Digits = true;
        Token.text.push_back(char(Ch));
        if (Value < (1u << 28)) {
          Value = Value * 16 + hexValue(Ch);
        } else if (!Overflow) {
          CPPErrorToInfoLog(*Ctx, "Hexadecimal constant overflow", "");
          Overflow = true;
        }
        Ch = get(Ctx);
      }
    }
    bool Unsigned = Ch == 'u' || Ch == 'U';
    if (Unsigned) {
      Token.text.push_back(char(Ch));
      Ch = get(Ctx);
    }
    if (Digits && Value == 0)
      Token.text = Unsigned ? "0u" : "0";
    Token.intValue = static_cast<int32_t>(Value);
    unget(Ctx, Ch);
    return CPP_INT_CONST;
  }

  if (C == '0' && Ch >= '0' && Ch <= '7') {
    uint32_t Value = 0;
    bool Overflow = false;
    while (Ch >= '0' && Ch <= '7') {
      Token.text.push_back(char(Ch));
      if (Value < (1u << 29)) {
        Value = Value * 8 + (Ch - '0');
      } else if (!Overflow) {
        CPPErrorToInfoLog(*Ctx, "Octal constant overflow", "");
        Overflow = true;
      }
      Ch = get(Ctx);
    }
    if (Ch == '.' || Ch == 'e' || Ch == 'E')
      return scanFloat(Ch, Token);
    bool Unsigned = Ch == 'u' || Ch == 'U';
    if (Unsigned) {
      Token.text.push_back(char(Ch));
      Ch = get(Ctx);
    }
    if (Value == 0)
      Token.text = Unsigned ? "0u" : "0";
    Token.intValue = static_cast<int32_t>(Value);
    unget(Ctx, Ch);
    return CPP_INT_CONST;
  }

  // Decimal: the first character is added to the text once more, so a
  // leading zero shows twice.
  if (C == '0')
    Token.text.push_back('0');
  while (Ch >= '0' && Ch <= '9') {
    Token.text.push_back(char(Ch));
    Token.text.append(takeBlock(Ctx, isDecimalDigit));
    Ch = get(Ctx);
  }
  if (Ch == 'E' || Ch == 'e' || Ch == 'F' || Ch == 'f' || Ch == '.') {
    // The doubled leading zero does not change a floating-point value.
    return scanFloat(Ch, Token);
  }
  bool Unsigned = Ch == 'u' || Ch == 'U';
  if (Unsigned) {
    Token.text.push_back(char(Ch));
    Ch = get(Ctx);
  }
  uint64_t Value = 0;
  bool Overflow = false;
  uint64_t Limit = Unsigned ? 4294967295u : 2147483647u;
  for (char D : Token.text) {
    if (D < '0' || D > '9')
      break;
    Value = Value * 10 + uint64_t(D - '0');
    if (Value > Limit && !Overflow) {
      CPPErrorToInfoLog(*Ctx, "Decimal constant overflow", "");
      Overflow = true;
    }
  }
  if (Value == 0)
    Token.text = Unsigned ? "0u" : "0";
  Token.intValue = static_cast<int32_t>(static_cast<uint32_t>(Value));
  unget(Ctx, Ch);
  return CPP_INT_CONST;
}

int TCppStringInput::scanBlockComment() {
  TCppContext *Ctx = context;
  int Stars = 0;
  int Ch = get(Ctx);
  for (;;) {
    while (Ch != '*' && Ch != -1) {
      takeBlock(Ctx, [](int C) { return C != '*'; });
      Ch = get(Ctx);
    }
    if (Ch == -1) {
      CPPErrorToInfoLog(*Ctx, "EOF found inside comment", "");
      return -1;
    }
    // At a '*': the next character decides.
    Ch = get(Ctx);
    if (Ch == '/')
      return 0;
    if (Ch == -1) {
      CPPErrorToInfoLog(*Ctx, "EOF found inside comment", "");
      return -1;
    }
    if (++Stars >= kMaxCommentStars) {
      CPPErrorToInfoLog(*Ctx, "Comment is too long", "");
      return 1;
    }
  }
}

int TCppStringInput::scanLineComment() {
  TCppContext *Ctx = context;
  int Ch = get(Ctx);
  for (;;) {
    if (Ch == '\n')
      return '\n';
    if (Ch == -1)
      return -1;
    if (Ch == '\\' && Ctx->isEssl3) {
      Ch = get(Ctx);
      while (Ch != '\n' && Ch != -1 && std::isspace(Ch))
        Ch = get(Ctx);
      if (Ch == '\n')
        Ch = get(Ctx); // the comment goes on on the next line
      continue;
    }
    takeBlock(Ctx, [](int C) { return C != '\\'; });
    Ch = get(Ctx);
  }
}

int TCppStringInput::scan(TCppToken &Token) {
  Token.text.clear();
  if (!context || !context->currentInput)
    return -1;
  TCppContext *Ctx = context;
  for (;;) {
    Token.intValue = 0;
    int Ch = get(Ctx);
    if (Ch == -1)
      return -1;
    bool Skipped = false;
    while (Ch == ' ' || Ch == '\t' || Ch == '\r') {
      Token.intValue = 1;
      Skipped = true;
      takeBlock(Ctx, isBlank);
      Ch = get(Ctx);
    }
    if (Skipped && reportBlanks) {
      unget(Ctx, Ch);
      return ' ';
    }
    Token.text.clear();
    switch (Ch) {
    case '/': {
      int Next = get(Ctx);
      if (Next == '*') {
        int R = scanBlockComment();
        if (R == -1)
          return -1;
        if (R == 0 && reportBlanks)
          return ' ';
        continue;
      }
      if (Next == '/')
        return scanLineComment();
      if (Next == '=')
        return CPP_DIV_ASSIGN;
      unget(Ctx, Next);
      return '/';
    }
    case '!':
    case '%':
    case '&':
    case '*':
    case '+':
    case '-':
    case ':':
    case '<':
    case '=':
    case '>':
    case '^':
    case '|': {
      // A plain next character is only taken when it ends the operator.
      int Peeked = peekPlain(Ctx);
      int Next = Peeked >= 0 ? Peeked : get(Ctx);
      char Pair[2] = {char(Ch), char(Next)};
      // Every two-character operator ends in an operator character.
      int Code = Next > 0 && isOperatorChar(static_cast<unsigned char>(Next))
                     ? cppAtomFromText(Pair, 2)
                     : -1;
      if (Code >= 257 && Code <= 287) {
        if (Peeked >= 0)
          get(Ctx);
        if (Code == CPP_LEFT_SHIFT_OP || Code == CPP_RIGHT_SHIFT_OP) {
          int Third = get(Ctx);
          if (Third == '=')
            return Code == CPP_LEFT_SHIFT_OP ? CPP_LEFT_SHIFT_ASSIGN
                                             : CPP_RIGHT_SHIFT_ASSIGN;
          unget(Ctx, Third);
        }
        return Code;
      }
      if (Peeked < 0)
        unget(Ctx, Next);
      return Ch;
    }
    case '"': {
      for (;;) {
        int S = get(Ctx);
        if (S == '"')
          return CPP_STRING_CONST;
        if (S == '\\') {
          S = get(Ctx);
          if (S == -1) {
            CPPErrorToInfoLog(*Ctx, "Premature end of line", "");
            return CPP_ATOM_error;
          }
          Token.text.push_back(char(S));
          continue;
        }
        if (S == '\n' || S == -1) {
          CPPErrorToInfoLog(*Ctx, "Premature end of line", "");
          return CPP_ATOM_error;
        }
        Token.text.push_back(char(S));
      }
    }
    case '.': {
      int Next = get(Ctx);
      if (Next >= '0' && Next <= '9') {
        unget(Ctx, Next);
        return scanFloat('.', Token);
      }
      if (Next == '.') {
        // Reported so that a shader cut short here cannot compile.
        CPPErrorToInfoLog(*Ctx, "Invalid token \"..\"", "");
        return -1;
      }
      unget(Ctx, Next);
      return '.';
    }
    default:
      break;
    }
    if (Ch >= '0' && Ch <= '9')
      return scanNumber(Ch, Token);
    if ((Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') || Ch == '_') {
      Token.text.push_back(char(Ch));
      for (;;) {
        Token.text.append(takeBlock(Ctx, isIdentChar));
        // A plain character after the block ends the name in place.
        if (peekPlain(Ctx) >= 0)
          return CPP_IDENTIFIER;
        Ch = get(Ctx);
        if (isIdentChar(Ch)) {
          Token.text.push_back(char(Ch));
          continue;
        }
        if (Ch == '\\') {
          do
            Ch = get(Ctx);
          while (Ch != '\n' && Ch != -1);
          if (Ch == -1)
            break;
          Ch = get(Ctx);
          if (isIdentChar(Ch)) {
            Token.text.push_back(char(Ch));
            continue;
          }
        }
        break;
      }
      unget(Ctx, Ch);
      return CPP_IDENTIFIER;
    }
    return Ch;
  }
}
