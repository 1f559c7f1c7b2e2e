//===- CppConditionals.cpp - #if, #ifdef, #else and the #if evaluator -----===//
//
// Conditional directives, the skipping of groups that are not taken, and the
// evaluator of #if expressions (32-bit wrapping integers, precedence
// climbing, quiet right operands of || and &&). The evaluator also serves
// #line.
//
// elseSeen has one slot per nesting level 0 to 64. Levels past that (counted
// in ifDepth so that their #endif balances) have no slot of their own and are
// counted in elseOverflow, so elseTracker always indexes a slot.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/AtomTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"

#include <string>

namespace {
struct BinaryOperator {
  int token;
  int precedence;
  int32_t (*apply)(int32_t, int32_t);
};

// u and s carry a value into unsigned arithmetic and back. Unsigned overflow wraps modulo 2^32
// where signed overflow would be undefined, so 2147483647 + 1 gives -2147483648.
uint32_t u(int32_t V) { return static_cast<uint32_t>(V); }
int32_t s(uint32_t V) { return static_cast<int32_t>(V); }

// Only the low eight bits of the count matter: 256 shifts by 0, and -1 becomes 255, which both
// shift operators handle as 32 or more.
int32_t shiftCount(int32_t B) { return int32_t(u(B) & 0xFF); }

int32_t quotient(int32_t A, int32_t B) {
  // Division by zero yields 0 without a report, and through the formula used for '%', 7 % 0 is 7 -
  // 0 * 0 = 7.
  if (B == 0)
    return 0;
  // -2147483648 / -1 does not fit in 32 bits and would be undefined; the unsigned negation wraps
  // it back to -2147483648.
  if (B == -1)
    return s(0u - u(A));
  return A / B;
}

// Precedences start at 2, so a MinPrecedence of 0 admits each row, and end at 11, below
// kUnaryPrecedence. A new row has to stay inside that range.
const BinaryOperator cppBinaryOperators[] = {
    {CPP_OR_OP, 2, [](int32_t A, int32_t B) -> int32_t { return A || B; }},
    {CPP_AND_OP, 3, [](int32_t A, int32_t B) -> int32_t { return A && B; }},
    {'|', 4, [](int32_t A, int32_t B) { return A | B; }},
    {'^', 5, [](int32_t A, int32_t B) { return A ^ B; }},
    {'&', 6, [](int32_t A, int32_t B) { return A & B; }},
    {CPP_EQ_OP, 7, [](int32_t A, int32_t B) -> int32_t { return A == B; }},
    {CPP_NE_OP, 7, [](int32_t A, int32_t B) -> int32_t { return A != B; }},
    {'>', 8, [](int32_t A, int32_t B) -> int32_t { return A > B; }},
    {CPP_GE_OP, 8, [](int32_t A, int32_t B) -> int32_t { return A >= B; }},
    {'<', 8, [](int32_t A, int32_t B) -> int32_t { return A < B; }},
    {CPP_LE_OP, 8, [](int32_t A, int32_t B) -> int32_t { return A <= B; }},
    {CPP_LEFT_SHIFT_OP, 9,
     [](int32_t A, int32_t B) -> int32_t {
       int32_t N = shiftCount(B);
       return N >= 32 ? 0 : s(u(A) << N);
     }},
    {CPP_RIGHT_SHIFT_OP, 9,
     [](int32_t A, int32_t B) -> int32_t {
       int32_t N = shiftCount(B);
       // C++ leaves shifts by 32 or more undefined, so the sign fill is done by hand: -8 >> 40 is
       // -1, 8 >> 40 is 0.
       if (N >= 32)
         return A < 0 ? -1 : 0;
       return A >> N;
     }},
    {'+', 10, [](int32_t A, int32_t B) { return s(u(A) + u(B)); }},
    {'-', 10, [](int32_t A, int32_t B) { return s(u(A) - u(B)); }},
    {'*', 11, [](int32_t A, int32_t B) { return s(u(A) * u(B)); }},
    {'/', 11, [](int32_t A, int32_t B) { return quotient(A, B); }},
    {'%', 11,
     [](int32_t A, int32_t B) { return s(u(A) - u(quotient(A, B)) * u(B)); }},
};

const BinaryOperator *findBinary(int Token) {
  for (const BinaryOperator &Op : cppBinaryOperators)
    if (Op.token == Token)
      return &Op;
  return nullptr;
}

// Above the highest binary precedence, so a unary operand ends before any binary operator: -2 + 3
// is (-2) + 3 = 1.
constexpr int kUnaryPrecedence = 12;
} // namespace

