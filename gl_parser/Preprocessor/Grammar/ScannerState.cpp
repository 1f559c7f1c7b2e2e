//===- ScannerState.cpp - What the two generated scanners share -----------===//
//
// Refill, error reports, identifier classification, number conversion and
// the syntax-error report of both grammars.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/Preprocessor/Grammar/ScannerState.h"

#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/Grammar/ParserValue.h"
#include "gl_parser/Preprocessor/GrammarDriver.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"
#include "llvm/ADT/APFloat.h"
#include "llvm/Support/Error.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace scanner {

int readInput(TScannerState &State, char *Buffer, int Room) {
  if (!State.driver || Room < 1)
    fatalError(State, "no room to read the next token");
  State.errorsBeforeRead = State.context ? State.context->getErrorCount() : 0;
  int N = State.driver->readInput(Buffer, Room);
  if (N <= 0)
    return 0;
  if (N >= Room)
    fatalError(State, "Token is too long");
  // The blank takes the place of the feed's NUL and ends the token.
  Buffer[N] = ' ';
  return N + 1;
}

void fatalError(TScannerState &State, const char *Reason) {
  throw TScannerFatalError{Reason};
}

void reportFatalError(TScannerState &State, TParseContextBase &Context,
                      const char *Reason) {
  // The token feed reports a token it cannot hand on; only a fatal error
  // that left no line of its own gets one here.
  if (Context.getErrorCount() > State.errorsBeforeRead)
    return;
  Context.error(State.location, "Fatal scanner error: ", "", "%s", Reason);
  Context.markError();
}

void reportError(TParseContextBase &Context, TSourceLoc Location,
                 const char *Reason, llvm::StringRef Text) {
  Context.error(Location, Reason, Text, "%s", "");
  Context.markError();
}

void reportWarning(TParseContextBase &Context, TSourceLoc Location,
                   llvm::StringRef Text, llvm::StringRef Message) {
  char Where[32];
  formatSourceLoc(Location, Where, sizeof(Where));
  TInfoSink &Sink = Context.getInfoSink();
  Sink.append("WARNING: ");
  Sink.append(Where);
  Sink.append(": '");
  Sink.appendCounted(Text.data(), Text.size());
  Sink.append("' : ");
  Sink.appendCounted(Message.data(), Message.size());
  Sink.append("\n");
}

char *copyToPool(llvm::StringRef Text) {
  void *P = GetGlobalPoolAllocator().allocate(Text.size() + 1);
  if (!P)
    throw std::bad_alloc();
  char *Copy = static_cast<char *>(P);
  if (!Text.empty())
    std::memcpy(Copy, Text.data(), Text.size());
  Copy[Text.size()] = '\0';
  return Copy;
}

int classifyIdentifier(TParserValue &Value, llvm::StringRef Text,
                       TParseContextBase &Context, int IdentifierCode,
                       int TypeNameCode, bool PerVertexIsIdentifier,
                       bool CheckLength, TSlSymbol *&Symbol) {
  Value.lex.string = copyToPool(Text);
  Value.lex.length = static_cast<uint32_t>(Text.size());
  // Innermost level outwards, then once more after the lazy declaration of
  // a built-in function family of that name.
  Symbol = Context.getSymbolTable().find(Text);
  Value.lex.symbol = Symbol;
  if (Symbol && !Context.lexAfterType && Symbol->isVariable() &&
      static_cast<TSlVariable *>(Symbol)->isUserType()) {
    Context.lexAfterType = true;
    if (!(PerVertexIsIdentifier && Text == "gl_PerVertex"))
      return TypeNameCode;
  }
  if (CheckLength && Text.size() > 1024)
    reportError(Context, Value.line,
                "Identifiers can't be more than 1024 characters.", Text);
  return IdentifierCode;
}

// The double of a literal whose significant digits fit in 53 bits and whose
// decimal exponent is at most 22 in size: both are exact doubles, so one
// multiplication or division rounds the value correctly. False for any
// other text.
static bool convertShortDecimal(llvm::StringRef Number, double &Result) {
  static const double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                  1e18, 1e19, 1e20, 1e21, 1e22};
  auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
  const char *P = Number.begin(), *End = Number.end();
  uint64_t Mantissa = 0;
  int Digits = 0, Exponent = 0;
  bool Any = false;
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
      if (Written > 1000)
        return false;
    }
    Exponent += Negative ? -Written : Written;
  }
  if (P != End || Mantissa > (uint64_t(1) << 53))
    return false;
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

float convertFloat(llvm::StringRef Text) {
  // Locale-independent and correctly rounded, like the C locale's strtod.
  size_t End = Text.find_first_of("fF");
  llvm::StringRef Number = Text.substr(0, End);
  double Short;
  if (convertShortDecimal(Number, Short))
    return static_cast<float>(Short);
  llvm::APFloat Value(llvm::APFloat::IEEEdouble());
  auto Status =
      Value.convertFromString(Number, llvm::APFloat::rmNearestTiesToEven);
  if (!Status) {
    llvm::consumeError(Status.takeError());
    return 0.0f;
  }
  return static_cast<float>(Value.convertToDouble());
}

bool convertInteger(llvm::StringRef Digits, unsigned Base, uint64_t &Value) {
  Value = 0;
  for (char C : Digits) {
    unsigned D;
    if (C >= '0' && C <= '9')
      D = unsigned(C - '0');
    else if (C >= 'a' && C <= 'f')
      D = unsigned(C - 'a' + 10);
    else if (C >= 'A' && C <= 'F')
      D = unsigned(C - 'A' + 10);
    else
      break;
    if (D >= Base)
      break;
    if (Value > (UINT64_MAX - D) / Base)
      return false;
    Value = Value * Base + D;
  }
  return true;
}

void reportSyntaxError(TParseContextBase &Context, TSourceLoc Location,
                       llvm::StringRef TokenText, const char *Message) {
  bool AtEnd = Context.getReachedEndOfInput();
  if (AtEnd &&
      !(Context.preprocessor && Context.preprocessor->tokenDelivered == 1))
    return;
  // The engine runs out of stack only on input nested beyond its limit.
  if (std::strcmp(Message, "memory exhausted") == 0)
    Context.error(Location, "expression nesting too deep",
                  AtEnd ? llvm::StringRef("premature EOF") : TokenText, "%s",
                  "");
  else
    Context.error(Location, "Syntax error: ",
                  AtEnd ? llvm::StringRef("premature EOF") : TokenText, "%s",
                  Message);
  Context.markError();
}

} // namespace scanner
