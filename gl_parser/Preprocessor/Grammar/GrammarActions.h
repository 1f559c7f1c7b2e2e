//===- GrammarActions.h - Shared work of the grammar rule actions -*- C++ -*-=//
//
// The operator and statement rules of the two grammars do the same work with
// a few differences of dialect (the ESSL 1.00 stage checks of operators, its
// messages and the missing label bookkeeping of its statements). That work
// lives here so both grammars run one copy and it can be driven without a
// parser. Every action reports through the parse context and hands back a
// substitute node after a refused construction, so the parse goes on.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARACTIONS_H
#define GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARACTIONS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"

#include <cstdint>

class TGrammarActions : public TAstBuildContext {
public:
  TGrammarActions(TParseContext &Context, bool Essl100)
      : C(Context), Essl100(Essl100) {}

  int getShaderVersion() const override { return static_cast<int>(C.version); }

  // Operators.
  static const char *unaryOperatorText(uint32_t Op);
  // ESSL 1.00 only: the operators tied to some stages.
  void checkVertexFragmentOperator(uint32_t Location, const char *Text);
  void checkPackOperator(uint32_t Location, const char *Text);
  TAstNode *prefixIncDec(uint32_t Location, int32_t Op, TAstNode *Operand);
  TAstNode *unary(uint32_t Location, int32_t Op, TAstNode *Operand);
  // Right may be replaced (shift operands); the grammar writes it back.
  TAstNode *binary(uint32_t Location, int32_t Op, const char *Text,
                   TAstNode *Left, TAstNode *&Right);
  TAstNode *conditional(uint32_t Location, TAstNode *Cond, TAstNode *TrueExpr,
                        TAstNode *FalseExpr);
  TAstNode *assign(uint32_t Location, int32_t Op, TAstNode *Left,
                   TAstNode *Right);
  TAstNode *comma(uint32_t Location, TAstNode *Left, TAstNode *Right);
  TAstNode *constantExpression(TAstNode *Node);
  // The const bool false that replaces a refused comparison.
  TAstNode *falseConstant(uint32_t Location);

  // Scopes: a full scope moves the symbol table and the precision stacks.
  void openScope();
  void closeScope();
  void openPrecisionScope();
  void closePrecisionScope();

  // Statements.
  TAstNode *sequence(TAstNode *List);
  TAstNode *loopBodyStatement(TAstNode *Statement);
  TAstNode *statementList(TAstNode *Statement);
  TAstNode *appendStatement(TAstNode *List, TAstNode *Statement);
  void beginIf();
  TAstNode *endIf(uint32_t Location, TAstNode *Cond, TAstNode *TrueStmt,
                  TAstNode *FalseStmt);
  TAstNode *condition(TAstNode *Expr);
  void beginSwitch();
  TAstNode *endSwitch(uint32_t Location, TAstNode *Selector, TAstNode *Body);
  TAstNode *switchStatementList(TAstNode *List);
  TAstNode *caseLabel(uint32_t Location, TAstNode *Expr);
  TAstNode *defaultLabel(uint32_t Location);
  void beginWhileOrFor();
  TAstNode *endWhile(uint32_t Location, TAstNode *Cond, TAstNode *Body);
  void beginDo();
  TAstNode *endDo(uint32_t DoLocation, uint32_t WhileLocation,
                  uint32_t SemicolonLocation, TAstNode *Body, TAstNode *Cond);
  TAstNode *endFor(uint32_t Location, uint32_t ParenLocation, TAstNode *Init,
                   TAstNode *Cond, TAstNode *Increment, TAstNode *Body);
  TAstNode *continueStatement(uint32_t Location);
  TAstNode *breakStatement(uint32_t Location);
  TAstNode *returnStatement(uint32_t Location);
  TAstNode *returnValue(uint32_t Location, TAstNode *Expr);
  TAstNode *discardStatement(uint32_t Location);

private:
  void pushControlConstruct(bool LabelsAllowed);
  void popControlConstruct();
  bool isMain() const;

  TParseContext &C;
  bool Essl100;
};

#endif // GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARACTIONS_H
