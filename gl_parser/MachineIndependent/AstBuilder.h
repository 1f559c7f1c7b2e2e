//===- AstBuilder.h - Construction of syntax-tree nodes ---------*- C++ -*-===//
//
// TAstBuilder makes every syntax-tree node the grammars and the parse context
// ask for. Each operation checks the operand classes its operator accepts,
// converts operands where the language allows (int to uint only, and only
// while implicit conversion is on), lets the new node promote itself to its
// result type and folds it into a constant when all its operands are
// constants. A refused construction gives null and writes nothing: the
// caller reports the user's error in its own words. Only broken interface
// rules are written, as "INTERNAL ERROR: " lines of the builder's sink.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_ASTBUILDER_H
#define GL_PARSER_MACHINEINDEPENDENT_ASTBUILDER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include <cstdint>

#define VGLC_INTERMEDIATE_PATH "gl_parser/MachineIndependent/Intermediate"

// What node construction needs to know of the compile it serves; the parse
// context implements it.
class TAstBuildContext {
public:
  virtual ~TAstBuildContext() = default;
  // The language version of the shader (100, 300, 310, 320).
  virtual int getShaderVersion() const = 0;
};

// Four component indices of a swizzle and how many are used.
struct TComponentSelection {
  int32_t offsets[4];
  int32_t count;
};

// Writes a position as diagnostics show it: "line:column", or "line:? "
// when the column is unknown. Returns the text length.
int formatSourcePos(TSourceLoc Pos, char (&Buf)[64]);
// Appends "<Prefix><position>: <Message>\n" to Sink.
void writeSinkLine(TInfoSink &Sink, const char *Prefix, TSourceLoc Pos,
                   const char *Message);
inline void writeInternalError(TInfoSink &Sink, TSourceLoc Pos,
                               const char *Message) {
  writeSinkLine(Sink, "INTERNAL ERROR: ", Pos, Message);
}

// Identity of two types for the operator rules: basic type, shape, every
// array dimension, and structure (same field list, or equal mangled names of
// two structures). Qualifier and precision are ignored.
bool isSameTypeShape(const TSlType &A, const TSlType &B);

class TAstBuilder {
public:
  TAstBuilder(TInfoSink &Sink, bool ImplicitIntToUint)
      : InfoSink(Sink), ImplicitIntToUint(ImplicitIntToUint) {}

  TInfoSink &getInfoSink() const { return InfoSink; }
  bool allowsImplicitIntToUint() const { return ImplicitIntToUint; }

  // The conversions of GL_EXT_shader_implicit_conversions (int to uint, int
  // and uint to float, and the vectors of each) apply while the flag that
  // Enabled points to is set; null turns them off.
  void setExtensionConversions(const uint8_t *Enabled) {
    ExtensionConversions = Enabled;
  }
  bool extensionConversionsOn() const {
    return ExtensionConversions && *ExtensionConversions;
  }
  // From converts to To by the extension: same shape, no array or
  // structure, and one of the three basic-type conversions.
  bool convertsByExtension(const TSlType &From, const TSlType &To) const;

  // Expressions.
  TAstTypedNode *buildBinary(int32_t Op, TAstTypedNode *Left,
                             TAstTypedNode *Right, TSourceLoc Pos,
                             const TAstBuildContext &Context);
  TAstTypedNode *buildAssign(int32_t Op, TAstTypedNode *Left,
                             TAstTypedNode *Right, TSourceLoc Pos,
                             bool OpaqueConversion);
  TAstTypedNode *buildIndex(int32_t Op, TAstTypedNode *Base,
                            TAstTypedNode *Index, TSourceLoc Pos);
  TAstTypedNode *buildUnary(int32_t Op, TAstNode *Operand, TSourceLoc Pos);

  // Conversions.
  TAstTypedNode *convertNode(int32_t Op, const TSlType &Target,
                             TAstTypedNode *Node, bool OpaqueConversion);
  TAstConstantNode *promoteConstant(uint32_t TargetBasicType,
                                    TAstConstantNode *Node);

  // Aggregates.
  TAstNode *setAggregateOperator(TAstNode *Node, int32_t Op, TSourceLoc Pos);
  TAstAggregateNode *appendToAggregate(TAstNode *Left, TAstNode *Right,
                                       TSourceLoc Pos,
                                       TAstAggregateNode *LeftAggregate);
  TAstAggregateNode *wrapInAggregate(TAstNode *Node, TSourceLoc Pos);

  // Selections and the comma.
  TAstNode *buildIf(TAstTypedNode *Cond, TAstNode *TrueStmt,
                    TAstNode *FalseStmt, TSourceLoc Pos);
  TAstTypedNode *buildTernary(TAstTypedNode *Cond, TAstTypedNode *TrueExpr,
                              TAstTypedNode *FalseExpr, TSourceLoc Pos);
  TAstSelectionNode *buildSwitch(TAstTypedNode *Selector, TAstNode *Body,
                                 TSourceLoc Pos);
  TAstTypedNode *buildComma(TAstTypedNode *Left, TAstTypedNode *Right,
                            TSourceLoc Pos, bool KeepConstness);

  // Constants, loops and branches.
  TAstConstantNode *buildConstant(ConstantUnion *Values, const TSlType &T,
                                  TSourceLoc Pos);
  TAstAggregateNode *buildSwizzleList(const TComponentSelection &Selection,
                                      TSourceLoc Pos);
  TAstLoopNode *buildLoop(TAstNode *Body, TAstTypedNode *Cond,
                          TAstTypedNode *Terminal, bool TestFirst,
                          TSourceLoc Pos);
  TAstBranchNode *buildBranch(int32_t Op, TAstTypedNode *Expr, TSourceLoc Pos);

  // A built-in call whose arguments are all constants, or null.
  TAstConstantNode *foldCall(int32_t Op,
                             const TAstAggregateNode::TNodeList &Args);

  // The finished tree gets its root operator.
  bool finishTree(TAstNode *Root);
  // Hands a discarded tree to the node-removal walk when one is installed.
  void releaseTree(TAstNode *Root);
  using TTreeRemover = void (*)(TAstNode *Root);
  void setTreeRemover(TTreeRemover R) { TreeRemover = R; }

private:
  void internalError(TSourceLoc Pos, const char *Message) {
    writeInternalError(InfoSink, Pos, Message);
  }

  TInfoSink &InfoSink;
  bool ImplicitIntToUint;
  const uint8_t *ExtensionConversions = nullptr;
  TTreeRemover TreeRemover = nullptr;
};

// Equality of two constant value arrays of the given type (folding of == and
// != on structures and arrays).
bool constantsEqual(const TSlType &T, const ConstantUnion *A,
                    const ConstantUnion *B);
bool constantStructsEqual(const TSlType &T, const ConstantUnion *A,
                          const ConstantUnion *B);

// A pool array of N values.
ConstantUnion *newConstantArray(size_t N);

#endif // GL_PARSER_MACHINEINDEPENDENT_ASTBUILDER_H
