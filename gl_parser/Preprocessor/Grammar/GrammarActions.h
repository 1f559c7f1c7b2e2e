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

#include "gl_parser/Include/PublicType.h"
#include "gl_parser/Include/SourceLoc.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"
#include "gl_parser/Preprocessor/Grammar/ParserValue.h"

#include <cstdint>
#include <utility>

// The checker's record of a grammar type: the same fields under the names
// the parse context's services use.
TTypeSpec makeTypeSpec(const TPublicType &Type);

class TGrammarActions : public TAstBuildContext {
public:
  TGrammarActions(TParseContext &Context, bool Essl100)
      : C(Context), Essl100(Essl100) {}

  int getShaderVersion() const override { return static_cast<int>(C.version); }

  // Primary and postfix expressions.
  TAstNode *variable(TSourceLoc Location, TSlSymbol *Symbol,
                     llvm::StringRef Name);
  TAstNode *literal(TSourceLoc Location, uint32_t Basic, ConstantUnion Value);
  TAstNode *index(TSourceLoc Location, TAstNode *Base, TAstNode *Index);
  TAstNode *dot(TSourceLoc Location, TAstNode *Base, llvm::StringRef Field);
  TAstNode *postfixIncDec(TSourceLoc Location, int32_t Op, TAstNode *Operand);
  TAstNode *integerExpression(TAstNode *Node);
  // A method call: array length() becomes the length operation on Base,
  // anything else is refused and goes on as the plain call CallNode.
  TAstNode *method(TSourceLoc Location, TAstNode *Base, TSlFunction *Function,
                   TAstNode *CallNode);

  // Calls and constructors.
  TAstNode *call(TSourceLoc Location, TSlFunction *Function, TAstNode *Arguments);
  TAstNode *firstArgument(TSlFunction *Function, TAstNode *Argument);
  TAstNode *furtherArgument(TSlFunction *Function, TAstNode *Arguments,
                            TAstNode *Argument, TSourceLoc CommaLocation);
  TSlFunction *namedFunction(TSourceLoc Location, llvm::StringRef Name);
  TSlFunction *constructor(TPublicType Type);

  // Operators.
  static const char *unaryOperatorText(uint32_t Op);
  // ESSL 1.00 only: the operators tied to some stages.
  void checkVertexFragmentOperator(TSourceLoc Location, const char *Text);
  void checkPackOperator(TSourceLoc Location, const char *Text);
  TAstNode *prefixIncDec(TSourceLoc Location, int32_t Op, TAstNode *Operand);
  TAstNode *unary(TSourceLoc Location, int32_t Op, TAstNode *Operand);
  // Right may be replaced (shift operands); the grammar writes it back.
  TAstNode *binary(TSourceLoc Location, int32_t Op, const char *Text,
                   TAstNode *Left, TAstNode *&Right);
  TAstNode *conditional(TSourceLoc Location, TAstNode *Cond, TAstNode *TrueExpr,
                        TAstNode *FalseExpr);
  TAstNode *assign(TSourceLoc Location, int32_t Op, TAstNode *Left,
                   TAstNode *Right);
  TAstNode *comma(TSourceLoc Location, TAstNode *Left, TAstNode *Right);
  TAstNode *constantExpression(TAstNode *Node);
  // The const bool false that replaces a refused comparison.
  TAstNode *falseConstant(TSourceLoc Location);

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
  TAstNode *endIf(TSourceLoc Location, TAstNode *Cond, TAstNode *TrueStmt,
                  TAstNode *FalseStmt);
  TAstNode *condition(TAstNode *Expr);
  // A condition that declares and initializes a variable.
  TAstNode *conditionDeclaration(TSourceLoc Line, llvm::StringRef Name,
                                 const TPublicType &Type, TAstNode *Init);
  void beginSwitch();
  TAstNode *endSwitch(TSourceLoc Location, TAstNode *Selector, TAstNode *Body);
  TAstNode *switchStatementList(TAstNode *List);
  TAstNode *caseLabel(TSourceLoc Location, TAstNode *Expr);
  TAstNode *defaultLabel(TSourceLoc Location);
  void beginWhileOrFor();
  TAstNode *endWhile(TSourceLoc Location, TAstNode *Cond, TAstNode *Body);
  void beginDo();
  TAstNode *endDo(TSourceLoc WhileLocation, TSourceLoc SemicolonLocation,
                  TAstNode *Body, TAstNode *Cond);
  TAstNode *endFor(TSourceLoc Location, TSourceLoc ParenLocation, TAstNode *Init,
                   TAstNode *Cond, TAstNode *Increment, TAstNode *Body);
  TAstNode *continueStatement(TSourceLoc Location);
  TAstNode *breakStatement(TSourceLoc Location);
  TAstNode *returnStatement(TSourceLoc Location);
  TAstNode *returnValue(TSourceLoc Location, TAstNode *Expr);
  TAstNode *discardStatement(TSourceLoc Location);

