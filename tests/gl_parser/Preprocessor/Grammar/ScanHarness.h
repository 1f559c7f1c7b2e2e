//===- ScanHarness.h - Runs shader text through the real scanners -*- C++ -*-=//
//
// A parse context with a symbol table, a grammar driver whose parse only
// pulls tokens from its grammar's scanner (recording code and value), and
// helpers that run one compile's set-up, strings and tear-down with either
// the scanning driver or the real one.
//
//===----------------------------------------------------------------------===//
#ifndef TESTS_GL_PARSER_PREPROCESSOR_GRAMMAR_SCANHARNESS_H
#define TESTS_GL_PARSER_PREPROCESSOR_GRAMMAR_SCANHARNESS_H

#include "../PreprocessorHarness.h"

#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"
#include "gl_parser/Preprocessor/Grammar/ParserValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace scantest {

// Gives the test thread a pool for the duration of each test.
class PoolTest : public ::testing::Test {
protected:
  void SetUp() override { createThreadPool(); }
  void TearDown() override { destroyThreadPool(); }
};

// A parse context whose symbol table has the built-in and global levels.
struct Context {
  Context(int Version, bool Vulkan = false) : parse(Version, pptest::Fragment) {
    table.push();
    table.push();
    parse.vulkan = Vulkan;
    parse.symbolTable = &table;
  }
  // Enters a structure type name into the global level.
  void declareStruct(const std::string &Name) {
    table.insert(new TSlVariable(poolName(Name), TSlType(EbtStruct),
                                 /*IsTypeName=*/true));
  }
  void declareVariable(const std::string &Name) {
    table.insert(new TSlVariable(poolName(Name), TSlType(EbtFloat)));
  }
  static llvm::StringRef poolName(const std::string &Name) {
    TString *S = NewPoolTString(Name.c_str());
    return llvm::StringRef(S->data(), S->size());
  }
  TSlSymbolTable table;
  pptest::TestParseContext parse;
};

struct Scanned {
  int code;
  TSourceLoc line;
  int32_t i;
  float f;
  uint8_t b;
  std::string text; // identifiers and fields
  TSlSymbol *symbol;
};

template <class Base, int (*Lex)(TParserValue *, TParseContextBase &),
          void (*Release)(TScannerState &), int Identifier, int TypeName,
          int Field>
class ScanningDriver : public Base {
public:
  int parse(TParseContextBase &C) override {
    this->State.context = &C;
    for (int Guard = 0; Guard < 100000; ++Guard) {
      TParserValue V;
      std::memset(&V, 0, sizeof(V));
      int Code = Lex(&V, C);
      Scanned S{Code, V.line, V.lex.i, V.lex.f, V.lex.b, "", nullptr};
      if (Code == Identifier || Code == TypeName || Code == Field) {
        S.text.assign(V.lex.string, V.lex.length);
        S.symbol = Code == Field ? nullptr : V.lex.symbol;
      }
      if (Code <= 0 || Code == 256)
        break;
      tokens.push_back(S);
    }
    Release(this->State);
    this->State.context = nullptr;
    return C.getErrorFlag() || C.getErrorCount() > 0 ? 1 : 0;
  }
  std::vector<Scanned> tokens;
};

using Scanning3 = ScanningDriver<TGrammarDriverEssl3, yy3lex, yy3ReleaseBuffer,
                                 411, 412, 417>;
using Scanning100 = ScanningDriver<TGrammarDriverEssl100, yy2lex,
                                   yy2ReleaseBuffer, 295, 296, 300>;

struct ScanRun {
  int result = -1;
  std::vector<Scanned> tokens;
  // The log without the preprocessor's own error lines, which are kept in
  // preprocessorLog.
  std::vector<std::string> log;
  std::vector<std::string> preprocessorLog;
  bool errorFlag = false;
};

// One compile of Strings with Driver: set-up, the strings, tear-down.
template <class Driver>
ScanRun compile(Driver &D, Context &C,
                const std::vector<const char *> &Strings) {
  ScanRun R;
  D.initPreprocessor(C.parse, false);
  D.startPreprocessing();
  R.result = D.parseStrings(Strings.data(), int(Strings.size()), &C.parse, 1);
  D.finishPreprocessor();
  D.cleanupScanner();
  for (std::string &L : C.parse.logLines())
    (L.find("GLSL compile error: ") != std::string::npos ? R.preprocessorLog
                                                         : R.log)
        .push_back(L);
  R.errorFlag = C.parse.errorFlag;
  return R;
}

// Hands Texts to the token feed as they are, one token each, so the scanner
// sees texts the preprocessor would rewrite (suffixes, leading zeros).
class RawTextInput : public TCppInput {
public:
  RawTextInput(std::vector<std::string> Texts, TCppContext *Context)
      : TCppInput(0, nullptr, nullptr, Context), texts(std::move(Texts)) {}
  int scan(TCppToken &Token) override {
    if (next >= texts.size())
      return -1;
    Token.text = texts[next++];
    return CPP_INT_CONST;
  }
  std::vector<std::string> texts;
  size_t next = 0;
};

template <class Driver>
ScanRun scanRaw(Context &C, const std::vector<std::string> &Texts) {
  Driver D;
  D.initPreprocessor(C.parse, false);
  D.startPreprocessing();
  TCppContext *Cpp = D.cppContext;
  RawTextInput Input(Texts, Cpp);
  TCppInput *Saved = Cpp->currentInput;
  Cpp->currentInput = &Input;
  Cpp->parseContext = &C.parse;
  Cpp->restartScanner(nullptr, Cpp->scannerState);
  C.parse.setReachedEndOfInput(false);
  *Cpp->lineLocation = 1;
  ScanRun R;
  R.result = D.parse(C.parse);
  Cpp->currentInput = Saved;
  D.finishPreprocessor();
  D.cleanupScanner();
  R.tokens = D.tokens;
  R.log = C.parse.logLines();
  R.errorFlag = C.parse.errorFlag;
  return R;
}

inline ScanRun scan3(Context &C, const std::string &Source) {
  Scanning3 D;
  ScanRun R = compile(D, C, {Source.c_str()});
  R.tokens = D.tokens;
  return R;
}
inline ScanRun scan100(Context &C, const std::string &Source) {
  Scanning100 D;
  ScanRun R = compile(D, C, {Source.c_str()});
  R.tokens = D.tokens;
  return R;
}
inline ScanRun parse3(Context &C, const std::vector<const char *> &Strings) {
  TGrammarDriverEssl3 D;
  return compile(D, C, Strings);
}
inline ScanRun parse100(Context &C, const std::vector<const char *> &Strings) {
  TGrammarDriverEssl100 D;
  return compile(D, C, Strings);
}

inline std::vector<int> codes(const ScanRun &R) {
  std::vector<int> V;
  for (const Scanned &S : R.tokens)
    V.push_back(S.code);
  return V;
}

} // namespace scantest

#endif