// Takes the next slot and returns 1, or counts the level in elseOverflow and returns 0. Once one
// level has overflowed, deeper ones must overflow too, so that closeElseLevel can undo them in
// reverse order.
int TCppContext::openElseLevel(bool ReportOverflow) {
  if (elseOverflow == 0 && elseTracker < kMaxIfDepth) {
    ++elseTracker;
    return 1;
  }
  if (ReportOverflow)
    CPPErrorToInfoLog(*this, "max #if nesting depth exceeded", "");
  ++elseOverflow;
  return 0;
}

void TCppContext::closeElseLevel() {
  if (elseOverflow > 0) {
    --elseOverflow;
    return;
  }
  // Cleared on leaving, so the next conditional at this level starts with no #else seen. The index
  // stops at slot 0 even when an #endif has no #if.
  elseSeen[elseTracker] = 0;
  if (elseTracker > 0)
    --elseTracker;
}

int &TCppContext::elseSlot() {
  return elseOverflow > 0 ? overflowElseSeen : elseSeen[elseTracker];
}

int TCppContext::readSkippingBlank(TCppToken &Token) {
  int Tok = scanToken(Token);
  while (Tok == ' ')
    Tok = scanToken(Token);
  return Tok;
}

// Serves #if, and #elif when skipConditionalGroup hands over. Returns '\n' if the group is to be
// compiled, 0 if the nesting is too deep, otherwise what the skipping returns.
int TCppContext::handleIf(TCppToken &Token) {
  int Tok = readSkippingBlank(Token);
  if (ifDepth >= kMaxIfDepth) {
    CPPErrorToInfoLog(*this, "max #if nesting depth exceeded", "");
    ++ifDepth;
    ++elseOverflow;
    return 0;
  }
  ++ifDepth;
  openElseLevel(true);
  int Value = 0, Error = 0;
  Tok = evalExpression(Tok, 0, Value, Error, Token, false);
  if (Tok != '\n') {
    CPPErrorToInfoLog(*this, "unexpected tokens following an #if or #elif.",
                      "");
    if (Tok > 0)
      readToNewline(Token);
  }
  // A failed evaluation also leaves Value at 0, so Error is tested as well: after an error the
  // group is compiled, not skipped.
  if (Value == 0 && Error == 0)
    return skipConditionalGroup(true, Token);
  return '\n';
}

int TCppContext::handleIfdef(bool IsIfdef, TCppToken &Token) {
  int Tok = scanToken(Token);
  if (ifDepth >= kMaxIfDepth) {
    CPPErrorToInfoLog(*this, "max #if nesting depth exceeded", "");
    ++ifDepth;
    ++elseOverflow;
    return 0;
  }
  ++ifDepth;
  openElseLevel(true);
  if (Tok != CPP_IDENTIFIER) {
    CPPErrorToInfoLog(*this,
                      IsIfdef ? "ifdef needs an identifier"
                              : "ifndef needs an identifier",
                      "");
    return Tok;
  }
  elseAllowed = true;
  bool Defined = isDefinedMacro(Token.text);
  Tok = scanToken(Token);
  if (Tok != '\n' && Tok != -1) {
    CPPErrorToInfoLog(*this, "unexpected tokens following #ifdef.", "");
    if (Tok > 0)
      Tok = readToNewline(Token);
  }
  // Skips for #ifdef of an undefined name (true != false) and for #ifndef of a defined one (false
  // != true).
  if (IsIfdef != Defined)
    return skipConditionalGroup(true, Token);
  return Tok == -1 ? -1 : '\n';
}

