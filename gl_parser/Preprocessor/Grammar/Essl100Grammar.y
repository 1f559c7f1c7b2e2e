/*===- Essl100Grammar.y - The ESSL 1.00 (versions below 300) grammar ---===//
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
%define api.prefix {yy2}
%define api.token.prefix {ESSL100_}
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
int yy2lex(TParserValue *Value, TParseContextBase &Context);
void yy2error(TParseContextBase &Context, const char *Message);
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
      TGrammarActions A(*Full, true   );                                       \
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

%token ATTRIBUTE CONST BOOL FLOAT INT BREAK CONTINUE DO ELSE FOR IF DISCARD
%token RETURN BVEC2 BVEC3 BVEC4 IVEC2 IVEC3 IVEC4 VEC2 VEC3 VEC4 MAT2 MAT3
%token MAT4 IN OUT INOUT UNIFORM VARYING STRUCT VOID WHILE SAMPLER2D SAMPLER3D
%token SAMPLERCUBE SAMPLEREXTERNALOES IDENTIFIER TYPE_NAME FLOATCONSTANT
%token INTCONSTANT BOOLCONSTANT FIELD_SELECTION LEFT_OP RIGHT_OP INC_OP DEC_OP
%token LE_OP GE_OP EQ_OP NE_OP AND_OP OR_OP XOR_OP MUL_ASSIGN DIV_ASSIGN
%token ADD_ASSIGN MOD_ASSIGN LEFT_ASSIGN RIGHT_ASSIGN AND_ASSIGN XOR_ASSIGN
%token OR_ASSIGN SUB_ASSIGN LEFT_PAREN RIGHT_PAREN LEFT_BRACKET RIGHT_BRACKET
%token LEFT_BRACE RIGHT_BRACE DOT COMMA COLON EQUAL SEMICOLON BANG DASH TILDE
%token PLUS STAR SLASH PERCENT LEFT_ANGLE RIGHT_ANGLE VERTICAL_BAR CARET
%token AMPERSAND QUESTION INVARIANT HIGH_PRECISION MEDIUM_PRECISION
%token LOW_PRECISION PRECISION FLAT LAYOUT
%start translation_unit_opt

%%

variable_identifier
  : IDENTIFIER
      { RULE_ACTION($$.interm.node = A.variable($1.line, $1.lex.symbol, llvm::StringRef($1.lex.string, $1.lex.length))); }
  ;

primary_expression
  : variable_identifier
  | INTCONSTANT
      { RULE_ACTION($$.interm.node = A.literal($1.line, EbtInt, ConstantUnion::fromInt($1.lex.i))); }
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
  : constructor_identifier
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
      { RULE_ACTION(A.checkPackOperator($1.line, "~"); $$.line = $1.line; $$.interm.op = EOpBitwiseNot); }
  ;

multiplicative_expression
  : unary_expression
  | multiplicative_expression STAR unary_expression
      { RULE_ACTION(A.checkVertexFragmentOperator($2.line, "*");
                    $$.interm.node = A.binary($2.line, EOpMul, "*", $1.interm.node, $3.interm.node)); }
  | multiplicative_expression SLASH unary_expression
      { RULE_ACTION(A.checkVertexFragmentOperator($2.line, "/");
                    $$.interm.node = A.binary($2.line, EOpDiv, "/", $1.interm.node, $3.interm.node)); }
  | multiplicative_expression PERCENT unary_expression
      { RULE_ACTION(A.checkPackOperator($2.line, "%");
                    $$.interm.node = A.binary($2.line, EOpMod, "%", $1.interm.node, $3.interm.node)); }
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
      { RULE_ACTION(A.checkPackOperator($2.line, "<<");
                    $$.interm.node = A.binary($2.line, EOpLeftShift, "<<", $1.interm.node, $3.interm.node)); }
  | shift_expression RIGHT_OP additive_expression
      { RULE_ACTION(A.checkPackOperator($2.line, ">>");
                    $$.interm.node = A.binary($2.line, EOpRightShift, ">>", $1.interm.node, $3.interm.node)); }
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
      { RULE_ACTION(A.checkPackOperator($2.line, "&");
                    $$.interm.node = A.binary($2.line, EOpAnd, "&", $1.interm.node, $3.interm.node)); }
  ;

exclusive_or_expression
  : and_expression
  | exclusive_or_expression CARET and_expression
      { RULE_ACTION(A.checkPackOperator($2.line, "^");
                    $$.interm.node = A.binary($2.line, EOpExclusiveOr, "^", $1.interm.node, $3.interm.node)); }
  ;

inclusive_or_expression
  : exclusive_or_expression
  | inclusive_or_expression VERTICAL_BAR exclusive_or_expression
      { RULE_ACTION(A.checkPackOperator($2.line, "|");
                    $$.interm.node = A.binary($2.line, EOpInclusiveOr, "|", $1.interm.node, $3.interm.node)); }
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
      { RULE_ACTION(A.checkVertexFragmentOperator($1.line, "*="); $$.line = $1.line; $$.interm.op = EOpMulAssign); }
  | DIV_ASSIGN
      { RULE_ACTION(A.checkVertexFragmentOperator($1.line, "/="); $$.line = $1.line; $$.interm.op = EOpDivAssign); }
  | MOD_ASSIGN
      { RULE_ACTION(A.checkPackOperator($1.line, "%="); $$.line = $1.line; $$.interm.op = EOpModAssign); }
  | ADD_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpAddAssign); }
  | SUB_ASSIGN
      { RULE_ACTION($$.line = $1.line; $$.interm.op = EOpSubAssign); }
  | LEFT_ASSIGN
      { RULE_ACTION(A.checkPackOperator($1.line, "<<="); $$.line = $1.line; $$.interm.op = EOpLeftShiftAssign); }
  | RIGHT_ASSIGN
      { RULE_ACTION(A.checkPackOperator($1.line, ">>="); $$.line = $1.line; $$.interm.op = EOpRightShiftAssign); }
  | AND_ASSIGN
      { RULE_ACTION(A.checkPackOperator($1.line, "&="); $$.line = $1.line; $$.interm.op = EOpAndAssign); }
  | XOR_ASSIGN
      { RULE_ACTION(A.checkPackOperator($1.line, "^="); $$.line = $1.line; $$.interm.op = EOpExclusiveOrAssign); }
  | OR_ASSIGN
      { RULE_ACTION(A.checkPackOperator($1.line, "|="); $$.line = $1.line; $$.interm.op = EOpOrAssign); }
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

declaration
  : function_prototype SEMICOLON
      { RULE_ACTION(A.prototypeStatement($1.interm.function, $2.line); $$.interm.node = nullptr); }
  | init_declarator_list SEMICOLON
      { RULE_ACTION($$.interm.node = A.declarationStatement($1.interm.node)); }
  | PRECISION precision_qualifier type_specifier_no_prec SEMICOLON
      { RULE_ACTION(A.precisionStatement(TYPE(2).basicType, TYPE(3)); $$.interm.node = nullptr); }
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
  : type_specifier IDENTIFIER
      { RULE_ACTION($$.interm.param = A.namedParameter(TYPE(1), $2.line, llvm::StringRef($2.lex.string, $2.lex.length)); $$.line = $2.line); }
  | type_specifier IDENTIFIER LEFT_BRACKET constant_expression RIGHT_BRACKET
      { RULE_ACTION($$.interm.param = A.essl100ArrayParameter(TYPE(1), $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $3.line, $4.interm.node); $$.line = $2.line); }
  ;

parameter_declaration
  : parameter_type_qualifier parameter_qualifier parameter_declarator
      { RULE_ACTION($$ = $3; A.essl100ConstParameter($$.interm.param, $3.line, TYPE(1), $2.interm.qualifierCode)); }
  | parameter_qualifier parameter_declarator
      { RULE_ACTION($$ = $2; A.essl100Parameter($$.interm.param, $2.line, $1.interm.qualifierCode)); }
  | parameter_type_qualifier parameter_qualifier parameter_type_specifier
      { RULE_ACTION($$ = $3; A.essl100ConstParameter($$.interm.param, $3.line, TYPE(1), $2.interm.qualifierCode)); }
  | parameter_qualifier parameter_type_specifier
      { RULE_ACTION($$ = $2; A.essl100Parameter($$.interm.param, $2.line, $1.interm.qualifierCode)); }
  ;

parameter_type_qualifier
  : CONST
      { RULE_ACTION(A.constParameterQualifier(RESULT_TYPE, $1.line)); }
  ;

parameter_qualifier
  : %empty
      { RULE_ACTION($$.interm.qualifierCode = EvqIn); }
  | IN
      { RULE_ACTION($$.interm.qualifierCode = EvqIn); }
  | OUT
      { RULE_ACTION($$.interm.qualifierCode = EvqOut); }
  | INOUT
      { RULE_ACTION($$.interm.qualifierCode = EvqInOut); }
  ;

parameter_type_specifier
  : type_specifier
      { RULE_ACTION($$.interm.param = A.unnamedParameter(TYPE(1))); }
  ;

init_declarator_list
  : single_declaration
  | init_declarator_list COMMA IDENTIFIER
      { RULE_ACTION(A.plainVariable(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), false)); }
  | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET
      { RULE_ACTION(A.essl100UnsizedArrayVariable(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $4.line)); }
  | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET constant_expression
      RIGHT_BRACKET
      { RULE_ACTION(A.essl100SizedArrayVariable(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $5.interm.node)); }
  | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET EQUAL
      initializer
      { RULE_ACTION($$.interm.node = A.essl100InitializedArray(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $4.line, nullptr, $7.interm.node, $1.interm.node, $6.line, false)); }
  | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET constant_expression
      RIGHT_BRACKET EQUAL initializer
      { RULE_ACTION($$.interm.node = A.essl100InitializedArray(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $4.line, $5.interm.node, $8.interm.node, $1.interm.node, $7.line, false)); }
  | init_declarator_list COMMA IDENTIFIER EQUAL initializer
      { RULE_ACTION($$.interm.node = A.initializedVariable(RESULT_TYPE, $3.line, llvm::StringRef($3.lex.string, $3.lex.length), $5.interm.node, $1.interm.node, $4.line, false)); }
  ;

single_declaration
  : fully_specified_type
      { RULE_ACTION($$.interm.node = nullptr; A.typeOnlyDeclaration(RESULT_TYPE)); }
  | fully_specified_type IDENTIFIER
      { RULE_ACTION($$.interm.node = nullptr; A.plainVariable(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), true)); }
  | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET
      { RULE_ACTION($$.interm.node = nullptr; A.essl100UnsizedArrayVariable(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $3.line)); }
  | fully_specified_type IDENTIFIER LEFT_BRACKET constant_expression
      RIGHT_BRACKET
      { RULE_ACTION($$.interm.node = nullptr; A.essl100SizedArrayVariable(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $4.interm.node)); }
  | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET EQUAL initializer
      { RULE_ACTION($$.interm.node = A.essl100InitializedArray(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $3.line, nullptr, $6.interm.node, nullptr, $5.line, true)); }
  | fully_specified_type IDENTIFIER LEFT_BRACKET constant_expression
      RIGHT_BRACKET EQUAL initializer
      { RULE_ACTION($$.interm.node = A.essl100InitializedArray(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $3.line, $4.interm.node, $7.interm.node, nullptr, $6.line, true)); }
  | fully_specified_type IDENTIFIER EQUAL initializer
      { RULE_ACTION($$.interm.node = A.initializedVariable(RESULT_TYPE, $2.line, llvm::StringRef($2.lex.string, $2.lex.length), $4.interm.node, nullptr, $3.line, true)); }
  | INVARIANT IDENTIFIER
      { RULE_ACTION(A.invariantRedeclaration($2.line, $2.lex.symbol, llvm::StringRef($2.lex.string, $2.lex.length)); $$.interm.node = nullptr); }
  ;

fully_specified_type
  : type_specifier
      { RULE_ACTION(A.unqualifiedType(RESULT_TYPE)); }
  | type_qualifier type_specifier
      { RULE_ACTION(TPublicType Q = TYPE(1); TPublicType S = TYPE(2); A.qualifiedType(RESULT_TYPE, Q, S)); }
  ;

varying_modifier
  : INVARIANT
      { RULE_ACTION(A.invariantModifier(RESULT_TYPE, $1.line)); }
  | FLAT
      { RULE_ACTION(A.flatModifier(RESULT_TYPE, $1.line)); }
  ;

type_qualifier
  : CONST
      { RULE_ACTION(A.constQualifier(RESULT_TYPE, $1.line)); }
  | ATTRIBUTE
      { RULE_ACTION(A.attributeQualifier(RESULT_TYPE, $1.line, nullptr)); }
  | layout_qualifier ATTRIBUTE
      { RULE_ACTION(TPublicType L = TYPE(1); A.attributeQualifier(RESULT_TYPE, $1.line, &L)); }
  | VARYING
      { RULE_ACTION(A.varyingQualifier(RESULT_TYPE, $1.line, nullptr, nullptr, nullptr)); }
  | varying_modifier VARYING
      { RULE_ACTION(TPublicType M = TYPE(1); A.varyingQualifier(RESULT_TYPE, $2.line, &M, nullptr, nullptr)); }
  | varying_modifier varying_modifier VARYING
      { RULE_ACTION(TPublicType M = TYPE(1); TPublicType N = TYPE(2); A.varyingQualifier(RESULT_TYPE, $3.line, &M, &N, nullptr)); }
  | layout_qualifier VARYING
      { RULE_ACTION(TPublicType L = TYPE(1); A.varyingQualifier(RESULT_TYPE, $1.line, nullptr, nullptr, &L)); }
  | UNIFORM
      { RULE_ACTION(A.uniformQualifier(RESULT_TYPE, $1.line, nullptr)); }
  | layout_qualifier UNIFORM
      { RULE_ACTION(TPublicType L = TYPE(1); A.uniformQualifier(RESULT_TYPE, $1.line, &L)); }
  ;

layout_qualifier
  : LAYOUT LEFT_PAREN layout_qualifier_id_list RIGHT_PAREN
      { RULE_ACTION(TPublicType L = TYPE(3); A.layoutQualifier(RESULT_TYPE, $1.line, L)); }
  ;

layout_qualifier_id_list
  : layout_qualifier_id
  | layout_qualifier_id_list COMMA layout_qualifier_id
      { RULE_ACTION(TPublicType Id = TYPE(3); A.mergeEssl100LayoutId(RESULT_TYPE, Id)); }
  ;

layout_qualifier_id
  : IDENTIFIER
      { RULE_ACTION(llvm::StringRef Id($1.lex.string, $1.lex.length); A.layoutId(RESULT_TYPE, $1.line, Id)); }
  | IDENTIFIER EQUAL INTCONSTANT
      { RULE_ACTION(llvm::StringRef Id($1.lex.string, $1.lex.length); A.layoutIdValue(RESULT_TYPE, $1.line, Id, $3.lex.i)); }
  ;

type_specifier
  : type_specifier_nonarray
  | type_specifier_nonarray LEFT_BRACKET constant_expression RIGHT_BRACKET
      { RULE_ACTION(A.arrayType(RESULT_TYPE, $2.line, $3.interm.node)); }
  | precision_qualifier type_specifier_nonarray
      { RULE_ACTION(uint32_t P = TYPE(1).basicType; RESULT_TYPE = TYPE(2); A.precisionType(RESULT_TYPE, P)); }
  | precision_qualifier type_specifier_nonarray LEFT_BRACKET
      constant_expression RIGHT_BRACKET
      { RULE_ACTION(uint32_t P = TYPE(1).basicType; RESULT_TYPE = TYPE(2); A.arrayType(RESULT_TYPE, $3.line, $4.interm.node); A.precisionType(RESULT_TYPE, P)); }
  ;

type_specifier_no_prec
  : type_specifier_nonarray
  ;

type_specifier_nonarray
  : VOID
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtVoid, 1, 1, false)); }
  | SAMPLER2D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler2D)); }
  | SAMPLER3D
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::Sampler3D)); }
  | SAMPLERCUBE
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerCube)); }
  | SAMPLEREXTERNALOES
      { RULE_ACTION(A.opaqueType(RESULT_TYPE, $1.line, TGrammarActions::OpaqueKeyword::SamplerExternalOES)); }
  | IDENTIFIER SAMPLEREXTERNALOES
      { RULE_ACTION(A.externalLayoutType(RESULT_TYPE, $1.line, llvm::StringRef($1.lex.string, $1.lex.length), $2.line, false)); }
  | struct_specifier
      { RULE_ACTION(A.checkVertexFragmentType(TYPE(1).typeLine, "struct"); A.structType(RESULT_TYPE)); }
  | constructor_identifier
  ;

constructor_identifier
  : FLOAT
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 1, 1, false)); }
  | INT
      { RULE_ACTION(A.typeKeyword(RESULT_TYPE, $1.line, EbtInt, 1, 1, false)); }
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
  | MAT2
      { RULE_ACTION(A.checkVertexFragmentType($1.line, "mat2"); A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 2, 2, true)); }
  | MAT3
      { RULE_ACTION(A.checkVertexFragmentType($1.line, "mat3"); A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 3, 3, true)); }
  | MAT4
      { RULE_ACTION(A.checkVertexFragmentType($1.line, "mat4"); A.typeKeyword(RESULT_TYPE, $1.line, EbtFloat, 4, 4, true)); }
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
  | IDENTIFIER LEFT_BRACKET constant_expression RIGHT_BRACKET
      { RULE_ACTION($$.interm.field = A.fieldDeclarator(llvm::StringRef($1.lex.string, $1.lex.length)); $$.interm.fieldLine = $1.line; A.makeEssl100ArrayField(*$$.interm.field, $2.line, $3.interm.node)); }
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

compound_statement_no_new_scope
  : LEFT_BRACE RIGHT_BRACE
      { RULE_ACTION($$.interm.node = nullptr); }
  ;

compound_statement_no_new_scope_begin
  : %empty
      { RULE_ACTION(A.openScope()); }
  ;

compound_statement_no_new_scope_end
  : %empty
      { RULE_ACTION(A.closeScope()); }
  ;

compound_statement_no_new_scope
  : LEFT_BRACE compound_statement_no_new_scope_begin statement_list
      compound_statement_no_new_scope_end RIGHT_BRACE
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

translation_unit_opt
  : translation_unit
      { RULE_ACTION(A.setTreeRoot($1.interm.node)); }
  | %empty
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
  : function_prototype function_body_begin compound_statement_no_new_scope
      { RULE_ACTION($$.interm.node = A.endFunctionBody($1.interm.function, $1.interm.node, $3.interm.node, $1.line)); }
  ;

%%
