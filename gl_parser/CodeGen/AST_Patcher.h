//===- AST_Patcher.h - One rewriting walk over the syntax tree --*- C++ -*-===//
//
// AST_Patcher runs once per shader, after semantic analysis and before the
// tree is dumped, stored or generated. In one walk it moves the initialisers
// of global variables into main, makes a geometry shader's main start by
// clearing gl_Layer and gl_ViewportIndex, checks that a tessellation-control
// shader indexes its per-vertex outputs only by gl_InvocationID, resolves a
// precision for every typed node (computing the selected built-ins in high
// precision and inserting conversion nodes where an operand's precision must
// change), and marks the nodes whose evaluation may write a variable.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_CODEGEN_AST_PATCHER_H
#define GL_PARSER_CODEGEN_AST_PATCHER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/AstNode.h"

#include "llvm/ADT/StringMap.h"

#include <map>
#include <string>

class AST_Patcher : public TShHandle {
public:
  // Words and flag bytes of the options block the patcher reads.
  enum : unsigned {
    OptDefaultPrecisionHigh = 4,
    OptAllBuiltInsHigh = 7,
    OptStatementPrecision = 10,
    OptTrackTemporaries = 3, // a flag byte
  };
  // The word of the high-precision switches that holds the common and
  // integer built-ins (the compile driver's "common_functions" word).
  static constexpr unsigned CommonFunctionWord = 1;

  AST_Patcher(uint32_t ShaderKind, TInfoSink *Sink,
              const TShCompileOptions &Options);
  ~AST_Patcher() override;

  bool run(TAstNode *Root) override { return dispatch(Root); }
  // The main entry: root preparation, then the walk.
  bool dispatch(TAstNode *Root);

  void setFragmentLayout(uint32_t Word, uint16_t Value, uint8_t Byte) override;

  // Set when a per-vertex output was indexed by anything but
  // gl_InvocationID in a tessellation-control shader.
  bool hasInvalidIndex() const { return InvalidIndex; }
  // Set when the walk met a discard statement.
  bool hasDiscard() const { return DiscardUsed; }
  uint32_t getDefaultPrecision() const { return DefaultPrecision; }

  struct SwitchLookup {
    bool Listed;
    bool On;
  };
  // Whether an operator code is one of the switchable built-ins and whether
  // its switch is on.
  SwitchLookup lookupHighPrecisionSwitch(int32_t Op) const;

  void visitBinary(TAstBinaryNode *N);
  void visitUnary(TAstUnaryNode *N);
  void visitSymbol(TAstSymbolNode *) {}
  void visitConstant(TAstConstantNode *) {}
  void visitAggregate(TAstAggregateNode *N);
  void visitSelection(TAstSelectionNode *N);
  void visitBranch(TAstBranchNode *N);
  void visitLoop(TAstLoopNode *N);

  void moveGlobalInitializersIntoMain(TAstNode *Root);
  void initLayerAndViewportIndex(TAstAggregateNode *Main);
  // A unary conversion of Operand to high (or medium) precision.
  TAstUnaryNode *makePrecisionConversion(TAstNode *Operand, bool ToHigh);

private:
  void visitNode(TAstNode *N);
  bool isForcedHigh(int32_t Op) const;
  void settle(TAstNode *N, uint32_t Precision);
  void setFieldPrecision(TSlType &T, uint32_t Precision);
  bool promoteAssignedPrecision(TAstNode *R, uint32_t Precision);
  TAstBinaryNode *makeZeroAssignment(llvm::StringRef Name);

  uint32_t DefaultPrecision;
  bool TcsLvalue = false;
  bool InvalidIndex = false;
  bool DiscardUsed = false;
  llvm::StringMap<uint32_t> PrecisionMap;
  TAstAggregateNode *CurrentFunction = nullptr;
  std::map<std::string, TAstAggregateNode *> FunctionMap;
  struct {
    uint32_t Word = 0;
    uint16_t Value = 0;
    uint8_t Byte = 0;
  } FragmentLayout;
};

#endif // GL_PARSER_CODEGEN_AST_PATCHER_H
