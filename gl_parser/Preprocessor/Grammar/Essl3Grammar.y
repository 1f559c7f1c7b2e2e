/*===- Essl3Grammar.y - The ESSL 3.x (versions 300 and above) grammar ---===//
//
// The productions in the order of their rule numbers (the start rule is rule
// 1, so the first production here is rule 2). The empty nonterminals named
// ..._begin and ..._end run work at that point of the production that uses
// them; each is placed just before that production so the numbering holds.
// No precedence declarations: precedence comes from the layering of the
// expression rules, and the one conflict, the dangling else, is resolved by
// shifting (an else belongs to the innermost if).
//
//===----------------------------------------------------------------------===*/

%require "3.8"
%define api.pure full
%define api.prefix {yy3}
%define api.token.prefix {ESSL3_}
%define api.value.type {TParserValue}
%define parse.error verbose
%expect 1
%parse-param {TParseContextBase &context}
%lex-param {TParseContextBase &context}

%code requires {
#include "gl_parser/Preprocessor/Grammar/ParserValue.h"

class TParseContextBase;
}

%code provides {
int yy3lex(TParserValue *Value, TParseContextBase &Context);
void yy3error(TParseContextBase &Context, const char *Message);
}

%code {
#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"
#include "gl_parser/MachineIndependent/AstOperator.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"

// Runs a rule's semantic work when the parse has a full parse context; a
// syntax-only parse leaves the values as the parser copied them.
#define RULE_ACTION(...)                                                       \
  do {                                                                         \
    if (TParseContext *Full = context.getSemanticContext()) {                  \
      [[maybe_unused]] TPublicType *Types =                                    \
          Full->parseTypes.reach(size_t(yyvsp - yyvs) + 1);                    \
      TGrammarActions A(*Full, false  );                                       \
      __VA_ARGS__;                                                             \
    }                                                                          \
  } while (0)

// The public type of $K (TParseTypeStack): the record at that value's depth
// on the value stack. $$ takes the place of $1, so RESULT_TYPE is $1's record
// and a type passed up by the default $$ = $1 stays where it is; an action
// that writes RESULT_TYPE takes what it needs of TYPE(1) before.
#define TYPE(K) (Types[size_t(yyvsp - yyvs) + (K) - size_t(yylen)])
#define RESULT_TYPE TYPE(1)
}

%token ATTRIBUTE CONST BOOL FLOAT INT UINT BREAK CONTINUE DO ELSE FOR IF
%token DISCARD RETURN SWITCH CASE DEFAULT BVEC2 BVEC3 BVEC4 IVEC2 IVEC3 IVEC4
%token VEC2 VEC3 VEC4 UVEC2 UVEC3 UVEC4 MAT2 MAT3 MAT4 CENTROID IN OUT INOUT
%token UNIFORM VARYING YUVCSCSTANDARDEXT BUFFER SAMPLE PATCH READONLY
%token WRITEONLY COHERENT VOLATILE RESTRICT SHARED ATOMIC_UINT FLAT SMOOTH
%token LAYOUT NOPERSPECTIVE MAT2X2 MAT2X3 MAT2X4 MAT3X2 MAT3X3 MAT3X4 MAT4X2
%token MAT4X3 MAT4X4 SAMPLER2D SAMPLER3D SAMPLERCUBE SAMPLEREXTERNALOES
%token SAMPLEREXTERNAL2DY2YEXT SAMPLER2DSHADOW SAMPLERCUBESHADOW
%token SAMPLER2DARRAY SAMPLER2DARRAYSHADOW ISAMPLER2D ISAMPLER3D ISAMPLERCUBE
%token ISAMPLER2DARRAY USAMPLER2D USAMPLER3D USAMPLERCUBE USAMPLER2DARRAY
%token SAMPLER2DMS ISAMPLER2DMS USAMPLER2DMS SAMPLER2DMSARRAY
%token ISAMPLER2DMSARRAY USAMPLER2DMSARRAY SAMPLERCUBEARRAY ISAMPLERCUBEARRAY
%token USAMPLERCUBEARRAY SAMPLERCUBEARRAYSHADOW SAMPLERBUFFER ISAMPLERBUFFER
%token USAMPLERBUFFER SAMPLER SAMPLERSHADOW TEXTURE2D TEXTURE3D TEXTURECUBE
%token TEXTUREEXTERNALOES TEXTUREEXTERNAL2DY2YEXT TEXTURE1D TEXTURE1DARRAY
%token TEXTURE2DARRAY ITEXTURE2D ITEXTURE3D ITEXTURECUBE ITEXTURE2DARRAY
%token ITEXTURE1D ITEXTURE1DARRAY UTEXTURE2D UTEXTURE3D UTEXTURECUBE
%token UTEXTURE2DARRAY UTEXTURE1D UTEXTURE1DARRAY TEXTURE2DMS ITEXTURE2DMS
%token UTEXTURE2DMS TEXTURE2DMSARRAY ITEXTURE2DMSARRAY UTEXTURE2DMSARRAY
%token TEXTURECUBEARRAY ITEXTURECUBEARRAY UTEXTURECUBEARRAY TEXTUREBUFFER
%token ITEXTUREBUFFER UTEXTUREBUFFER STRUCT VOID WHILE IMAGE2D IIMAGE2D
%token UIMAGE2D IMAGE2DARRAY IIMAGE2DARRAY UIMAGE2DARRAY IMAGE3D IIMAGE3D
%token UIMAGE3D IMAGECUBE IIMAGECUBE UIMAGECUBE IMAGECUBEARRAY IIMAGECUBEARRAY
%token UIMAGECUBEARRAY IMAGEBUFFER UIMAGEBUFFER IIMAGEBUFFER SUBPASSINPUT
%token SUBPASSINPUTMS ISUBPASSINPUT ISUBPASSINPUTMS USUBPASSINPUT
%token USUBPASSINPUTMS IDENTIFIER TYPE_NAME FLOATCONSTANT INTCONSTANT
%token BOOLCONSTANT UINTCONSTANT FIELD_SELECTION LEFT_OP RIGHT_OP INC_OP
%token DEC_OP LE_OP GE_OP EQ_OP NE_OP AND_OP OR_OP XOR_OP MUL_ASSIGN
%token DIV_ASSIGN ADD_ASSIGN MOD_ASSIGN LEFT_ASSIGN RIGHT_ASSIGN AND_ASSIGN
%token XOR_ASSIGN OR_ASSIGN SUB_ASSIGN LEFT_PAREN RIGHT_PAREN LEFT_BRACKET
%token RIGHT_BRACKET LEFT_BRACE RIGHT_BRACE DOT COMMA COLON EQUAL SEMICOLON
%token BANG DASH TILDE PLUS STAR SLASH PERCENT LEFT_ANGLE RIGHT_ANGLE
%token VERTICAL_BAR CARET AMPERSAND QUESTION INVARIANT PRECISE HIGH_PRECISION
%token MEDIUM_PRECISION LOW_PRECISION PRECISION SAMPLER1D SAMPLER1DSHADOW
%token SAMPLER1DARRAY SAMPLER1DARRAYSHADOW ISAMPLER1D ISAMPLER1DARRAY
%token USAMPLER1D USAMPLER1DARRAY
%start translation_unit

