//===- MacroExpansion.cpp - Expanding macro invocations -------------------===//
//
// expandMacro pushes an input source that delivers a macro's expansion: the
// body of an object-like macro, or the body of a function-like macro with its
// arguments collected and fully expanded first; and the values of __LINE__,
// __FILE__ and __VERSION__. A macro is busy while its body is replayed, so its
// name is not expanded again inside its own expansion.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/AtomTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/TokenStream.h"

#include "llvm/ADT/Twine.h"

#include <algorithm>
#include <memory>

namespace {
// Turns a macro name into input: nothing is substituted in place, a source is linked in front of
// currentInput and the next scanToken reads the replacement from it. expandMacro collects the
// arguments from the current source, hands each to prescanMacroArgument, which calls back into
// expandMacro, and then pushes a TCppMacroInput that replays the body. The sources form a stack
// through previous, so a push must record the source that is current at that moment. The token
// budget and the two nesting counters in the context bound the recursion and the output.
std::string macroMessage(llvm::StringRef Text, llvm::StringRef Name) {
  return (llvm::Twine(" ") + Text + " " + Name).str();
}

// Queues Value as a one-shot integer token with both number and spelling. The text is cleared
// first because Twine::toVector appends to what is there.
void pushValue(TCppContext &Ctx, TCppToken &Token, int Value) {
  Token.intValue = Value;
  Token.text.clear();
  (llvm::Twine(Value)).toVector(Token.text);
  Ctx.currentInput =
      new TCppUngotToken(Ctx.currentInput, &Ctx, CPP_INT_CONST, Token);
}
} // namespace

// Returns 0 without pushing once the stream has kMaxReaders readers. Readers stay in the stream's
// list after running dry, so the limit counts replays over the stream's life, not just those in
// progress.
int TCppContext::pushTokenStreamInput(TCppTokenStream *Stream) {
  if (Stream->readers.size() >= TCppTokenStream::kMaxReaders)
    return 0;
  Stream->rewind();
  Stream->readers.push_back(
      std::make_unique<TCppTokenStreamInput>(currentInput, this, Stream));
  currentInput = Stream->readers.back().get();
  return 1;
}

// True means stop expanding. The budget grows with the source size but has a floor. The flag stays
// set, so the error is reported once and later calls return true at once.
bool TCppContext::checkExpansionBudget(llvm::StringRef MacroName) {
  if (expansionBudgetSpent)
    return true;
  uint64_t Budget =
      std::max(kMinExpansionTokens, kExpansionTokensPerByte * sourceBytes);
  if (expansionTokens <= Budget)
    return false;
  expansionBudgetSpent = true;
  CPPErrorToInfoLog(
      *this, macroMessage("Macro expansion too large (token budget spent)",
                          MacroName),
      "");
  return true;
}

