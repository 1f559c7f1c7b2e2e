//===- TokenStream.cpp - Recorded token streams and replay sources --------===//
//
// A token is stored as one code byte followed by its text (identifiers,
// numbers, strings) or its blank-before flag ('('). Operator and class codes
// 257 to 287 are stored as the code minus 128; characters below 128 as
// themselves. Two escapes keep what a byte cannot hold: 128 is followed by a
// character from 128 up, kept whole, and 160 stands for the code of an
// unclosed quoted string.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/TokenStream.h"

#include "gl_parser/Preprocessor/AtomTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/MacroTable.h"

#include "llvm/ADT/Twine.h"

#include <cstdlib>

namespace {
// Packs tokens into bytes and plays them back, for macro bodies and arguments alike. recordToken
// appends through putByte to a chain of blocks, and readToken decodes in the same order,
// recomputing numbers from their text. Writing and reading share one position, current, so a
// stream is filled first, then rewound and read by one reader at a time. The scan methods serve as
// input sources: each delivers what it holds and then makes previous the current source again.
constexpr unsigned char kHighCharEscape = 128;
constexpr unsigned char kUnclosedStringByte = 160;

// recordToken writes text for just these codes. readToken must read text for the same set, or the
// bytes that follow are taken for the wrong tokens.
bool hasText(int Code) {
  return Code == CPP_IDENTIFIER || Code == CPP_STRING_CONST ||
         Code == CPP_TYPE_IDENTIFIER || Code == CPP_FLOAT_CONST ||
         Code == CPP_INT_CONST;
}
} // namespace

// The significand and the power of ten are both exact doubles, so one
// multiplication or division rounds the value correctly.
bool cppShortDecimal(llvm::StringRef Number, double &Result) {
  // 1e22 is the largest power of ten a double holds exactly, which sets the limit of 22 on the
  // exponent below.
  static const double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                  1e18, 1e19, 1e20, 1e21, 1e22};
  auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
  const char *P = Number.begin(), *End = Number.end();
  uint64_t Mantissa = 0;
  int Digits = 0, Exponent = 0;
  bool Any = false;
  // Leading zeros are not counted as digits, and 19 counted digits still fit in 64 bits. For 0.05
  // the mantissa becomes 5 and the exponent -2, giving 5 / 100.
  auto TakeDigit = [&](char C, bool Fraction) {
    Any = true;
    if (Mantissa == 0 && C == '0') {
      Exponent -= Fraction;
      return true;
    }
    if (++Digits > 19)
      return false;
    Mantissa = Mantissa * 10 + uint64_t(C - '0');
    Exponent -= Fraction;
    return true;
  };
  for (; P != End && IsDigit(*P); ++P)
    if (!TakeDigit(*P, false))
      return false;
  if (P != End && *P == '.')
    for (++P; P != End && IsDigit(*P); ++P)
      if (!TakeDigit(*P, true))
        return false;
  if (!Any)
    return false;
  if (P != End && (*P == 'e' || *P == 'E')) {
    ++P;
    bool Negative = P != End && *P == '-';
    if (P != End && (*P == '-' || *P == '+'))
      ++P;
    if (P == End)
      return false;
    int Written = 0;
    for (; P != End && IsDigit(*P); ++P) {
      Written = Written * 10 + (*P - '0');
      // Stops long before Written could overflow; the number is then left to the caller's slower
      // conversion.
      if (Written > 1000)
        return false;
    }
    Exponent += Negative ? -Written : Written;
  }
  if (P != End || Mantissa > (uint64_t(1) << 53))
    return false;
  // Zero is settled before the range check because its exponent does not matter: 0e50 is 0.0.
  if (Mantissa == 0) {
    Result = 0.0;
    return true;
  }
  if (Exponent < -22 || Exponent > 22)
    return false;
  double Value = double(Mantissa);
  Result = Exponent < 0 ? Value / Powers[-Exponent] : Value * Powers[Exponent];
  return true;
}

// Falls back to atof for what cppShortDecimal declines. The parameter is not const because c_str()
// writes a terminator into the buffer.
float cppFloatValueOfText(llvm::SmallString<128> &Text) {
  double Short;
  if (cppShortDecimal(Text.str(), Short))
    return static_cast<float>(Short);
  return static_cast<float>(std::atof(Text.c_str()));
}