%%

variable_identifier
  : IDENTIFIER
      { RULE_ACTION($$.interm.node = A.variable($1.line, $1.lex.symbol, llvm::StringRef($1.lex.string, $1.lex.length))); }
  ;

primary_expression
  : variable_identifier
  | INTCONSTANT
      { RULE_ACTION($$.interm.node = A.literal($1.line, EbtInt, ConstantUnion::fromInt($1.lex.i))); }
  | UINTCONSTANT
      { RULE_ACTION($$.interm.node = A.literal($1.line, EbtUint, ConstantUnion::fromUint(static_cast<uint32_t>($1.lex.i)))); }
  | FLOATCONSTANT
      { RULE_ACTION($$.interm.node = A.literal($1.line, EbtFloat, ConstantUnion::fromFloat($1.lex.f))); }
  | BOOLCONSTANT
      { RULE_ACTION($$.interm.node = A.literal($1.line, EbtBool, ConstantUnion::fromBool($1.lex.b != 0))); }
  | LEFT_PAREN expression RIGHT_PAREN
      { RULE_ACTION($$.interm.node = $2.interm.node); }
  ;

postfix_expression
  : primary_expression
  | postfix_expression LEFT_BRACKET integer_expression RIGHT_BRACKET
      { RULE_ACTION($$.interm.node = A.index($2.line, $1.interm.node, $3.interm.node)); }
  | function_call
  | postfix_expression DOT FIELD_SELECTION
      { RULE_ACTION($$.interm.node = A.dot($3.line, $1.interm.node, llvm::StringRef($3.lex.string, $3.lex.length))); }
  | postfix_expression INC_OP
      { RULE_ACTION($$.interm.node = A.postfixIncDec($2.line, EOpPostIncrement, $1.interm.node)); }
  | postfix_expression DEC_OP
      { RULE_ACTION($$.interm.node = A.postfixIncDec($2.line, EOpPostDecrement, $1.interm.node)); }
  ;

integer_expression
  : expression
      { RULE_ACTION($$.interm.node = A.integerExpression($1.interm.node)); }
  ;

function_call
  : function_call_or_method
      { RULE_ACTION($$.interm.node = A.call($1.line, $1.interm.function, $1.interm.node)); }
  ;

function_call_or_method
  : function_call_generic
  | postfix_expression DOT function_call_generic
      { RULE_ACTION(TAstNode *Base = $1.interm.node; $$ = $3; $$.interm.node = A.method($3.line, Base, $3.interm.function, $3.interm.node)); }
  ;

function_call_generic
  : function_call_header_with_parameters RIGHT_PAREN
      { RULE_ACTION($$.line = $2.line); }
  | function_call_header_no_parameters RIGHT_PAREN
      { RULE_ACTION($$.line = $2.line); }
  ;

function_call_header_no_parameters
  : function_call_header VOID
      { RULE_ACTION($$.interm.node = nullptr); }
  | function_call_header
      { RULE_ACTION($$.interm.node = nullptr); }
  ;

function_call_header_with_parameters
  : function_call_header assignment_expression
      { RULE_ACTION($$.interm.node = A.firstArgument($1.interm.function, $2.interm.node)); }
  | function_call_header_with_parameters COMMA assignment_expression
      { RULE_ACTION($$.interm.node = A.furtherArgument($1.interm.function, $1.interm.node, $3.interm.node, $2.line)); }
  ;

function_call_header
  : function_identifier LEFT_PAREN
  ;

function_identifier
  : fully_specified_type
      { RULE_ACTION(TPublicType Type = TYPE(1); $$.interm.function = A.constructor(Type)); }
  | IDENTIFIER
      { RULE_ACTION(TSlFunction *F = A.namedFunction($1.line, llvm::StringRef($1.lex.string, $1.lex.length)); $$.interm.function = F); }
  | FIELD_SELECTION
      { RULE_ACTION(TSlFunction *F = A.namedFunction($1.line, llvm::StringRef($1.lex.string, $1.lex.length)); $$.interm.function = F); }
  ;

unary_expression
  : postfix_expression
  | INC_OP unary_expression
      { RULE_ACTION($$.interm.node = A.prefixIncDec($1.line, EOpPreIncrement, $2.interm.node)); }
  | DEC_OP unary_expression
      { RULE_ACTION($$.interm.node = A.prefixIncDec($1.line, EOpPreDecrement, $2.interm.node)); }
  | unary_operator unary_expression
      { RULE_ACTION($$.interm.node = A.unary($1.line, $1.interm.op, $2.interm.node)); }
  ;

unary_operator
  : PLUS
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpNull); }
  | DASH
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpNegative); }
  | BANG
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpLogicalNot); }
  | TILDE
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpBitwiseNot); }
  ;

multiplicative_expression
  : unary_expression
  | multiplicative_expression STAR unary_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpMul, "*", $1.interm.node, $3.interm.node)); }
  | multiplicative_expression SLASH unary_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpDiv, "/", $1.interm.node, $3.interm.node)); }
  | multiplicative_expression PERCENT unary_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpMod, "%", $1.interm.node, $3.interm.node)); }
  ;

additive_expression
  : multiplicative_expression
  | additive_expression PLUS multiplicative_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpAdd, "+", $1.interm.node, $3.interm.node)); }
  | additive_expression DASH multiplicative_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpSub, "-", $1.interm.node, $3.interm.node)); }
  ;

shift_expression
  : additive_expression
  | shift_expression LEFT_OP additive_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpLeftShift, "<<", $1.interm.node, $3.interm.node)); }
  | shift_expression RIGHT_OP additive_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpRightShift, ">>", $1.interm.node, $3.interm.node)); }
  ;

relational_expression
  : shift_expression
  | relational_expression LEFT_ANGLE shift_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpLessThan, "<", $1.interm.node, $3.interm.node)); }
  | relational_expression RIGHT_ANGLE shift_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpGreaterThan, ">", $1.interm.node, $3.interm.node)); }
  | relational_expression LE_OP shift_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpLessThanEqual, "<=", $1.interm.node, $3.interm.node)); }
  | relational_expression GE_OP shift_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpGreaterThanEqual, ">=", $1.interm.node, $3.interm.node)); }
  ;

