//===- MacroTable.cpp - The macro table, #define and #undef ---------------===//
//
// #define records a macro's parameter list and body (blanks and comments
// kept as single blanks, so that redefinitions can be compared exactly) and
// enforces the redefinition rules; #undef marks a definition undefined. GL_ES
// and, when asked for, GL_FRAGMENT_PRECISION_HIGH are defined at set-up.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/MacroTable.h"

#include "gl_parser/Preprocessor/AtomTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/TokenStream.h"

namespace {
// Reads #define and #undef directives token by token and keeps the resulting definitions in a
// scope's name map. handleDefine reads the directive into a fresh TCppMacro before it checks the
// name against builtins and live definitions, then stores a symbol through addSymbol and fills in
// its definition. A symbol stays in the map after #undef with its undefined flag set, so whoever
// gets one from lookupMacro has to test the definition and that flag. defineBuiltinMacros goes to
// addSymbol directly and so bypasses the checks made for shader text.
constexpr int kMaxScopes = 15;

// Reports an error found after the body's newline was read, at the line of
// the directive itself.
void reportOnDirectiveLine(TCppContext &Ctx, llvm::StringRef Message,
                           llvm::StringRef Name) {
  Ctx.decLineNumber();
  CPPErrorToInfoLog(Ctx, Message, Name);
  Ctx.incLineNumber();
}

// A missing body equals an empty one. Codes are compared first, and the spelling just for codes
// above 256, so 16 and 0x10 differ although their values agree. Both streams are rewound, which
// loses any read position they had.
bool sameBody(TCppTokenStream *A, TCppTokenStream *B) {
  TCppTokenStream Empty;
  TCppTokenStream *X = A ? A : &Empty;
  TCppTokenStream *Y = B ? B : &Empty;
  X->rewind();
  Y->rewind();
  TCppToken TA, TB;
  for (;;) {
    int CA = X->readToken(TA);
    int CB = Y->readToken(TB);
    if (CA != CB)
      return false;
    if (CA == -1)
      return true;
    if (CA > 256 && TA.text != TB.text)
      return false;
  }
}
} // namespace

TCppMacro::TCppMacro() = default;

TCppMacro::~TCppMacro() { delete body; }

// Source must be another object, since the old body is deleted before Source's is taken.
void TCppMacro::assign(TCppMacro &Source) {
  busy = Source.busy;
  undefined = Source.undefined;
  parameters = Source.parameters;
  delete body;
  body = Source.body;
  Source.body = nullptr;
}

TCppScope::~TCppScope() {
  for (auto &Entry : symbols)
    delete Entry.second;
}

TCppMacroSymbol *TCppScope::lookup(llvm::StringRef Name) const {
  // A no from the shape filter is final, so addSymbol has to register a name there as well as in
  // the map.
  if (!mayHold(Name))
    return nullptr;
  auto It = symbols.find(Name);
  return It == symbols.end() ? nullptr : It->second;
}

TCppMacroSymbol *TCppScope::addSymbol(std::unique_ptr<TCppMacroSymbol> Symbol,
                                      TCppContext &Context) {
  nameShapes.add(Symbol->name);
  TCppMacroSymbol *&Slot = symbols[Symbol->name];
  if (!Slot) {
    Slot = Symbol.release();
    return Slot;
  }
  // After #undef the slot is reused: it gets Symbol's definition, or an empty one for handleDefine
  // to fill.
  if (Slot->definition && Slot->definition->undefined) {
    Slot->definition = std::move(Symbol->definition);
    if (!Slot->definition)
      Slot->definition = std::make_unique<TCppMacro>();
    Slot->definition->undefined = 0;
    Slot->name = Symbol->name;
    return Slot;
  }
  CPPErrorToInfoLog(Context, "Tried to define a duplicate symbol", "");
  return Slot;
}