// Drops lines until the group ends. MatchElse is true while no group of the chain has been taken,
// so an #else or a true #elif may resume compilation; when false, only the matching #endif does.
// Depth counts the conditionals opened inside the skipped text. Returns '\n' to resume at a line
// start, or 0 or less when there is nothing to resume.
int TCppContext::skipConditionalGroup(bool MatchElse, TCppToken &Token) {
  if (!currentInput) {
    CPPErrorToInfoLog(*this, "internal preprocessor error", "");
    ifDepth = 0;
    return 0;
  }
  int Depth = 0;
  // The first token of a line; a line that starts with an identifier holds
  // no directive and is dropped at once, giving the newline.
  auto LineStart = [&] {
    if (auto *In = llvm::dyn_cast_if_present<TCppStringInput>(currentInput);
        In && In->atIdentifier())
      return readToNewline(Token);
    return scanToken(Token);
  };
  // Drops the rest of the directive line whose last token is Tok and reads
  // the first token of the next line.
  auto NextLine = [&](int Tok) {
    if (Tok != '\n' && Tok > 0)
      Tok = readToNewline(Token);
    return Tok <= 0 ? Tok : LineStart();
  };

  int Tok = LineStart();
  while (Tok > 0) {
    if (Tok != '#') {
      Tok = NextLine(Tok);
      continue;
    }
    Tok = scanToken(Token);
    if (Tok != CPP_IDENTIFIER) {
      Tok = NextLine(Tok);
      continue;
    }
    int Atom = cppAtomFromText(Token.text);
    switch (Atom) {
    case CPP_ATOM_if:
    case CPP_ATOM_ifdef:
    case CPP_ATOM_ifndef:
      elseAllowed = true;
      openElseLevel(true);
      ++ifDepth;
      ++Depth;
      Tok = NextLine(Tok);
      continue;
    case CPP_ATOM_endif: {
      Tok = scanToken(Token);
      // The end of the input closes the group like a newline.
      if (Tok != '\n' && Tok != -1) {
        CPPErrorToInfoLog(*this, "unexpected tokens following #endif.",
                          Token.text);
        Tok = NextLine(Tok);
        continue;
      }
      closeElseLevel();
      // The enclosing level's flag is lost by now, but its slot is not. After #if 1 and #else, an
      // inner #if and #endif make elseAllowed true again; a second #else is still reported because
      // elseSlot() is 1.
      elseAllowed = true;
      if (Depth == 0) {
        // ifDepth can be 0 here, since dispatchElse skips even after an #else that has no #if.
        if (ifDepth > 0)
          --ifDepth;
        return '\n';
      }
      --ifDepth;
      --Depth;
      Tok = NextLine(Tok);
      continue;
    }
    default:
      break;
    }

    if (MatchElse && Depth == 0) {
      if (Atom == CPP_ATOM_else)
        break;
      if (Atom == CPP_ATOM_elif) {
        if (elseAllowed && elseSlot() == 0) {
          if (ifDepth > 0) {
            // handleIf opens a level of its own, so the current one is closed first. From ifDepth
            // 3 the count goes to 2 and back to 3, and an #elif at the deepest allowed level
            // passes handleIf's limit.
            --ifDepth;
            closeElseLevel();
          }
          return handleIf(Token);
        }
        CPPErrorToInfoLog(*this,
                          !elseAllowed ? "#elif following #else."
                                       : "#elif after an #else",
                          "");
      }
      Tok = NextLine(Tok);
      continue;
    }

    // Reached inside nested conditionals or when a group was already taken. The text stays
    // dropped, but the order of #else and #elif is still checked.
    if (Atom == CPP_ATOM_else) {
      if (elseSlot() == 1) {
        CPPErrorToInfoLog(*this, "#else after an #else", "");
      } else {
        elseSlot() = 1;
        if (!elseAllowed)
          CPPErrorToInfoLog(*this, "#else after an else", "");
      }
      elseAllowed = false;
    } else if (Atom == CPP_ATOM_elif) {
      if (elseSlot() == 1)
        CPPErrorToInfoLog(*this, "#elif after an #else", "");
      else if (!elseAllowed)
        CPPErrorToInfoLog(*this, "#elif after an else", "");
    }
    Tok = NextLine(Tok);
  }
  if (Tok <= 0)
    return Tok;

  // The #else that ends a skipped group: the text after it is compiled.
  if (!elseAllowed)
    CPPErrorToInfoLog(*this, "#else following #else.", "");
  Tok = scanToken(Token);
  if (Tok != '\n' && Tok != -1) {
    CPPErrorToInfoLog(*this, "unexpected tokens following #else.", "");
    if (Tok > 0)
      readToNewline(Token);
  }
  elseAllowed = false;
  return '\n';
}