equality_expression
  : relational_expression
  | equality_expression EQ_OP relational_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpEqual, "==", $1.interm.node, $3.interm.node)); }
  | equality_expression NE_OP relational_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpNotEqual, "!=", $1.interm.node, $3.interm.node)); }
  ;

and_expression
  : equality_expression
  | and_expression AMPERSAND equality_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpAnd, "&", $1.interm.node, $3.interm.node)); }
  ;

exclusive_or_expression
  : and_expression
  | exclusive_or_expression CARET and_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpExclusiveOr, "^", $1.interm.node, $3.interm.node)); }
  ;

inclusive_or_expression
  : exclusive_or_expression
  | inclusive_or_expression VERTICAL_BAR exclusive_or_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpInclusiveOr, "|", $1.interm.node, $3.interm.node)); }
  ;

logical_and_expression
  : inclusive_or_expression
  | logical_and_expression AND_OP inclusive_or_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpLogicalAnd, "&&", $1.interm.node, $3.interm.node)); }
  ;

logical_xor_expression
  : logical_and_expression
  | logical_xor_expression XOR_OP logical_and_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpLogicalXor, "^^", $1.interm.node, $3.interm.node)); }
  ;

logical_or_expression
  : logical_xor_expression
  | logical_or_expression OR_OP logical_xor_expression
      { RULE_ACTION($$.interm.node = A.binary($2.line, EOpLogicalOr, "||", $1.interm.node, $3.interm.node)); }
  ;

conditional_expression
  : logical_or_expression
  | logical_or_expression QUESTION expression COLON assignment_expression
      { RULE_ACTION($$.interm.node = A.conditional($2.line, $1.interm.node, $3.interm.node, $5.interm.node)); }
  ;

assignment_expression
  : conditional_expression
  | unary_expression assignment_operator assignment_expression
      { RULE_ACTION($$.interm.node = A.assign($2.line, $2.interm.op, $1.interm.node, $3.interm.node)); }
  ;

assignment_operator
  : EQUAL
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpAssign); }
  | MUL_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpMulAssign); }
  | DIV_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpDivAssign); }
  | MOD_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpModAssign); }
  | ADD_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpAddAssign); }
  | SUB_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpSubAssign); }
  | LEFT_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpLeftShiftAssign); }
  | RIGHT_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpRightShiftAssign); }
  | AND_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpAndAssign); }
  | XOR_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpExclusiveOrAssign); }
  | OR_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpOrAssign); }
  ;

expression
  : assignment_expression
  | expression COMMA assignment_expression
      { RULE_ACTION($$.interm.node = A.comma($2.line, $1.interm.node, $3.interm.node)); }
  ;

constant_expression
  : conditional_expression
      { RULE_ACTION($$.interm.node = A.constantExpression($1.interm.node)); }
  ;

block_members_begin
  : %empty
      { RULE_ACTION(A.beginBlockMembers()); }
  ;

block_members_end
  : %empty
      { RULE_ACTION(A.endBlockMembers()); }
  ;

interface_block
  : type_qualifier IDENTIFIER LEFT_BRACE block_members_begin
      struct_declaration_list block_members_end RIGHT_BRACE
      { RULE_ACTION(TPublicType Q = TYPE(1); A.blockHeader(Q, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), false); $$.block.name = $2.lex.string; $$.block.nameLength = $2.lex.length; $$.block.fields = $5.interm.fieldList; $$.block.nameLine = $2.line); }
  ;

type_name_block_members_begin
  : %empty
      { RULE_ACTION(A.beginBlockMembers()); }
  ;

type_name_block_members_end
  : %empty
      { RULE_ACTION(A.endBlockMembers()); }
  ;

interface_block
  : type_qualifier TYPE_NAME LEFT_BRACE type_name_block_members_begin
      struct_declaration_list type_name_block_members_end RIGHT_BRACE
      { RULE_ACTION(TPublicType Q = TYPE(1); A.blockHeader(Q, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), true); $$.block.name = $2.lex.string; $$.block.nameLength = $2.lex.length; $$.block.fields = $5.interm.fieldList; $$.block.nameLine = $2.line); }
  ;

declaration
  : function_prototype SEMICOLON
      { RULE_ACTION(A.prototypeStatement($1.interm.function, $2.line); $$.interm.node = nullptr); }
  | init_declarator_list SEMICOLON
      { RULE_ACTION($$.interm.node = A.declarationStatement($1.interm.node)); }
  | PRECISION precision_qualifier type_specifier_no_prec SEMICOLON
      { RULE_ACTION(A.precisionStatement(TYPE(2).basicType, TYPE(3)); $$.interm.node = nullptr); }
  | interface_block SEMICOLON
      { RULE_ACTION(TParserValue B = $1; llvm::StringRef BlockName(B.block.name, B.block.nameLength); $$.line = TYPE(1).typeLine; $$.interm.node = nullptr; A.blockDeclaration(TYPE(1), BlockName, B.block.nameLine, B.block.fields)); }
  | interface_block IDENTIFIER SEMICOLON
      { RULE_ACTION(TParserValue B = $1; llvm::StringRef BlockName(B.block.name, B.block.nameLength); $$.line = TYPE(1).typeLine; $$.interm.node = nullptr; A.blockInstance(TYPE(1), BlockName, B.block.fields, llvm::StringRef($2.lex.string, $2.lex.length), $2.line)); }
  | interface_block IDENTIFIER array_specifier_list SEMICOLON
      { RULE_ACTION(TParserValue B = $1; llvm::StringRef BlockName(B.block.name, B.block.nameLength); $$.line = TYPE(1).typeLine; $$.interm.node = nullptr; A.blockInstanceArray(TYPE(1), BlockName, B.block.fields, llvm::StringRef($2.lex.string, $2.lex.length), $2.line, $3.interm.arraySizes)); }
  | interface_block IDENTIFIER LEFT_BRACKET RIGHT_BRACKET SEMICOLON
      { RULE_ACTION(TParserValue B = $1; llvm::StringRef BlockName(B.block.name, B.block.nameLength); $$.line = TYPE(1).typeLine; $$.interm.node = nullptr; A.blockInstanceArray(TYPE(1), BlockName, B.block.fields, llvm::StringRef($2.lex.string, $2.lex.length), $2.line, nullptr)); }
  | type_qualifier_list SEMICOLON
      { RULE_ACTION(A.qualifierOnlyDeclaration($1.interm.qualifierList); $$.interm.node = nullptr); }
  | type_qualifier IDENTIFIER SEMICOLON
      { RULE_ACTION(TPublicType Q = TYPE(1); A.qualifierRedeclaration(Q, $2.lex.symbol, llvm::StringRef($2.lex.string, $2.lex.length)); $$.interm.node = nullptr); }
  ;