// Searches from this context's scope outwards through parent, at most kMaxScopes scopes. An
// undefined symbol is returned too, and ends the search.
TCppMacroSymbol *TCppContext::lookupMacro(llvm::StringRef Name) const {
  int Depth = 0;
  for (const TCppScope *S = &macros; S && Depth < kMaxScopes;
       S = S->parent, ++Depth)
    if (TCppMacroSymbol *Sym = S->lookup(Name))
      return Sym;
  return nullptr;
}

bool TCppContext::isDefinedMacro(llvm::StringRef Name) const {
  TCppMacroSymbol *Sym = lookupMacro(Name);
  return Sym && Sym->definition && !Sym->definition->undefined;
}

int TCppContext::defineBuiltinMacros(bool DefineFragmentPrecisionHigh) {
  auto Define = [&](const TCppAtomString &Name) {
    auto Symbol = std::make_unique<TCppMacroSymbol>();
    Symbol->name = std::string(Name.text, Name.length);
    Symbol->definition = std::make_unique<TCppMacro>();
    Symbol->definition->body = new TCppTokenStream;
    TCppToken One;
    // recordToken keeps the text and not intValue; on replay the value is worked out again from
    // the text.
    One.text = "1";
    One.intValue = 1;
    Symbol->definition->body->recordToken(CPP_INT_CONST, One, 0);
    macros.addSymbol(std::move(Symbol), *this);
  };
  Define(CPP_ATOM_GL_ES_string);
  if (DefineFragmentPrecisionHigh)
    Define(CPP_ATOM_GL_FRAGMENT_PRECISION_HIGH_string);
  return 1;
}