  // Types. Keywords of void and of the floating-point family; the shape
  // arguments are the vector size (columns) and the matrix rows.
  void typeKeyword(TPublicType &Out, TSourceLoc Line, uint32_t Basic,
                   uint32_t Size, uint32_t Rows, bool Matrix);
  // ESSL 1.00: matrix and structure types outside the vertex and fragment
  // stages.
  void checkVertexFragmentType(TSourceLoc Line, const char *Text);
  // ESSL 1.00: a precision qualifier written before the type.
  void precisionType(TPublicType &Type, uint32_t Precision);
  // A structure specifier used as a type takes the storage of its scope.
  void structType(TPublicType &Type);
  void atomicUintType(TPublicType &Out, TSourceLoc Line);
  // The reductions of a structure specifier; an empty name for an anonymous
  // structure, which makes no symbol.
  void namedStruct(TPublicType &Out, TSourceLoc StructLine, TSourceLoc NameLine,
                   llvm::StringRef Name, TTypeList *Fields);
  void anonymousStruct(TPublicType &Out, TSourceLoc StructLine,
                       TTypeList *Fields);
  // A type without a qualifier heading a declaration.
  void unqualifiedType(TPublicType &Type);
  // A type name as a type.
  void typeName(TPublicType &Out, TSourceLoc Line, TSlSymbol *Symbol);
  int32_t arraySpecifier(TSourceLoc Line, TAstNode *Size);
  TArraySizes *newSizeList(int32_t Size);
  TArraySizes *appendSize(TArraySizes *List, int32_t Size);
  // Partial: the written dimensions, 0 for each unsized one.
  void unsizedArrayType(TPublicType &Type, TArraySizes *Partial = nullptr);
  void sizedArrayType(TPublicType &Type, TArraySizes *Sizes);
  // ESSL 1.00: one dimension written after the type.
  void arrayType(TPublicType &Type, TSourceLoc BracketLine, TAstNode *Size);

  // Structure members.
  void beginStructMembers(TSourceLoc StructLine, llvm::StringRef Name);
  void endStructMembers();
  // A member declarator; a null size list for no brackets.
  TSlType *fieldDeclarator(llvm::StringRef Name);
  void makeUnsizedField(TSlType &Field, TArraySizes *Sizes);
  void makeSizedField(TSlType &Field, TArraySizes *Sizes);
  void makeEssl100ArrayField(TSlType &Field, TSourceLoc BracketLine,
                             TAstNode *Size);
  TTypeList *newFieldList(TSlType *Field, TSourceLoc Line);
  TTypeList *appendField(TTypeList *List, TSlType *Field, TSourceLoc Line);
  TTypeList *joinFieldLists(TTypeList *List, TTypeList *More);
  // Members of one declaration without a qualifier take their type.
  TTypeList *fieldDeclaration(const TPublicType &Spec, TTypeList *Fields);
  // ESSL 3.x: members of one declaration with a qualifier.
  TTypeList *qualifiedFieldDeclaration(const TPublicType &Qualifier,
                                       const TPublicType &Spec,
                                       TTypeList *Fields);