function_prototype
  : function_declarator RIGHT_PAREN
      { RULE_ACTION($$.interm.function = A.closePrototype($1.interm.function, $2.line); $$.line = $2.line); }
  ;

function_declarator
  : function_header
  | function_header_with_parameters
  ;

function_header_with_parameters
  : function_header parameter_declaration
      { RULE_ACTION($$.interm.function = A.firstParameter($1.interm.function, $2.interm.param)); }
  | function_header_with_parameters COMMA parameter_declaration
      { RULE_ACTION($$.interm.function = A.furtherParameter($1.interm.function, $2.line, $3.interm.param)); }
  ;

function_header
  : fully_specified_type IDENTIFIER LEFT_PAREN
      { RULE_ACTION($$.interm.function = A.functionHeader(TYPE(1), $2.line, llvm::StringRef($2.lex.string, $2.lex.length))); }
  ;

parameter_declarator
  : parameter_type_specifier IDENTIFIER
      { RULE_ACTION($$.interm.param = A.namedParameter(TYPE(1), $2.line, llvm::StringRef($2.lex.string, $2.lex.length)); $$.line = $2.line); }
  | parameter_type_specifier IDENTIFIER array_specifier_list
      { RULE_ACTION($$.interm.param = A.namedArrayParameter(TYPE(1), $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $3.interm.arraySizes); $$.line = $2.line); }
  ;

parameter_declaration
  : parameter_type_qualifier parameter_declarator
      { RULE_ACTION($$ = $2; A.qualifiedParameter($$.interm.param, TYPE(1))); }
  | parameter_declarator
      { RULE_ACTION(A.unqualifiedParameter($$.interm.param)); }
  | parameter_type_qualifier parameter_type_specifier
      { RULE_ACTION($$.line = $2.line; $$.interm.param = A.unnamedParameter(TYPE(2)); A.qualifiedParameter($$.interm.param, TYPE(1))); }
  | parameter_type_specifier
      { RULE_ACTION($$.interm.param = A.unnamedParameter(TYPE(1)); A.unqualifiedParameter($$.interm.param)); }
  ;

parameter_type_specifier
  : type_specifier
      { RULE_ACTION(A.parameterTypeSpecifier(RESULT_TYPE)); }
  ;

unsized_array_specifier
  : LEFT_BRACKET RIGHT_BRACKET
  ;

unsized_array_specifier_list
  : unsized_array_specifier
      { RULE_ACTION($$.interm.arraySizes = A.newSizeList(0)); }
  | array_specifier_list unsized_array_specifier
      { RULE_ACTION($$.interm.arraySizes = A.appendSize($1.interm.arraySizes, 0)); }
  | unsized_array_specifier_list array_specifier
      { RULE_ACTION($$.interm.arraySizes = A.appendSize($1.interm.arraySizes, $2.interm.arraySize)); }
  | unsized_array_specifier_list unsized_array_specifier
      { RULE_ACTION($$.interm.arraySizes = A.appendSize($1.interm.arraySizes, 0)); }
  ;

array_specifier
  : LEFT_BRACKET constant_expression RIGHT_BRACKET
      { RULE_ACTION($$.interm.arraySize = A.arraySpecifier($1.line, $2.interm.node)); }
  ;

array_specifier_list
  : array_specifier
      { RULE_ACTION($$.interm.arraySizes = A.newSizeList($1.interm.arraySize)); }
  | array_specifier_list array_specifier
      { RULE_ACTION($$.interm.arraySizes = A.appendSize($1.interm.arraySizes, $2.interm.arraySize)); }
  ;

init_declarator_list
  : single_declaration
      { RULE_ACTION(A.declarationListHead($1.line, TYPE(1))); }
  | init_declarator_list COMMA IDENTIFIER
      { RULE_ACTION(A.plainVariable(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), false)); }
  | init_declarator_list COMMA IDENTIFIER array_specifier_list
      { RULE_ACTION(A.sizedArrayVariable(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $4.interm.arraySizes, false)); }
  | init_declarator_list COMMA IDENTIFIER unsized_array_specifier_list EQUAL
      initializer
      { RULE_ACTION($$.interm.node = A.initializedArray(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $2.line, $4.interm.arraySizes, $6.interm.node, $1.interm.node, $2.line, false, true)); }
  | init_declarator_list COMMA IDENTIFIER array_specifier_list EQUAL initializer
      { RULE_ACTION($$.interm.node = A.initializedArray(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $3.line, $4.interm.arraySizes, $6.interm.node, $1.interm.node, $5.line, false)); }
  | init_declarator_list COMMA IDENTIFIER EQUAL initializer
      { RULE_ACTION($$.interm.node = A.initializedVariable(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $5.interm.node, $1.interm.node, $4.line, false)); }
  ;

single_declaration
  : fully_specified_type
      { RULE_ACTION($$.interm.node = nullptr; A.typeOnlyDeclaration(RESULT_TYPE)); }
  | fully_specified_type IDENTIFIER
      { RULE_ACTION($$.interm.node = nullptr; A.plainVariable(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), true)); }
  | fully_specified_type IDENTIFIER array_specifier_list
      { RULE_ACTION($$.interm.node = nullptr; A.sizedArrayVariable(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $3.interm.arraySizes, true)); }
  | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET
      { RULE_ACTION($$.interm.node = nullptr; A.unsizedIOArrayVariable(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $3.line)); }
  | fully_specified_type IDENTIFIER unsized_array_specifier_list EQUAL
      initializer
      { RULE_ACTION($$.interm.node = A.initializedArray(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $2.line, $3.interm.arraySizes, $5.interm.node, nullptr, $4.line, true, true)); }
  | fully_specified_type IDENTIFIER array_specifier_list EQUAL initializer
      { RULE_ACTION($$.interm.node = A.initializedArray(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $2.line, $3.interm.arraySizes, $5.interm.node, nullptr, $4.line, true)); }
  | fully_specified_type IDENTIFIER EQUAL initializer
      { RULE_ACTION($$.interm.node = A.initializedVariable(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $4.interm.node, nullptr, $3.line, true)); }
  ;

fully_specified_type
  : type_specifier
      { RULE_ACTION(A.unqualifiedType(RESULT_TYPE)); }
  | type_qualifier type_specifier
      { RULE_ACTION(TPublicType Q = TYPE(1); TPublicType S = TYPE(2); A.qualifiedType(RESULT_TYPE, Q, S)); }
  ;

invariant_qualifier
  : INVARIANT
      { RULE_ACTION(A.invariantQualifier(RESULT_TYPE, $1.line)); }
  ;

precise_qualifier
  : PRECISE
      { RULE_ACTION(A.preciseQualifier(RESULT_TYPE, $1.line)); }
  ;