// Returns the newline code when the definition is stored or repeats an equal one, CPP_IDENTIFIER
// after a duplicate parameter, and 0 after the other errors. Definition owns the parameter list
// and the body, so an early return frees them.
int TCppContext::handleDefine(TCppToken &Token) {
  int Tok = scanToken(Token);
  std::string Name = Token.text.str().str();
  auto ClearBlanks = [&] {
    if (currentInput)
      currentInput->reportBlanks = false;
  };
  if (Tok != CPP_IDENTIFIER) {
    CPPErrorToInfoLog(*this, "can only define identifiers.", Name);
    return 0;
  }

  auto Definition = std::make_unique<TCppMacro>();
  Tok = scanToken(Token);
  // For a parenthesis, intValue tells whether a blank came before it. #define F(a) a takes a
  // parameter, while #define F (a) is an object-like macro with the body (a).
  if (Tok == '(' && Token.intValue == 0) {
    Definition->parameters.emplace();
    auto &Params = *Definition->parameters;
    Tok = scanToken(Token);
    if (Tok != ')') {
      for (;;) {
        if (Tok != CPP_IDENTIFIER) {
          CPPErrorToInfoLog(*this, "argument must be an identifier.", Name);
          ClearBlanks();
          return 0;
        }
        for (const std::string &P : Params)
          if (Token.text == P) {
            CPPErrorToInfoLog(*this, "duplicate macro arguments", P);
            ClearBlanks();
            return CPP_IDENTIFIER;
          }
        Params.push_back(Token.text.str().str());
        Tok = scanToken(Token);
        if (Tok == ',') {
          Tok = scanToken(Token);
          continue;
        }
        if (Tok == ')')
          break;
        CPPErrorToInfoLog(*this, "malformed argument list", "#define");
        ClearBlanks();
        return 0;
      }
    }
    Tok = scanToken(Token);
  }

  if (currentInput)
    currentInput->reportBlanks = true;
  auto *Body = new TCppTokenStream;
  Definition->body = Body;
  bool LastWasBlank = false;
  while (Tok != '\n' && Tok > 0) {
    // A backslash before the newline continues the directive, and neither is recorded.
    // LastWasBlank survives the join, so blanks on both sides of it leave a single blank in the
    // body. A backslash elsewhere is recorded as itself.
    if (Tok == '\\') {
      int Next = scanToken(Token);
      if (Next == '\n') {
        Tok = scanToken(Token);
        continue;
      }
      if (!Body->recordToken('\\', Token, 0)) {
        ClearBlanks();
        return 0;
      }
      LastWasBlank = false;
      Tok = Next;
      continue;
    }
    if (Tok == ' ' && LastWasBlank) {
      Tok = scanToken(Token);
      continue;
    }
    if (!Body->recordToken(Tok, Token, 0)) {
      ClearBlanks();
      return 0;
    }
    LastWasBlank = Tok == ' ';
    Tok = scanToken(Token);
  }
  ClearBlanks();

  // Checked only now that the body has been read, so a refused directive is still consumed up to
  // its end.
  if (cppIsBuiltinAtom(cppAtomFromText(Name))) {
    reportOnDirectiveLine(*this, "must not redefine builtins", Name);
    return 0;
  }

  if (TCppMacroSymbol *Existing = lookupMacro(Name);
      Existing && Existing->definition && !Existing->definition->undefined) {
    TCppMacro &Old = *Existing->definition;
    const char *Mismatch = nullptr;
    size_t OldCount = Old.parameters ? Old.parameters->size() : 0;
    size_t NewCount =
        Definition->parameters ? Definition->parameters->size() : 0;
    if (OldCount != NewCount) {
      Mismatch = "must not redefine a macro with different number of arguments";
    } else {
      // Names have to agree in order: after F(a) a, the definition F(b) b is refused although it
      // expands alike.
      for (size_t I = 0; I < OldCount && !Mismatch; ++I)
        if ((*Old.parameters)[I] != (*Definition->parameters)[I])
          Mismatch = "must not redefine a macro with different arguments";
    }
    if (!Mismatch && !sameBody(Old.body, Definition->body))
      Mismatch = "new macro body must match the old macro body";
    if (Mismatch) {
      reportOnDirectiveLine(*this, Mismatch, Name);
      return 0;
    }
    return '\n';
  }

  // A reserved name stays known, without a body: defined for #ifdef, never
  // expanded.
  bool Reserved =
      reserveGlPrefix == 1 && llvm::StringRef(Name).starts_with("GL_");
  auto Symbol = std::make_unique<TCppMacroSymbol>();
  // Name is moved away here; Reserved had to be worked out before, and the report below takes
  // Stored->name.
  Symbol->name = std::move(Name);
  if (Reserved)
    Symbol->definition = std::make_unique<TCppMacro>();
  TCppMacroSymbol *Stored = macros.addSymbol(std::move(Symbol), *this);
  if (Reserved) {
    reportOnDirectiveLine(*this, ": name must not start with GL_",
                          Stored->name);
    return 0;
  }
  // A name new to the table takes the definition read above; a stored one
  // takes its state.
  if (Stored->definition)
    Stored->definition->assign(*Definition);
  else
    Stored->definition = std::move(Definition);
  return '\n';
}

// Returns the code that ended the directive, newline or -1, on success and 0 after an error. A
// name that is not defined is accepted silently.
int TCppContext::handleUndef(TCppToken &Token) {
  int Tok = scanToken(Token);
  if (Tok == CPP_IDENTIFIER) {
    std::string Name = Token.text.str().str();
    if (cppIsBuiltinAtom(cppAtomFromText(Name))) {
      CPPErrorToInfoLog(*this, "cannot #undef a builtin", "");
      return 0;
    }
    Tok = scanToken(Token);
    // The end of the input ends the directive like a newline.
    if (Tok != '\n' && Tok != -1) {
      CPPErrorToInfoLog(*this, "spurious tokens trailing an #undef", "");
      return 0;
    }
    // Just the flag changes; the body and parameters stay until a later #define replaces them.
    if (isDefinedMacro(Name))
      lookupMacro(Name)->definition->undefined = 1;
    return Tok;
  }
  if (Tok == '\n') {
    CPPErrorToInfoLog(*this, "#undef must have a symbol", "");
    return 0;
  }
  CPPErrorToInfoLog(*this, "can only undef an identifier", "");
  return 0;
}