int TCppContext::dispatchElif(TCppToken &Token) {
  if (!elseAllowed) {
    CPPErrorToInfoLog(*this, "#elif after an #else", "");
    return CPP_IDENTIFIER;
  }
  if (ifDepth == 0) {
    CPPErrorToInfoLog(*this, "#elif mismatch", "");
    return CPP_IDENTIFIER;
  }
  // A group of the chain was taken already: the expression is not read.
  if (readToNewline(Token) <= 0)
    return -1;
  // An #elif reached from compiled text follows a taken group, so MatchElse is false and no later
  // group of the chain can be compiled.
  return skipConditionalGroup(false, Token);
}

int TCppContext::dispatchElse(TCppToken &Token) {
  if (!elseAllowed) {
    CPPErrorToInfoLog(*this, "#else after an #else", "");
    return CPP_IDENTIFIER;
  }
  if (elseSlot() == 1) {
    CPPErrorToInfoLog(*this, "#else after an #else", "");
    ifDepth = 0;
    return 0;
  }
  // Recorded before the skipping starts, so that skipConditionalGroup can report a second #else at
  // this level.
  elseSlot() = 1;
  elseAllowed = false;
  if (ifDepth == 0)
    CPPErrorToInfoLog(*this, "#else mismatch", "");
  int Tok = scanToken(Token);
  if (Tok != '\n' && Tok != -1) {
    CPPErrorToInfoLog(*this, "unexpected tokens following an #else.", "");
    if (Tok > 0)
      readToNewline(Token);
  }
  return skipConditionalGroup(false, Token);
}

int TCppContext::dispatchEndif(TCppToken &Token) {
  int Tok = scanToken(Token);
  if (Tok != '\n' && Tok != -1) {
    CPPErrorToInfoLog(*this, "unexpected tokens following #endif.", Token.text);
    return Tok;
  }
  closeElseLevel();
  if (ifDepth > 0) {
    elseAllowed = true;
    --ifDepth;
  } else {
    CPPErrorToInfoLog(*this, "#endif mismatch", "");
  }
  return Tok;
}

// Reads both defined NAME and defined(NAME). The name does not go through expandMacro, so a macro
// is tested and not replaced. Returns the token after the operand.
int TCppContext::evalDefined(int &Value, int &Error, TCppToken &Token) {
  int Tok = readSkippingBlank(Token);
  bool Paren = Tok == '(';
  if (Paren)
    Tok = readSkippingBlank(Token);
  if (Tok != CPP_IDENTIFIER) {
    CPPErrorToInfoLog(*this, "#if requires a target identifier.", "");
    Error = 1;
    Value = 0;
    return Tok;
  }
  Value = isDefinedMacro(Token.text) ? 1 : 0;
  Tok = readSkippingBlank(Token);
  if (Paren) {
    if (Tok != ')') {
      CPPErrorToInfoLog(*this, "unbalanced parenthesis", "");
      Error = 1;
      Value = 0;
      return Tok;
    }
    Tok = readSkippingBlank(Token);
  }
  return Tok;
}