interpolation_qualifier
  : SMOOTH
      { RULE_ACTION(A.interpolationQualifier(RESULT_TYPE, $1.line, 1)); }
  | FLAT
      { RULE_ACTION(A.interpolationQualifier(RESULT_TYPE, $1.line, 0)); }
  | NOPERSPECTIVE
      { RULE_ACTION(A.interpolationQualifier(RESULT_TYPE, $1.line, 2)); }
  ;

layout_qualifier
  : LAYOUT LEFT_PAREN layout_qualifier_id_list RIGHT_PAREN
      { RULE_ACTION(TPublicType L = TYPE(3); A.layoutQualifier(RESULT_TYPE, $1.line, L)); }
  ;

layout_qualifier_id_list
  : layout_qualifier_id
  | layout_qualifier_id_list COMMA layout_qualifier_id
      { RULE_ACTION(TPublicType Id = TYPE(3); A.mergeLayoutId(RESULT_TYPE, Id)); }
  ;

layout_qualifier_id
  : SHARED
      { RULE_ACTION(A.sharedLayoutId(RESULT_TYPE, $1.line)); }
  | IDENTIFIER
      { RULE_ACTION(llvm::StringRef Id($1.lex.string, $1.lex.length); A.layoutId(RESULT_TYPE, $1.line, Id)); }
  | IDENTIFIER EQUAL INTCONSTANT
      { RULE_ACTION(llvm::StringRef Id($1.lex.string, $1.lex.length); A.layoutIdValue(RESULT_TYPE, $1.line, Id, $3.lex.i)); }
  | IDENTIFIER EQUAL UINTCONSTANT
      { RULE_ACTION(llvm::StringRef Id($1.lex.string, $1.lex.length); A.layoutIdValue(RESULT_TYPE, $1.line, Id, $3.lex.i)); }
  ;

parameter_type_qualifier
  : type_qualifier_list
      { RULE_ACTION(TQualifierList *L = $1.interm.qualifierList; A.parameterTypeQualifier(RESULT_TYPE, L)); }
  ;

type_qualifier
  : type_qualifier_list
      { RULE_ACTION(TQualifierList *L = $1.interm.qualifierList; A.typeQualifier(RESULT_TYPE, L)); }
  ;

type_qualifier_list
  : single_type_qualifier
      { RULE_ACTION(TSlType *Item = $1.interm.qualifier; TSourceLoc At = $1.interm.qualifierLine; $$.interm.qualifierList = A.newQualifierList(Item, At)); }
  | type_qualifier_list single_type_qualifier
      { RULE_ACTION($$.interm.qualifierList = A.appendQualifier($1.interm.qualifierList, $2.interm.qualifier, $2.interm.qualifierLine)); }
  ;

single_type_qualifier
  : storage_qualifier
      { RULE_ACTION(TPublicType V = TYPE(1); $$.interm.qualifier = A.qualifierItem(V, EqiStorage); $$.interm.qualifierLine = V.typeLine); }
  | layout_qualifier
      { RULE_ACTION(TPublicType V = TYPE(1); $$.interm.qualifier = A.qualifierItem(V, EqiLayout); $$.interm.qualifierLine = V.typeLine); }
  | precision_qualifier
      { RULE_ACTION(uint32_t P = TYPE(1).basicType; $$.interm.qualifier = A.precisionItem(P); $$.interm.qualifierLine = $1.line); }
  | interpolation_qualifier
      { RULE_ACTION(TPublicType V = TYPE(1); $$.interm.qualifier = A.qualifierItem(V, EqiInterpolation); $$.interm.qualifierLine = V.typeLine); }
  | invariant_qualifier
      { RULE_ACTION(TPublicType V = TYPE(1); $$.interm.qualifier = A.qualifierItem(V, EqiInvariant); $$.interm.qualifierLine = V.typeLine); }
  | precise_qualifier
      { RULE_ACTION(TPublicType V = TYPE(1); $$.interm.qualifier = A.qualifierItem(V, EqiPrecise); $$.interm.qualifierLine = V.typeLine); }
  | auxiliary_storage_qualifier
      { RULE_ACTION(TPublicType V = TYPE(1); $$.interm.qualifier = A.qualifierItem(V, EqiAuxiliary); $$.interm.qualifierLine = V.typeLine); }
  | memory_qualifier
      { RULE_ACTION(TPublicType V = TYPE(1); $$.interm.qualifier = A.qualifierItem(V, EqiMemory); $$.interm.qualifierLine = V.typeLine); }
  ;

storage_qualifier
  : CONST
      { RULE_ACTION(A.storageQualifier(RESULT_TYPE, $1.line, EvqConst)); }
  | IN
      { RULE_ACTION(A.storageQualifier(RESULT_TYPE, $1.line, EvqInput)); }
  | OUT
      { RULE_ACTION(A.storageQualifier(RESULT_TYPE, $1.line, EvqOutput)); }
  | INOUT
      { RULE_ACTION(A.storageQualifier(RESULT_TYPE, $1.line, EvqFragInOut)); }
  | UNIFORM
      { RULE_ACTION(A.storageQualifier(RESULT_TYPE, $1.line, EvqUniform)); }
  | BUFFER
      { RULE_ACTION(A.storageQualifier(RESULT_TYPE, $1.line, EvqBuffer)); }
  | SHARED
      { RULE_ACTION(A.storageQualifier(RESULT_TYPE, $1.line, EvqShared)); }
  ;

auxiliary_storage_qualifier
  : CENTROID
      { RULE_ACTION(A.auxiliaryQualifier(RESULT_TYPE, $1.line, 0)); }
  | PATCH
      { RULE_ACTION(A.auxiliaryQualifier(RESULT_TYPE, $1.line, 2)); }
  | SAMPLE
      { RULE_ACTION(A.auxiliaryQualifier(RESULT_TYPE, $1.line, 1)); }
  ;

memory_qualifier
  : READONLY
      { RULE_ACTION(A.memoryQualifier(RESULT_TYPE, $1.line, 8)); }
  | WRITEONLY
      { RULE_ACTION(A.memoryQualifier(RESULT_TYPE, $1.line, 16)); }
  | COHERENT
      { RULE_ACTION(A.memoryQualifier(RESULT_TYPE, $1.line, 1)); }
  | VOLATILE
      { RULE_ACTION(A.memoryQualifier(RESULT_TYPE, $1.line, 2)); }
  | RESTRICT
      { RULE_ACTION(A.memoryQualifier(RESULT_TYPE, $1.line, 4)); }
  ;

type_specifier
  : type_specifier_no_prec
  ;

type_specifier_no_prec
  : type_specifier_nonarray
  | type_specifier_nonarray unsized_array_specifier_list
      { RULE_ACTION(A.unsizedArrayType(RESULT_TYPE, $2.interm.arraySizes)); }
  | type_specifier_nonarray array_specifier_list
      { RULE_ACTION(A.sizedArrayType(RESULT_TYPE, $2.interm.arraySizes)); }
  ;

