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
#include "gl_parser/Preprocessor/TokenStream.h"
#include "llvm/ADT/APFloat.h"
#include "llvm/Support/Error.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace scanner {

// The driver's own readInput returns Room itself for a token it cannot fit, which is how the
// length test below recognises one. An N of 0 covers both the end of the input and a feed that
// stopped early, such as on a misplaced '#'; the scanner sees the same end in each case.
int readInput(TScannerState &State, char *Buffer, int Room) {
  if (!State.driver || Room < 1)
    fatalError(State, "no room to read the next token");
  // Taken before the feed runs, so that an error counted during this refill lifts the count above
  // the mark and reportFatalError stays quiet.
  State.errorsBeforeRead = State.context ? State.context->getErrorCount() : 0;
  int N = State.driver->readInput(Buffer, Room);
  if (N <= 0)
    return 0;
  if (N >= Room)
    fatalError(State, "Token is too long");
  // The blank takes the place of the feed's NUL and ends the token.
  Buffer[N] = ' ';
  // For "vec4" N is 4, the blank lands at index 4 and 5 characters are handed on. N is below Room
  // here, so the blank always fits.
  return N + 1;
}

void fatalError(TScannerState &State, const char *Reason) {
  // Only the pointer is stored, so Reason must outlive the unwinding; the callers here pass
  // literals.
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

// Writes to the info sink directly and, unlike reportError, leaves the error flag alone.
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
  // An empty StringRef may hold a null pointer, which memcpy must not be given even for zero
  // bytes.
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
  // Only the first type name is returned as one until lexAfterType is cleared. With a struct S
  // declared, "S S" gives TypeNameCode and then IdentifierCode, though the second value still
  // carries the struct's symbol.
  if (Symbol && !Context.lexAfterType && Symbol->isVariable() &&
      static_cast<TSlVariable *>(Symbol)->isUserType()) {
    // Set before the gl_PerVertex test, so that name also raises the flag when it goes on as an
    // identifier.
    Context.lexAfterType = true;
    if (!(PerVertexIsIdentifier && Text == "gl_PerVertex"))
      return TypeNameCode;
  }
  if (CheckLength && Text.size() > 1024)
    reportError(Context, Value.line,
                "Identifiers can't be more than 1024 characters.", Text);
  return IdentifierCode;
}

float convertFloat(llvm::StringRef Text) {
  // Locale-independent and correctly rounded, like the C locale's strtod.
  size_t End = Text.find_first_of("fF");
  // "1.5f" is cut to "1.5"; without a suffix End is npos and the whole text stays.
  llvm::StringRef Number = Text.substr(0, End);
  double Short;
  if (cppShortDecimal(Number, Short))
    return static_cast<float>(Short);
  llvm::APFloat Value(llvm::APFloat::IEEEdouble());
  auto Status =
      Value.convertFromString(Number, llvm::APFloat::rmNearestTiesToEven);
  if (!Status) {
    // An llvm::Error has to be consumed before it is destroyed, or builds with error checking
    // abort. Malformed text yields zero without a report.
    llvm::consumeError(Status.takeError());
    return 0.0f;
  }
  return static_cast<float>(Value.convertToDouble());
}

// Stops at the first character that is no digit of Base and still succeeds: "17u" in base 10 gives
// 17, "08" in base 8 gives 0, and empty text gives 0.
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
    // Tested before multiplying, since the product could wrap. In base 10, 18446744073709551615
    // passes, while a last digit of 6 lowers the limit to 1844674407370955160 and is refused. On
    // false, Value keeps the digits taken so far.
    if (Value > (UINT64_MAX - D) / Base)
      return false;
    Value = Value * Base + D;
  }
  return true;
}

void reportSyntaxError(TParseContextBase &Context, TSourceLoc Location,
                       llvm::StringRef TokenText, const char *Message) {
  // At the end of the input a report needs tokenDelivered, which the driver's readInput sets;
  // otherwise the return below also skips markError.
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