  // Prototypes, parameters, variable declarations, function definitions and
  // the translation unit.
  using TParamValue = decltype(std::declval<TParserValue &>().interm.param);

  TSlFunction *functionHeader(const TPublicType &ReturnType, TSourceLoc NameLine,
                              llvm::StringRef Name);
  TSlFunction *firstParameter(TSlFunction *Function, const TParamValue &Param);
  TSlFunction *furtherParameter(TSlFunction *Function, TSourceLoc CommaLine,
                                const TParamValue &Param);
  // The closing parenthesis: the consistency check, an id and the symbol.
  TSlFunction *closePrototype(TSlFunction *Function, TSourceLoc ParenLine);
  void prototypeStatement(TSlFunction *Function, TSourceLoc SemicolonLine);
  TParamValue namedParameter(const TPublicType &Type, TSourceLoc NameLine,
                             llvm::StringRef Name);
  // ESSL 3.x: the dimensions written after the parameter's name.
  TParamValue namedArrayParameter(TPublicType Type, TSourceLoc NameLine,
                                  llvm::StringRef Name, TArraySizes *Sizes);
  // ESSL 1.00: one dimension written after the parameter's name.
  TParamValue essl100ArrayParameter(TPublicType Type, TSourceLoc NameLine,
                                    llvm::StringRef Name, TSourceLoc BracketLine,
                                    TAstNode *Size);
  TParamValue unnamedParameter(const TPublicType &Type);
  // ESSL 3.x: the type of a parameter keeps high precision, else takes the
  // setting of its storage class.
  void parameterTypeSpecifier(TPublicType &Type);
  // ESSL 3.x: a parameter without qualifiers is an input.
  void unqualifiedParameter(TParamValue &Param);
  // ESSL 3.x: the merged qualifiers of a parameter applied to its type.
  void qualifiedParameter(TParamValue &Param, const TPublicType &Record);
  // ESSL 1.00: const before the parameter qualifier.
  void constParameterQualifier(TPublicType &Out, TSourceLoc Line);
  // ESSL 1.00: in, out or inout (25, 26, 27), with or without const.
  void essl100Parameter(TParamValue &Param, TSourceLoc Line,
                        uint32_t ParamQualifier);
  void essl100ConstParameter(TParamValue &Param, TSourceLoc Line,
                             const TPublicType &Record,
                             uint32_t ParamQualifier);

  // Declarations. List forms pass the list's node and return the new one;
  // Single is set for the first declarator (single_declaration).
  TAstNode *declarationStatement(TAstNode *List);
  // Line is where the declaration starts (its first qualifier).
  void declarationListHead(TSourceLoc Line, const TPublicType &Type);
  void typeOnlyDeclaration(TPublicType &Type);
  void plainVariable(TPublicType &Type, TSourceLoc NameLine, llvm::StringRef Name,
                     bool Single);
  // ESSL 3.x.
  void sizedArrayVariable(TPublicType &Type, TSourceLoc NameLine,
                          llvm::StringRef Name, TArraySizes *Sizes,
                          bool Single);
  void unsizedIOArrayVariable(TPublicType &Type, TSourceLoc NameLine,
                              llvm::StringRef Name, TSourceLoc BracketLine);
  // ESSL 1.00.
  void essl100SizedArrayVariable(TPublicType &Type, TSourceLoc NameLine,
                                 llvm::StringRef Name, TAstNode *Size);
  void essl100UnsizedArrayVariable(TPublicType &Type, TSourceLoc NameLine,
                                   llvm::StringRef Name, TSourceLoc BracketLine);
  // An initializer: the list's node grows by the initialization node at
  // GrowLine (a fresh aggregate when Single).
  TAstNode *initializedVariable(const TPublicType &Type, TSourceLoc NameLine,
                                llvm::StringRef Name, TAstNode *Initializer,
                                TAstNode *List, TSourceLoc GrowLine, bool Single);
  // ESSL 3.x: Sizes are the declarator's dimensions; with Unsized set some
  // of them are 0 (or Sizes is null) and the initializer gives them.
  // CheckLine is where the array checks report.
  TAstNode *initializedArray(TPublicType &Type, TSourceLoc NameLine,
                             llvm::StringRef Name, TSourceLoc CheckLine,
                             TArraySizes *Sizes, TAstNode *Initializer,
                             TAstNode *List, TSourceLoc GrowLine, bool Single,
                             bool Unsized = false);
  // ESSL 1.00: Size null for the unsized forms.
  TAstNode *essl100InitializedArray(TPublicType &Type, TSourceLoc NameLine,
                                    llvm::StringRef Name, TSourceLoc BracketLine,
                                    TAstNode *Size, TAstNode *Initializer,
                                    TAstNode *List, TSourceLoc GrowLine,
                                    bool Single);