type_specifier_nonarray
  : VOID
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtVoid, 1, 1, false)); }
  | FLOAT
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 1, 1, false)); }
  | INT
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtInt, 1, 1, false)); }
  | UINT
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtUint, 1, 1, false)); }
  | BOOL
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtBool, 1, 1, false)); }
  | VEC2
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 2, 1, false)); }
  | VEC3
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 3, 1, false)); }
  | VEC4
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 4, 1, false)); }
  | BVEC2
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtBool, 2, 1, false)); }
  | BVEC3
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtBool, 3, 1, false)); }
  | BVEC4
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtBool, 4, 1, false)); }
  | IVEC2
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtInt, 2, 1, false)); }
  | IVEC3
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtInt, 3, 1, false)); }
  | IVEC4
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtInt, 4, 1, false)); }
  | UVEC2
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtUint, 2, 1, false)); }
  | UVEC3
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtUint, 3, 1, false)); }
  | UVEC4
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtUint, 4, 1, false)); }
  | MAT2
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 2, 2, true)); }
  | MAT3
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 3, 3, true)); }
  | MAT4
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 4, 4, true)); }
  | MAT2X2
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 2, 2, true)); }
  | MAT2X3
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 2, 3, true)); }
  | MAT2X4
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 2, 4, true)); }
  | MAT3X2
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 3, 2, true)); }
  | MAT3X3
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 3, 3, true)); }
  | MAT3X4
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 3, 4, true)); }
  | MAT4X2
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 4, 2, true)); }
  | MAT4X3
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 4, 3, true)); }
  | MAT4X4
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 4, 4, true)); }
  | SUBPASSINPUT
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SubpassInput)); }
  | ISUBPASSINPUT
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISubpassInput)); }
  | USUBPASSINPUT
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USubpassInput)); }
  | SUBPASSINPUTMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SubpassInputMS)); }
  | ISUBPASSINPUTMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISubpassInputMS)); }
  | USUBPASSINPUTMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USubpassInputMS)); }
  | SAMPLER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler)); }
  | SAMPLERSHADOW
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerShadow)); }
  | TEXTURE2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Texture2D)); }
  | TEXTURE3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Texture3D)); }
  | TEXTURECUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::TextureCube)); }
  | TEXTURE2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Texture2DArray)); }
  | ITEXTURE2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITexture2D)); }
  | ITEXTURE3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITexture3D)); }
  | ITEXTURECUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITextureCube)); }
  | ITEXTURE2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITexture2DArray)); }
  | UTEXTURE2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTexture2D)); }
  | UTEXTURE3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTexture3D)); }
  | UTEXTURECUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTextureCube)); }
  | UTEXTURE2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTexture2DArray)); }
  | TEXTURE2DMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Texture2DMS)); }
  | ITEXTURE2DMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITexture2DMS)); }
  | UTEXTURE2DMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTexture2DMS)); }
  | TEXTURE2DMSARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Texture2DMSArray)); }
  | ITEXTURE2DMSARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITexture2DMSArray)); }
  | UTEXTURE2DMSARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTexture2DMSArray)); }
  | TEXTURECUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::TextureCubeArray)); }
  | ITEXTURECUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITextureCubeArray)); }
  | UTEXTURECUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTextureCubeArray)); }
  | TEXTUREBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::TextureBuffer)); }
  | ITEXTUREBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITextureBuffer)); }
  | UTEXTUREBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTextureBuffer)); }
  | TEXTUREEXTERNALOES
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::TextureExternalOES)); }
  | TEXTURE1D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Texture1D)); }
  | TEXTURE1DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Texture1DArray)); }
  | ITEXTURE1D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITexture1D)); }
  | ITEXTURE1DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ITexture1DArray)); }
  | UTEXTURE1D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTexture1D)); }
  | UTEXTURE1DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UTexture1DArray)); }
  | TEXTUREEXTERNAL2DY2YEXT
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::TextureExternal2DY2YEXT)); }
  | IDENTIFIER TEXTUREEXTERNALOES
      { RULE_ACTION(A.externalLayoutType(RESULT_TYPE, $1.line, llvm::StringRef($1.lex.string, $1.lex.length), $2.line, true)); }
  | SAMPLER2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler2D)); }
  | SAMPLER3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler3D)); }
  | SAMPLERCUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerCube)); }
  | SAMPLER2DSHADOW
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler2DShadow)); }
  | SAMPLERCUBESHADOW
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerCubeShadow)); }
  | SAMPLER2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler2DArray)); }
  | SAMPLER2DARRAYSHADOW
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler2DArrayShadow)); }
  | ISAMPLER2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISampler2D)); }
  | ISAMPLER3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISampler3D)); }
  | ISAMPLERCUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISamplerCube)); }
  | ISAMPLER2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISampler2DArray)); }
  | USAMPLER2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USampler2D)); }
  | USAMPLER3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USampler3D)); }
  | USAMPLERCUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USamplerCube)); }
  | USAMPLER2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USampler2DArray)); }
  | SAMPLER2DMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler2DMS)); }
  | ISAMPLER2DMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISampler2DMS)); }
  | USAMPLER2DMS
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USampler2DMS)); }
  | SAMPLER2DMSARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler2DMSArray)); }
  | ISAMPLER2DMSARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISampler2DMSArray)); }
  | USAMPLER2DMSARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USampler2DMSArray)); }
  | SAMPLERCUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerCubeArray)); }
  | ISAMPLERCUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISamplerCubeArray)); }
  | USAMPLERCUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USamplerCubeArray)); }
  | SAMPLERCUBEARRAYSHADOW
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerCubeArrayShadow)); }
  | SAMPLERBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerBuffer)); }
  | ISAMPLERBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISamplerBuffer)); }
  | USAMPLERBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USamplerBuffer)); }
  | SAMPLEREXTERNALOES
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerExternalOES)); }
  | SAMPLER1D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler1D)); }
  | SAMPLER1DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler1DArray)); }
  | SAMPLER1DSHADOW
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler1DShadow)); }
  | SAMPLER1DARRAYSHADOW
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler1DArrayShadow)); }
  | ISAMPLER1D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISampler1D)); }
  | ISAMPLER1DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ISampler1DArray)); }
  | USAMPLER1D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USampler1D)); }
  | USAMPLER1DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::USampler1DArray)); }
  | SAMPLEREXTERNAL2DY2YEXT
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerExternal2DY2YEXT)); }
  | IDENTIFIER SAMPLEREXTERNALOES
      { RULE_ACTION(A.externalLayoutType(RESULT_TYPE, $1.line, llvm::StringRef($1.lex.string, $1.lex.length), $2.line, false)); }
  | IMAGE2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Image2D)); }
  | IIMAGE2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::IImage2D)); }
  | UIMAGE2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UImage2D)); }
  | IMAGE2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Image2DArray)); }
  | IIMAGE2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::IImage2DArray)); }
  | UIMAGE2DARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UImage2DArray)); }
  | IMAGE3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Image3D)); }
  | IIMAGE3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::IImage3D)); }
  | UIMAGE3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UImage3D)); }
  | IMAGECUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ImageCube)); }
  | IIMAGECUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::IImageCube)); }
  | UIMAGECUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UImageCube)); }
  | IMAGECUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ImageCubeArray)); }
  | IIMAGECUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::IImageCubeArray)); }
  | UIMAGECUBEARRAY
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UImageCubeArray)); }
  | IMAGEBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::ImageBuffer)); }
  | UIMAGEBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::UImageBuffer)); }
  | IIMAGEBUFFER
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::IImageBuffer)); }
  | YUVCSCSTANDARDEXT
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::YuvCscStandardEXT)); }
  | ATOMIC_UINT
      { RULE_ACTION(A.atomicUintType(RESULT_TYPE, $1.line)); }
  | struct_specifier
      { RULE_ACTION(A.structType(RESULT_TYPE)); }
  | TYPE_NAME
      { RULE_ACTION(A.typeName(RESULT_TYPE, $1.line, $1.lex.symbol)); }
  ;

