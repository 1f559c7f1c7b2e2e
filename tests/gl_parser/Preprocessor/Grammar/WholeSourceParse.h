//===- WholeSourceParse.h - One source through a grammar driver -*- C++ -*-===//
//
// The grammar action tests run whole sources through the preprocessor, the
// scanner and the parser of a grammar over the fixture's parse context.
//
//===----------------------------------------------------------------------===//
#ifndef TESTS_GL_PARSER_PREPROCESSOR_GRAMMAR_WHOLESOURCEPARSE_H
#define TESTS_GL_PARSER_PREPROCESSOR_GRAMMAR_WHOLESOURCEPARSE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"

// Parses Source with D over P; 0 when it parsed. The fixtures' tables have
// no built-in variables to resize, so no sizing is left pending.
inline int parseWholeSource(TGrammarDriver &D, TParseContext &P,
                            const char *Source) {
  P.fragDataSizingPending = 0;
  P.secondaryFragDataSizingPending = 0;
  D.initPreprocessor(P, false);
  D.startPreprocessing();
  int Result = D.parseStrings(&Source, 1, &P, 1);
  D.finishPreprocessor();
  D.cleanupScanner();
  return Result;
}

template <class Driver>
int parseWholeSource(TParseContext &P, const char *Source) {
  Driver D;
  return parseWholeSource(D, P, Source);
}

// With the ESSL 3.x grammar when Essl3, else with the ESSL 1.00 one.
inline int parseWholeSource(bool Essl3, TParseContext &P, const char *Source) {
  return Essl3 ? parseWholeSource<TGrammarDriverEssl3>(P, Source)
               : parseWholeSource<TGrammarDriverEssl100>(P, Source);
}

#endif // TESTS_GL_PARSER_PREPROCESSOR_GRAMMAR_WHOLESOURCEPARSE_H