// Reads one operand into Value and returns the token after it. Error is set here but not cleared,
// so it has to come in as 0. The loop repeats just after a macro expansion: with N defined as 3, N
// + 1 expands N, reads 3 and returns '+'.
int TCppContext::evalPrimary(int Tok, int MinPrecedence, int &Value, int &Error,
                             TCppToken &Token, bool Quiet) {
  for (;;) {
    switch (Tok) {
    case CPP_INT_CONST:
      Value = Token.intValue;
      return readSkippingBlank(Token);
    case CPP_IDENTIFIER: {
      if (Token.text == "defined")
        return evalDefined(Value, Error, Token);
      // Copied because expandMacro gets the same Token and may overwrite its text.
      std::string Name = Token.text.str().str();
      if (expandMacro(Name, Token) == 1) {
        // The expansion's tokens are part of the expression.
        Tok = readSkippingBlank(Token);
        continue;
      }
      // An operand that cannot affect the result may name an unknown macro: 1 || X is 1, without a
      // report.
      if (Quiet) {
        Value = 0;
        return readSkippingBlank(Token);
      }
      CPPErrorToInfoLog(*this, "unresolved identifier", "");
      Error = 1;
      Value = 0;
      return CPP_IDENTIFIER;
    }
    case '(': {
      Tok = readSkippingBlank(Token);
      Tok = evalExpression(Tok, 0, Value, Error, Token, Quiet);
      if (Error)
        return Tok;
      if (Tok != ')') {
        CPPErrorToInfoLog(*this, "unbalanced parenthesis", "");
        Error = 1;
        Value = 0;
        return Tok;
      }
      return readSkippingBlank(Token);
    }
    case '+':
    case '-':
    case '~':
    case '!': {
      int Op = Tok;
      Tok = readSkippingBlank(Token);
      // The operand goes back through evalExpression, so unary operators apply from the right: -~0
      // is -(-1) = 1.
      Tok = evalExpression(Tok, kUnaryPrecedence, Value, Error, Token, Quiet);
      if (Error)
        return Tok;
      if (Op == '-')
        Value = s(0u - u(Value));
      else if (Op == '~')
        Value = ~Value;
      else if (Op == '!')
        Value = Value == 0 ? 1 : 0;
      return Tok;
    }
    default:
      CPPErrorToInfoLog(*this, "malformed preprocessor directive", "");
      Error = 1;
      Value = 0;
      return Tok;
    }
  }
}

// Precedence climbing: reads an operand, then takes operators that bind tighter than
// MinPrecedence, reading each right operand with that operator's own precedence. For 1 + 2 * 3,
// '+' (10) recurses with 10, where '*' (11) makes 6, and the result is 7. Returns the first token
// it did not use.
int TCppContext::evalExpression(int Tok, int MinPrecedence, int &Value,
                                int &Error, TCppToken &Token, bool Quiet) {
  // Lowers evalNesting on each return path. Parentheses, unary operators and right operands all
  // recurse through here, so one limit bounds the stack depth.
  struct Nesting {
    int &Depth;
    explicit Nesting(int &D) : Depth(D) { ++Depth; }
    ~Nesting() { --Depth; }
  } Guard(evalNesting);
  if (evalNesting > kMaxNesting) {
    CPPErrorToInfoLog(*this, "expression nested too deeply", "");
    Error = 1;
    Value = 0;
    return Tok;
  }
  Tok = evalPrimary(Tok, MinPrecedence, Value, Error, Token, Quiet);
  if (Error) {
    Value = 0;
    return Tok;
  }
  for (;;) {
    const BinaryOperator *Op = findBinary(Tok);
    // With '<=' equal precedences group to the left: in 8 - 3 - 2 the right operand ends at the
    // second '-', giving 5 - 2 = 3.
    if (!Op || Op->precedence <= MinPrecedence)
      return Tok;
    int32_t Left = Value;
    int32_t Right = 0;
    Tok = readSkippingBlank(Token);
    // The right operand is still parsed, since its tokens have to be consumed, but quietly; a
    // syntax error in it still counts. The result is normalised, so 5 || 0 is 1.
    if (Op->token == CPP_OR_OP && Left != 0) {
      Tok = evalExpression(Tok, Op->precedence, Right, Error, Token, true);
      Value = 1;
    } else if (Op->token == CPP_AND_OP && Left == 0) {
      Tok = evalExpression(Tok, Op->precedence, Right, Error, Token, true);
      Value = 0;
    } else {
      // Passes the caller's Quiet on, so in 1 || A + B neither name is reported.
      Tok = evalExpression(Tok, Op->precedence, Right, Error, Token, Quiet);
      Value = Op->apply(Left, Right);
    }
    if (Error) {
      Value = 0;
      return Tok;
    }
  }
}