precision_qualifier
  : HIGH_PRECISION
      { RULE_ACTION(RESULT_TYPE.basicType = EbpHigh); }
  | MEDIUM_PRECISION
      { RULE_ACTION(RESULT_TYPE.basicType = EbpMedium); }
  | LOW_PRECISION
      { RULE_ACTION(RESULT_TYPE.basicType = EbpLow); }
  ;

struct_members_begin
  : %empty
      { RULE_ACTION(A.beginStructMembers($-2.line, llvm::StringRef($-1.lex.string, $-1.lex.length))); }
  ;

struct_members_end
  : %empty
      { RULE_ACTION(A.endStructMembers()); }
  ;

struct_specifier
  : STRUCT IDENTIFIER LEFT_BRACE struct_members_begin struct_declaration_list
      struct_members_end RIGHT_BRACE
      { RULE_ACTION(A.namedStruct(RESULT_TYPE, $1.line, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $5.interm.fieldList)); }
  ;

type_name_struct_members_begin
  : %empty
      { RULE_ACTION(A.beginStructMembers($-2.line, llvm::StringRef($-1.lex.string, $-1.lex.length))); }
  ;

type_name_struct_members_end
  : %empty
      { RULE_ACTION(A.endStructMembers()); }
  ;

struct_specifier
  : STRUCT TYPE_NAME LEFT_BRACE type_name_struct_members_begin
      struct_declaration_list type_name_struct_members_end RIGHT_BRACE
      { RULE_ACTION(A.namedStruct(RESULT_TYPE, $1.line, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $5.interm.fieldList)); }
  ;

anonymous_struct_members_begin
  : %empty
      { RULE_ACTION(A.beginStructMembers($-1.line, "")); }
  ;

anonymous_struct_members_end
  : %empty
      { RULE_ACTION(A.endStructMembers()); }
  ;

struct_specifier
  : STRUCT LEFT_BRACE anonymous_struct_members_begin struct_declaration_list
      anonymous_struct_members_end RIGHT_BRACE
      { RULE_ACTION(A.anonymousStruct(RESULT_TYPE, $1.line, $4.interm.fieldList)); }
  ;

struct_declaration_list
  : struct_declaration
  | struct_declaration_list struct_declaration
      { RULE_ACTION($$.interm.fieldList = A.joinFieldLists($1.interm.fieldList, $2.interm.fieldList)); }
  ;

struct_declaration
  : type_specifier struct_declarator_list SEMICOLON
      { RULE_ACTION($$.interm.fieldList = A.fieldDeclaration(TYPE(1), $2.interm.fieldList)); }
  | type_qualifier type_specifier struct_declarator_list SEMICOLON
      { RULE_ACTION($$.interm.fieldList = A.qualifiedFieldDeclaration(TYPE(1), TYPE(2), $3.interm.fieldList)); }
  ;

struct_declarator_list
  : struct_declarator
      { RULE_ACTION($$.interm.fieldList = A.newFieldList($1.interm.field, $1.interm.fieldLine)); }
  | struct_declarator_list COMMA struct_declarator
      { RULE_ACTION($$.interm.fieldList = A.appendField($1.interm.fieldList, $3.interm.field, $3.interm.fieldLine)); }
  ;

struct_declarator
  : IDENTIFIER
      { RULE_ACTION($$.interm.field = A.fieldDeclarator(llvm::StringRef($1.lex.string, $1.lex.length)); $$.interm.fieldLine = $1.line); }
  | IDENTIFIER unsized_array_specifier
      { RULE_ACTION($$.interm.field = A.fieldDeclarator(llvm::StringRef($1.lex.string, $1.lex.length)); $$.interm.fieldLine = $1.line; A.makeUnsizedField(*$$.interm.field, nullptr)); }
  | IDENTIFIER unsized_array_specifier array_specifier_list
      { RULE_ACTION($$.interm.field = A.fieldDeclarator(llvm::StringRef($1.lex.string, $1.lex.length)); $$.interm.fieldLine = $1.line; A.makeUnsizedField(*$$.interm.field, $3.interm.arraySizes)); }
  | IDENTIFIER array_specifier_list
      { RULE_ACTION($$.interm.field = A.fieldDeclarator(llvm::StringRef($1.lex.string, $1.lex.length)); $$.interm.fieldLine = $1.line; A.makeSizedField(*$$.interm.field, $2.interm.arraySizes)); }
  ;

initializer
  : assignment_expression
  ;

declaration_statement
  : declaration
  ;

statement
  : compound_statement
  | simple_statement
  ;

simple_statement
  : declaration_statement
  | expression_statement
  | selection_statement
  | switch_statement
  | case_label
  | iteration_statement
  | jump_statement
  ;

compound_statement
  : LEFT_BRACE RIGHT_BRACE
      { RULE_ACTION($$.interm.node = nullptr); }
  ;

compound_statement_begin
  : %empty
      { RULE_ACTION(A.openScope()); }
  ;

compound_statement_end
  : %empty
      { RULE_ACTION(A.closeScope()); }
  ;

compound_statement
  : LEFT_BRACE compound_statement_begin statement_list compound_statement_end
      RIGHT_BRACE
      { RULE_ACTION($$.interm.node = A.sequence($3.interm.node)); }
  ;