int32_t cppIntValueOfText(llvm::StringRef Text) {
  if (Text.size() >= 2 && Text[0] == '0' &&
      (Text[1] == 'x' || Text[1] == 'X')) {
    uint32_t Value = 0;
    for (char C : Text.drop_front(2)) {
      int D;
      if (C >= '0' && C <= '9')
        D = C - '0';
      else if (C >= 'a' && C <= 'f')
        D = C - 'a' + 10;
      else if (C >= 'A' && C <= 'F')
        D = C - 'A' + 10;
      else
        break;
      // Digits are dropped once another would not fit in 32 bits: 0x123456789 yields 0x12345678.
      // The full range is used, so 0xFFFFFFFF comes back as -1.
      if (Value < (1u << 28))
        Value = Value * 16 + D;
    }
    return static_cast<int32_t>(Value);
  }
  llvm::StringRef Digits = Text;
  while (!Digits.empty() && (Digits.back() == 'u' || Digits.back() == 'U'))
    Digits = Digits.drop_back();
  // A leading zero means octal only if the digits are all below 8: 010 is 8, while 089 is read as
  // decimal 89.
  bool Octal = Digits.size() > 1 && Digits[0] == '0' &&
               Digits.find_first_not_of("01234567") == llvm::StringRef::npos;
  if (Octal) {
    uint32_t Value = 0;
    for (char C : Digits)
      if (Value < (1u << 29))
        Value = Value * 8 + (C - '0');
    return static_cast<int32_t>(Value);
  }
  uint64_t Value = 0;
  for (char C : Digits) {
    if (C < '0' || C > '9')
      break;
    Value = Value * 10 + uint64_t(C - '0');
  }
  // Decimal overflow wraps modulo 2^32 instead of dropping digits: 4294967295 becomes -1 and
  // 4294967296 becomes 0.
  return static_cast<int32_t>(static_cast<uint32_t>(Value));
}

TCppTokenStream::TCppTokenStream() : head(&first) { current = head; }

TCppTokenStream::~TCppTokenStream() {
  readers.clear();
  // The first block is a member of the stream, so deletion starts at its successor.
  for (TCppTokenBlock *B = first.next; B;) {
    TCppTokenBlock *Next = B->next;
    delete B;
    B = Next;
  }
}

bool TCppTokenStream::putByte(unsigned char Byte) {
  if (current->used == current->capacity) {
    if (current->next)
      return false; // a rewound stream cannot grow in the middle
    current->next = new TCppTokenBlock;
    current = current->next;
  }
  current->data[current->used++] = Byte;
  return true;
}

bool TCppTokenStream::putText(llvm::StringRef Text) {
  for (char C : Text)
    if (!putByte(static_cast<unsigned char>(C)))
      return false;
  return putByte(0);
}

int TCppTokenStream::getByte() {
  while (current->readPos >= current->used) {
    if (!current->next)
      return -1;
    current = current->next;
    // rewind resets just the first block, so a later block's position is reset on entry.
    current->readPos = 0;
  }
  return current->data[current->readPos++];
}

int TCppTokenStream::recordToken(int Code, const TCppToken &Token,
                                 TSourceLoc Location) {
  bool Ok;
  if (Code >= 257 && Code <= 287)
    Ok = putByte(static_cast<unsigned char>(Code - 128));
  else if (Code >= 1 && Code <= 127)
    Ok = putByte(static_cast<unsigned char>(Code));
  else if (Code >= 128 && Code <= 255)
    Ok = putByte(kHighCharEscape) && putByte(static_cast<unsigned char>(Code));
  else if (Code == CPP_ATOM_error)
    return putByte(kUnclosedStringByte) ? 1 : 0;
  else
    return 0;
  if (!Ok)
    return 0;

  // Macro bodies are recorded with location 0 and keep __LINE__ as a name, to be resolved where
  // the macro is used. In the other case the identifier's code byte is already written, so it is
  // overwritten in place before the line number follows as text.
  if (Code == CPP_IDENTIFIER && Location >= 1 && Token.text == "__LINE__") {
    // __LINE__ in a macro argument is the line the argument was read on; it
    // is kept as the integer constant it stands for.
    current->data[current->used - 1] =
        static_cast<unsigned char>(CPP_INT_CONST - 128);
    llvm::SmallString<16> Line;
    (llvm::Twine(sourceLocLine(Location))).toVector(Line);
    return putText(Line) ? 1 : 0;
  }
  if (hasText(Code))
    return putText(Token.text) ? 1 : 0;
  if (Code == '(')
    return putByte(Token.intValue != 0 ? 1 : 0) ? 1 : 0;
  return 1;
}

void TCppTokenStream::rewind() {
  current = head;
  head->readPos = 0;
}