// Returns 1 when a source was pushed and the caller should scan again, 0 when the name stands for
// itself or an error was reported. Until it is pushed, Input is held by the unique_ptr, so an
// early return frees it with the arguments collected so far.
int TCppContext::expandMacro(llvm::StringRef Name, TCppToken &Token) {
  TCppMacroSymbol *Symbol = lookupMacro(Name);
  if (Symbol && Symbol->definition && !Symbol->definition->undefined) {
    TCppMacro *Macro = Symbol->definition.get();
    if (Macro->busy)
      return 0;
    if (checkExpansionBudget(Name))
      return 0;
    if (expansionNesting >= kMaxNesting || argumentNesting >= kMaxNesting) {
      CPPErrorToInfoLog(*this, macroMessage("Macro nested too deeply", Name),
                        "");
      return 0;
    }
    auto Input = std::make_unique<TCppMacroInput>(currentInput, this, Macro);

    if (Macro->isFunctionLike()) {
      TCppToken Arg;
      int Tok = scanToken(Arg);
      Input->previous = currentInput;
      // A function-like name without a parenthesis is an ordinary identifier; the token read to
      // find out is put back.
      if (Tok != '(') {
        currentInput = new TCppUngotToken(currentInput, this, Tok, Arg);
        return 0;
      }
      const auto &Params = *Macro->parameters;
      for (size_t I = 0; I < Params.size(); ++I)
        Input->args.push_back(new TCppTokenStream);

      size_t Counted = 0;
      bool AnyRecorded = false;
      bool TooMany = false;
      int Depth = 0;
      for (;;) {
        Tok = scanToken(Arg);
        if (Tok < 1) {
          CPPErrorToInfoLog(*this, macroMessage("EOF in Macro ", Name), "");
          return 0;
        }
        if (Params.empty()) {
          if (Tok != ')')
            TooMany = true;
          break;
        }
        if (Depth == 0 && Tok == ',') {
          ++Counted;
          if (Counted == Params.size()) {
            TooMany = true;
            break;
          }
          continue;
        }
        if (Depth == 0 && Tok == ')') {
          // Each comma closes one argument and the parenthesis the last: F(a,b) counts 1 and then
          // 2. With one parameter, F() recorded nothing and stays at 0, so it is reported as too
          // few.
          if (!(Params.size() == 1 && !AnyRecorded))
            ++Counted;
          break;
        }
        if (Tok == '(')
          ++Depth;
        else if (Tok == ')')
          --Depth;
        if (!Input->args[Counted]->recordToken(Tok, Arg, getLineNumber()))
          return 0;
        AnyRecorded = true;
      }

      if (TooMany) {
        // Skip to the parenthesis that closes the list.
        int Nesting = Tok == '(' ? 1 : 0;
        // Nesting starts at 1 when the surplus token itself opened a parenthesis: for F((a)) on a
        // macro without parameters, the first ) lowers it to 0 and the second ends the skip.
        if (Tok != ')' || !Params.empty()) {
          for (;;) {
            Tok = scanToken(Arg);
            if (Tok < 1) {
              CPPErrorToInfoLog(*this, macroMessage("EOF in Macro ", Name), "");
              return 0;
            }
            if (Tok == '(')
              ++Nesting;
            else if (Tok == ')' && Nesting-- == 0)
              break;
          }
        }
        CPPShInfoLogMsg(*this, macroMessage("Too many args in Macro ", Name));
        return 0;
      }
      if (Counted < Params.size()) {
        CPPErrorToInfoLog(*this, macroMessage("Too few args in Macro ", Name),
                          "");
        return 0;
      }
      ++argumentNesting;
      struct Leave {
        int &Depth;
        ~Leave() { --Depth; }
      } Guard{argumentNesting};
      for (TCppTokenStream *&ArgStream : Input->args) {
        TCppTokenStream *Expanded = prescanMacroArgument(ArgStream, Arg);
        if (!Expanded)
          return 0;
        ArgStream = Expanded;
      }
    }

    if (!Macro->body)
      return 0;
    Macro->busy = 1;
    Macro->body->rewind();
    // Reading the arguments may have moved on to a later shader string: the
    // replay returns to the source that is current now.
    Input->previous = currentInput;
    Input->pushed = true;
    ++expansionNesting;
    currentInput = Input.release();
    return 1;
  }

  if (Name == "__LINE__") {
    pushValue(*this, Token, int(sourceLocLine(getLineNumber())));
    return 1;
  }
  if (Name == "__FILE__") {
    pushValue(*this, Token, sourceLocString(getLineNumber()));
    return 1;
  }
  if (Name == "__VERSION__") {
    // The shader's own version; the grammar's when #version named none of
    // the four.
    int Value =
        version == 100 || version == 300 || version == 310 || version == 320
            ? version
            : (isEssl3 ? 300 : 100);
    pushValue(*this, Token, Value);
    return 1;
  }
  return 0;
}

// Returns the expanded argument, or Arg itself when none of its names is a defined macro. On null
// the caller still owns Arg; when a new stream is returned, Arg has been deleted.
TCppTokenStream *TCppContext::prescanMacroArgument(TCppTokenStream *Arg,
                                                   TCppToken &Token) {
  Arg->rewind();
  bool NamesMacro = false;
  {
    TCppToken Probe;
    for (int Tok = Arg->readToken(Probe); Tok != -1;
         Tok = Arg->readToken(Probe))
      if (Tok == CPP_IDENTIFIER && isDefinedMacro(Probe.text))
        NamesMacro = true;
  }
  if (!NamesMacro)
    return Arg;

  auto Result = std::make_unique<TCppTokenStream>();
  // The barrier ends the argument: nothing beyond it is read.
  auto *Barrier = new TCppStringInput(0, currentInput, nullptr, nullptr);
  currentInput = Barrier;
  // Sources can still lie above the barrier when the budget stops the loop. Each is unlinked
  // before discard, which for a macro clears busy and deletes the object.
  auto PopBarrier = [&] {
    while (currentInput && currentInput != Barrier) {
      TCppInput *Top = currentInput;
      currentInput = Top->previous;
      Top->discard();
    }
    if (currentInput == Barrier)
      currentInput = Barrier->previous;
    delete Barrier;
  };
  if (!pushTokenStreamInput(Arg)) {
    PopBarrier();
    return nullptr;
  }
  for (;;) {
    int Tok = scanToken(Token);
    if (Tok < 1 || expansionBudgetSpent)
      break;
    if (Tok == CPP_IDENTIFIER) {
      std::string Name = Token.text.str().str();
      if (expandMacro(Name, Token) == 1)
        continue;
      Token.text = Name;
    }
    if (!Result->recordToken(Tok, Token, getLineNumber())) {
      PopBarrier();
      return nullptr;
    }
  }
  PopBarrier();
  // The argument's readers go with the result; the argument is not needed.
  for (auto &Reader : Arg->readers)
    Result->readers.push_back(std::move(Reader));
  Arg->readers.clear();
  delete Arg;
  return Result.release();
}