loop_body
  : RIGHT_PAREN simple_statement
      { RULE_ACTION($$.interm.node = A.loopBodyStatement($2.interm.node)); }
  | RIGHT_PAREN LEFT_BRACE RIGHT_BRACE
      { RULE_ACTION($$.interm.node = nullptr); }
  ;

loop_body_begin
  : %empty
      { RULE_ACTION(A.openPrecisionScope()); }
  ;

loop_body_end
  : %empty
      { RULE_ACTION(A.closePrecisionScope()); }
  ;

loop_body
  : RIGHT_PAREN LEFT_BRACE loop_body_begin statement_list loop_body_end
      RIGHT_BRACE
      { RULE_ACTION($$.interm.node = A.sequence($4.interm.node)); }
  | ELSE simple_statement
      { RULE_ACTION($$.interm.node = A.loopBodyStatement($2.interm.node)); }
  | ELSE LEFT_BRACE RIGHT_BRACE
      { RULE_ACTION($$.interm.node = nullptr); }
  ;

loop_body_else_begin
  : %empty
      { RULE_ACTION(A.openPrecisionScope()); }
  ;

loop_body_else_end
  : %empty
      { RULE_ACTION(A.closePrecisionScope()); }
  ;

loop_body
  : ELSE LEFT_BRACE loop_body_else_begin statement_list loop_body_else_end
      RIGHT_BRACE
      { RULE_ACTION($$.interm.node = A.sequence($4.interm.node)); }
  ;

statement_list
  : statement
      { RULE_ACTION($$.interm.node = A.statementList($1.interm.node)); }
  | statement_list statement
      { RULE_ACTION($$.interm.node = A.appendStatement($1.interm.node, $2.interm.node)); }
  ;

expression_statement
  : SEMICOLON
      { RULE_ACTION($$.interm.node = nullptr); }
  | expression SEMICOLON
  ;

if_condition_begin
  : %empty
      { RULE_ACTION(A.beginIf()); }
  ;

selection_statement
  : IF LEFT_PAREN if_condition_begin expression RIGHT_PAREN
      selection_rest_statement
      { RULE_ACTION($$.interm.node = A.endIf($1.line, $4.interm.node, $6.interm.node, $6.interm.node2)); }
  ;

selection_rest_statement
  : statement ELSE statement
      { RULE_ACTION($$.interm.node = $1.interm.node; $$.interm.node2 = $3.interm.node); }
  | statement
      { RULE_ACTION($$.interm.node = $1.interm.node; $$.interm.node2 = nullptr); }
  ;

condition
  : expression
      { RULE_ACTION($$.interm.node = A.condition($1.interm.node)); }
  | fully_specified_type IDENTIFIER EQUAL initializer
      { RULE_ACTION($$.interm.node = A.conditionDeclaration($2.line, llvm::StringRef($2.lex.string, $2.lex.length), TYPE(1), $4.interm.node)); }
  ;

switch_body_begin
  : %empty
      { RULE_ACTION(A.beginSwitch()); }
  ;

switch_statement
  : SWITCH LEFT_PAREN expression RIGHT_PAREN LEFT_BRACE switch_body_begin
      switch_statement_list RIGHT_BRACE
      { RULE_ACTION($$.interm.node = A.endSwitch($1.line, $3.interm.node, $7.interm.node)); }
  ;

switch_statement_list
  : %empty
      { RULE_ACTION($$.interm.node = nullptr); }
  | statement_list
      { RULE_ACTION($$.interm.node = A.switchStatementList($1.interm.node)); }
  ;

case_label
  : CASE expression COLON
      { RULE_ACTION($$.interm.node = A.caseLabel($1.line, $2.interm.node)); }
  | DEFAULT COLON
      { RULE_ACTION($$.interm.node = A.defaultLabel($1.line)); }
  ;

while_loop_begin
  : %empty
      { RULE_ACTION(A.beginWhileOrFor()); }
  ;

iteration_statement
  : WHILE LEFT_PAREN while_loop_begin condition loop_body
      { RULE_ACTION($$.interm.node = A.endWhile($1.line, $4.interm.node, $5.interm.node)); }
  ;

do_loop_begin
  : %empty
      { RULE_ACTION(A.beginDo()); }
  ;

iteration_statement
  : DO do_loop_begin statement WHILE LEFT_PAREN expression RIGHT_PAREN SEMICOLON
      { RULE_ACTION($$.interm.node = A.endDo($4.line, $8.line, $3.interm.node, $6.interm.node)); }
  ;

for_loop_begin
  : %empty
      { RULE_ACTION(A.beginWhileOrFor()); }
  ;

iteration_statement
  : FOR LEFT_PAREN for_loop_begin for_init_statement for_rest_statement
      loop_body
      { RULE_ACTION($$.interm.node = A.endFor($1.line, $2.line, $4.interm.node, $5.interm.node, $5.interm.node2, $6.interm.node)); }
  ;

for_init_statement
  : expression_statement
  | declaration_statement
  ;

conditionopt
  : condition
  | %empty
      { RULE_ACTION($$.interm.node = nullptr); }
  ;

for_rest_statement
  : conditionopt SEMICOLON
      { RULE_ACTION($$.interm.node = $1.interm.node; $$.interm.node2 = nullptr); }
  | conditionopt SEMICOLON expression
      { RULE_ACTION($$.interm.node = $1.interm.node; $$.interm.node2 = $3.interm.node); }
  ;

jump_statement
  : CONTINUE SEMICOLON
      { RULE_ACTION($$.interm.node = A.continueStatement($1.line)); }
  | BREAK SEMICOLON
      { RULE_ACTION($$.interm.node = A.breakStatement($1.line)); }
  | RETURN SEMICOLON
      { RULE_ACTION($$.interm.node = A.returnStatement($1.line)); }
  | RETURN expression SEMICOLON
      { RULE_ACTION($$.interm.node = A.returnValue($1.line, $2.interm.node)); }
  | DISCARD SEMICOLON
      { RULE_ACTION($$.interm.node = A.discardStatement($1.line)); }
  ;

translation_unit
  : external_declaration
      { RULE_ACTION($$.interm.node = A.translationUnit(nullptr, $1.interm.node, true)); }
  | translation_unit external_declaration
      { RULE_ACTION($$.interm.node = A.translationUnit($1.interm.node, $2.interm.node, false)); }
  ;

external_declaration
  : function_definition
  | declaration
  ;

function_body_begin
  : %empty
      { RULE_ACTION(A.beginFunctionBody($0.interm.function, $0.interm.node, $0.line)); }
  ;

function_definition
  : function_prototype function_body_begin compound_statement
      { RULE_ACTION($$.interm.node = A.endFunctionBody($1.interm.function, $1.interm.node, $3.interm.node, $1.line)); }
  ;

%%