// Returns -1 at the end of the stream. Both kinds of identifier come back as CPP_IDENTIFIER.
int TCppTokenStream::readToken(TCppToken &Token) {
  int Byte = getByte();
  if (Byte == -1)
    return -1;
  int Code;
  if (Byte == kHighCharEscape) {
    Code = getByte();
    if (Code == -1)
      return -1;
  } else if (Byte == kUnclosedStringByte) {
    Code = CPP_ATOM_error;
  } else if (Byte > 128) {
    Code = Byte + 128;
  } else {
    Code = Byte;
  }

  switch (Code) {
  case CPP_FLOAT_CONST: {
    Token.text.clear();
    for (int C = getByte(); C > 0; C = getByte()) {
      // Leaving out other characters removes an f suffix: 1.5f is delivered as 1.5, which
      // cppShortDecimal accepts.
      if ((C >= '0' && C <= '9') || C == '+' || C == '-' || C == '.' ||
          C == 'E' || C == 'e')
        Token.text.push_back(char(C));
    }
    Token.floatValue = cppFloatValueOfText(Token.text);
    return CPP_FLOAT_CONST;
  }
  case CPP_INT_CONST: {
    Token.text.clear();
    for (int C = getByte(); C > 0; C = getByte())
      Token.text.push_back(char(C));
    Token.intValue = cppIntValueOfText(Token.text);
    return CPP_INT_CONST;
  }
  case CPP_IDENTIFIER:
  case CPP_TYPE_IDENTIFIER: {
    Token.text.clear();
    for (int C = getByte(); C > 0; C = getByte())
      if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
          (C >= '0' && C <= '9') || C == '_')
        Token.text.push_back(char(C));
    return CPP_IDENTIFIER;
  }
  case CPP_STRING_CONST: {
    Token.text.clear();
    for (int C = getByte(); C > 0; C = getByte())
      Token.text.push_back(char(C));
    return CPP_STRING_CONST;
  }
  case '(':
    Token.text.clear();
    Token.intValue = getByte();
    return '(';
  default:
    Token.text.clear();
    return Code;
  }
}

int TCppTokenStreamInput::scan(TCppToken &Token) {
  int Code = stream->readToken(Token);
  if (Code != -1) {
    context->chargeExpansion();
    return Code;
  }
  // Run dry: hand on the source below. This object belongs to its stream and
  // may be released by what the next scan does, so nothing of it is used
  // after this point.
  TCppContext *Ctx = context;
  Ctx->currentInput = previous;
  return Ctx->scanToken(Token);
}

// expansionNesting is lowered just for an input that expandMacro pushed, since one abandoned
// earlier never raised it. Deleting the arguments also frees the readers they own.
TCppMacroInput::~TCppMacroInput() {
  if (pushed && context)
    --context->expansionNesting;
  for (TCppTokenStream *Arg : args)
    delete Arg;
}

// Ends a replay early; if busy stayed set, expandMacro would refuse the macro from then on. The
// caller must have unlinked the object, as it deletes itself.
void TCppMacroInput::discard() {
  macro->busy = 0;
  delete this;
}

int TCppMacroInput::scan(TCppToken &Token) {
  for (;;) {
    int Code = macro->body->readToken(Token);
    if (Code == -1) {
      macro->busy = 0;
      TCppContext *Ctx = context;
      Ctx->currentInput = previous;
      int Next = Ctx->scanToken(Token);
      // Blanks behind the invocation are passed on only if the source they come from reports
      // blanks.
      while (Next == ' ' &&
             !(Ctx->currentInput && Ctx->currentInput->reportBlanks))
        Next = Ctx->scanToken(Token);
      // This may free an argument reader whose scan is still on the call stack, which is why
      // TCppTokenStreamInput::scan touches no member after handing on.
      delete this;
      return Next;
    }
    context->chargeExpansion();
    if (Code != CPP_IDENTIFIER || !macro->parameters)
      return Code;
    const auto &Params = *macro->parameters;
    bool Replaced = false;
    for (size_t I = Params.size(); I-- > 0;) {
      if (Token.text != Params[I])
        continue;
      Replaced = true;
      // For F(x) x+x called with 2, the first x pushes a reader that yields 2. When it is dry this
      // source resumes at +, and the second x pushes another reader on the same stream.
      if (I < args.size() && context->pushTokenStreamInput(args[I]))
        return context->scanToken(Token);
      break; // the parameter contributes nothing at this use
    }
    if (!Replaced)
      return CPP_IDENTIFIER;
  }
}

// Delivers its token once. The contents are copied out and the source is unlinked before the
// delete, and only locals are used afterwards.
int TCppUngotToken::scan(TCppToken &Token) {
  TCppContext *Ctx = context;
  int Code = code;
  Token.intValue = value.intValue;
  Token.floatValue = value.floatValue;
  Token.text = value.text;
  Ctx->currentInput = previous;
  delete this;
  return Code;
}