  // Function definitions and the translation unit.
  void beginFunctionBody(TSlFunction *Function, TAstNode *&Parameters,
                         TSourceLoc Line);
  TAstNode *endFunctionBody(TSlFunction *Function, TAstNode *Parameters,
                            TAstNode *Body, TSourceLoc Line);
  TAstNode *translationUnit(TAstNode *Unit, TAstNode *Declaration, bool First);
  void setTreeRoot(TAstNode *Root);

  // Blocks, precision statements, qualifiers, layouts and qualified types.
  void beginBlockMembers();
  void endBlockMembers();
  // The header of an interface block; TypeName when its name is already a
  // type.
  void blockHeader(const TPublicType &Qualifier, TSourceLoc NameLine,
                   llvm::StringRef Name, bool TypeName);
  void blockDeclaration(const TPublicType &Qualifier, llvm::StringRef BlockName,
                        TSourceLoc BlockLine, TTypeList *Fields);
  void blockInstance(const TPublicType &Qualifier, llvm::StringRef BlockName,
                     TTypeList *Fields, llvm::StringRef InstanceName,
                     TSourceLoc InstanceLine);
  // Null sizes for empty brackets.
  void blockInstanceArray(const TPublicType &Qualifier,
                          llvm::StringRef BlockName, TTypeList *Fields,
                          llvm::StringRef InstanceName, TSourceLoc InstanceLine,
                          TArraySizes *Sizes);
  void precisionStatement(uint32_t Precision, const TPublicType &Type);
  void qualifierOnlyDeclaration(TQualifierList *List);
  // Reports at the qualifier's position, where the declaration starts.
  void qualifierRedeclaration(const TPublicType &Qualifier, TSlSymbol *Symbol,
                              llvm::StringRef Name);
  // ESSL 1.00: "invariant name;".
  void invariantRedeclaration(TSourceLoc Line, TSlSymbol *Symbol,
                              llvm::StringRef Name);
  // ESSL 3.x qualifier keywords; Which picks flat/smooth/noperspective and
  // centroid/sample/patch in that order.
  void invariantQualifier(TPublicType &Out, TSourceLoc Line);
  void preciseQualifier(TPublicType &Out, TSourceLoc Line);
  void interpolationQualifier(TPublicType &Out, TSourceLoc Line, unsigned Which);
  // Storage as written outside a parameter list (const, 20, 21, 22, uniform,
  // buffer, shared).
  void storageQualifier(TPublicType &Out, TSourceLoc Line, uint32_t Storage);
  void auxiliaryQualifier(TPublicType &Out, TSourceLoc Line, unsigned Which);
  void memoryQualifier(TPublicType &Out, TSourceLoc Line, uint32_t Bit);
  TSlType *qualifierItem(const TPublicType &Value, uint32_t Kind);
  TSlType *precisionItem(uint32_t Precision);
  TQualifierList *newQualifierList(TSlType *Item, TSourceLoc Line);
  TQualifierList *appendQualifier(TQualifierList *List, TSlType *Item,
                                  TSourceLoc Line);
  void typeQualifier(TPublicType &Out, TQualifierList *List);
  void parameterTypeQualifier(TPublicType &Out, TQualifierList *List);
  // ESSL 1.00 qualifiers; Layout is null for the forms without one.
  void invariantModifier(TPublicType &Out, TSourceLoc Line);
  void flatModifier(TPublicType &Out, TSourceLoc Line);
  void constQualifier(TPublicType &Out, TSourceLoc Line);
  void attributeQualifier(TPublicType &Out, TSourceLoc Line,
                          const TPublicType *Layout);
  // Modifiers First and Second, when written, come before the keyword at
  // Line; with a layout, Line is the layout's.
  void varyingQualifier(TPublicType &Out, TSourceLoc Line,
                        const TPublicType *First, const TPublicType *Second,
                        const TPublicType *Layout);
  void uniformQualifier(TPublicType &Out, TSourceLoc Line,
                        const TPublicType *Layout);
  // Layout qualifiers.
  void layoutQualifier(TPublicType &Out, TSourceLoc LayoutLine,
                       const TPublicType &List);
  void mergeLayoutId(TPublicType &List, const TPublicType &Id);
  void mergeEssl100LayoutId(TPublicType &List, const TPublicType &Id);
  void sharedLayoutId(TPublicType &Out, TSourceLoc Line);
  void layoutId(TPublicType &Out, TSourceLoc Line, llvm::StringRef Id);
  void layoutIdValue(TPublicType &Out, TSourceLoc Line, llvm::StringRef Id,
                     int32_t Value);
  // A type with a qualifier heading a declaration.
  void qualifiedType(TPublicType &Out, const TPublicType &Qualifier,
                     const TPublicType &Spec);

  // Sampler, texture, image, subpass and YUV types.
  enum class OpaqueKeyword : uint8_t {
#define OPAQUE_KEYWORD(Name, ...) Name,
#include "gl_parser/Preprocessor/Grammar/OpaqueKeywords.def"
#undef OPAQUE_KEYWORD
  };
  // A keyword of an opaque type: its gates and extension, then the type
  // with the keyword's precision rule. A refused keyword still yields it.
  void opaqueType(TPublicType &Out, TSourceLoc Line, OpaqueKeyword Keyword);
  // A YUV memory layout name before the external sampler or (Texture) the
  // external texture keyword; an unknown name yields void.
  void externalLayoutType(TPublicType &Out, TSourceLoc NameLine,
                          llvm::StringRef Name, TSourceLoc KeywordLine,
                          bool Texture);

private:
  void completeField(TSlType &T, const TPublicType &Spec,
                     const TTypeSpec &SpecRecord);
  void addArgumentParameter(TSlFunction &Function, TAstTypedNode &Argument);
  int32_t constructorOp(const TPublicType &Type) const;
  TSlType *buildStructType(TPublicType &Out, TSourceLoc StructLine,
                           llvm::StringRef Name, TTypeList *Fields);
  void reportDuplicateField(const TTypeList &List, const TTypeLine &Field);
  bool atGlobalScope() const;
  void pushControlConstruct(bool LabelsAllowed);
  void popControlConstruct();
  bool isMain() const;

  // Helpers of the declaration actions.
  TParamValue makeParameter(const TTypeSpec &Spec, llvm::StringRef Name);
  bool routesToVaryingStruct(const TPublicType &Type) const;
  TAstNode *growDeclaration(TAstNode *List, TAstNode *Init, TSourceLoc GrowLine,
                            bool Single);

  // Helpers of the qualifier actions.
  int requireRow(TSourceLoc Location, unsigned Row, llvm::StringRef Token);

  // Helpers of the sampler type actions.
  void setOpaquePrecision(TPublicType &Out, unsigned Rule, bool IntDefault);
  void requireTypeExtension(TSourceLoc Line, int Row, const char *Token);

  TParseContext &C;
  bool Essl100;
};

#endif // GL_PARSER_PREPROCESSOR_GRAMMAR_GRAMMARACTIONS_H
