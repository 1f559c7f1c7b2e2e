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
%define parse.error simple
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
#include "gl_parser/Preprocessor/ParseContextBase.h"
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
  ;

primary_expression
  : variable_identifier
  | INTCONSTANT
  | FLOATCONSTANT
  | BOOLCONSTANT
  | LEFT_PAREN expression RIGHT_PAREN
  ;

postfix_expression
  : primary_expression
  | postfix_expression LEFT_BRACKET integer_expression RIGHT_BRACKET
  | function_call
  | postfix_expression DOT FIELD_SELECTION
  | postfix_expression INC_OP
  | postfix_expression DEC_OP
  ;

integer_expression
  : expression
  ;

function_call
  : function_call_or_method
  ;

function_call_or_method
  : function_call_generic
  | postfix_expression DOT function_call_generic
  ;

function_call_generic
  : function_call_header_with_parameters RIGHT_PAREN
  | function_call_header_no_parameters RIGHT_PAREN
  ;

function_call_header_no_parameters
  : function_call_header VOID
  | function_call_header
  ;

function_call_header_with_parameters
  : function_call_header assignment_expression
  | function_call_header_with_parameters COMMA assignment_expression
  ;

function_call_header
  : function_identifier LEFT_PAREN
  ;

function_identifier
  : constructor_identifier
  | IDENTIFIER
  | FIELD_SELECTION
  ;

unary_expression
  : postfix_expression
  | INC_OP unary_expression
  | DEC_OP unary_expression
  | unary_operator unary_expression
  ;

unary_operator
  : PLUS
  | DASH
  | BANG
  | TILDE
  ;

multiplicative_expression
  : unary_expression
  | multiplicative_expression STAR unary_expression
  | multiplicative_expression SLASH unary_expression
  | multiplicative_expression PERCENT unary_expression
  ;

additive_expression
  : multiplicative_expression
  | additive_expression PLUS multiplicative_expression
  | additive_expression DASH multiplicative_expression
  ;

shift_expression
  : additive_expression
  | shift_expression LEFT_OP additive_expression
  | shift_expression RIGHT_OP additive_expression
  ;

relational_expression
  : shift_expression
  | relational_expression LEFT_ANGLE shift_expression
  | relational_expression RIGHT_ANGLE shift_expression
  | relational_expression LE_OP shift_expression
  | relational_expression GE_OP shift_expression
  ;

equality_expression
  : relational_expression
  | equality_expression EQ_OP relational_expression
  | equality_expression NE_OP relational_expression
  ;

and_expression
  : equality_expression
  | and_expression AMPERSAND equality_expression
  ;

exclusive_or_expression
  : and_expression
  | exclusive_or_expression CARET and_expression
  ;

inclusive_or_expression
  : exclusive_or_expression
  | inclusive_or_expression VERTICAL_BAR exclusive_or_expression
  ;

logical_and_expression
  : inclusive_or_expression
  | logical_and_expression AND_OP inclusive_or_expression
  ;

logical_xor_expression
  : logical_and_expression
  | logical_xor_expression XOR_OP logical_and_expression
  ;

logical_or_expression
  : logical_xor_expression
  | logical_or_expression OR_OP logical_xor_expression
  ;

conditional_expression
  : logical_or_expression
  | logical_or_expression QUESTION expression COLON assignment_expression
  ;

assignment_expression
  : conditional_expression
  | unary_expression assignment_operator assignment_expression
  ;

assignment_operator
  : EQUAL
  | MUL_ASSIGN
  | DIV_ASSIGN
  | MOD_ASSIGN
  | ADD_ASSIGN
  | SUB_ASSIGN
  | LEFT_ASSIGN
  | RIGHT_ASSIGN
  | AND_ASSIGN
  | XOR_ASSIGN
  | OR_ASSIGN
  ;

expression
  : assignment_expression
  | expression COMMA assignment_expression
  ;

constant_expression
  : conditional_expression
  ;

declaration
  : function_prototype SEMICOLON
  | init_declarator_list SEMICOLON
  | PRECISION precision_qualifier type_specifier_no_prec SEMICOLON
  ;

function_prototype
  : function_declarator RIGHT_PAREN
  ;

function_declarator
  : function_header
  | function_header_with_parameters
  ;

function_header_with_parameters
  : function_header parameter_declaration
  | function_header_with_parameters COMMA parameter_declaration
  ;

function_header
  : fully_specified_type IDENTIFIER LEFT_PAREN
  ;

parameter_declarator
  : type_specifier IDENTIFIER
  | type_specifier IDENTIFIER LEFT_BRACKET constant_expression RIGHT_BRACKET
  ;

parameter_declaration
  : parameter_type_qualifier parameter_qualifier parameter_declarator
  | parameter_qualifier parameter_declarator
  | parameter_type_qualifier parameter_qualifier parameter_type_specifier
  | parameter_qualifier parameter_type_specifier
  ;

parameter_type_qualifier
  : CONST
  ;

parameter_qualifier
  : %empty
  | IN
  | OUT
  | INOUT
  ;

parameter_type_specifier
  : type_specifier
  ;

init_declarator_list
  : single_declaration
  | init_declarator_list COMMA IDENTIFIER
  | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET
  | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET constant_expression
      RIGHT_BRACKET
  | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET EQUAL
      initializer
  | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET constant_expression
      RIGHT_BRACKET EQUAL initializer
  | init_declarator_list COMMA IDENTIFIER EQUAL initializer
  ;

single_declaration
  : fully_specified_type
  | fully_specified_type IDENTIFIER
  | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET
  | fully_specified_type IDENTIFIER LEFT_BRACKET constant_expression
      RIGHT_BRACKET
  | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET EQUAL initializer
  | fully_specified_type IDENTIFIER LEFT_BRACKET constant_expression
      RIGHT_BRACKET EQUAL initializer
  | fully_specified_type IDENTIFIER EQUAL initializer
  | INVARIANT IDENTIFIER
  ;

fully_specified_type
  : type_specifier
  | type_qualifier type_specifier
  ;

varying_modifier
  : INVARIANT
  | FLAT
  ;

type_qualifier
  : CONST
  | ATTRIBUTE
  | layout_qualifier ATTRIBUTE
  | VARYING
  | varying_modifier VARYING
  | varying_modifier varying_modifier VARYING
  | layout_qualifier VARYING
  | UNIFORM
  | layout_qualifier UNIFORM
  ;

layout_qualifier
  : LAYOUT LEFT_PAREN layout_qualifier_id_list RIGHT_PAREN
  ;

layout_qualifier_id_list
  : layout_qualifier_id
  | layout_qualifier_id_list COMMA layout_qualifier_id
  ;

layout_qualifier_id
  : IDENTIFIER
  | IDENTIFIER EQUAL INTCONSTANT
  ;

type_specifier
  : type_specifier_nonarray
  | type_specifier_nonarray LEFT_BRACKET constant_expression RIGHT_BRACKET
  | precision_qualifier type_specifier_nonarray
  | precision_qualifier type_specifier_nonarray LEFT_BRACKET
      constant_expression RIGHT_BRACKET
  ;

type_specifier_no_prec
  : type_specifier_nonarray
  ;

type_specifier_nonarray
  : VOID
  | SAMPLER2D
  | SAMPLER3D
  | SAMPLERCUBE
  | SAMPLEREXTERNALOES
  | IDENTIFIER SAMPLEREXTERNALOES
  | struct_specifier
  | constructor_identifier
  ;

constructor_identifier
  : FLOAT
  | INT
  | BOOL
  | VEC2
  | VEC3
  | VEC4
  | BVEC2
  | BVEC3
  | BVEC4
  | IVEC2
  | IVEC3
  | IVEC4
  | MAT2
  | MAT3
  | MAT4
  | TYPE_NAME
  ;

precision_qualifier
  : HIGH_PRECISION
  | MEDIUM_PRECISION
  | LOW_PRECISION
  ;

struct_members_begin
  : %empty
  ;

struct_members_end
  : %empty
  ;

struct_specifier
  : STRUCT IDENTIFIER LEFT_BRACE struct_members_begin struct_declaration_list
      struct_members_end RIGHT_BRACE
  ;

type_name_struct_members_begin
  : %empty
  ;

type_name_struct_members_end
  : %empty
  ;

struct_specifier
  : STRUCT TYPE_NAME LEFT_BRACE type_name_struct_members_begin
      struct_declaration_list type_name_struct_members_end RIGHT_BRACE
  ;

anonymous_struct_members_begin
  : %empty
  ;

anonymous_struct_members_end
  : %empty
  ;

struct_specifier
  : STRUCT LEFT_BRACE anonymous_struct_members_begin struct_declaration_list
      anonymous_struct_members_end RIGHT_BRACE
  ;

struct_declaration_list
  : struct_declaration
  | struct_declaration_list struct_declaration
  ;

struct_declaration
  : type_specifier struct_declarator_list SEMICOLON
  ;

struct_declarator_list
  : struct_declarator
  | struct_declarator_list COMMA struct_declarator
  ;

struct_declarator
  : IDENTIFIER
  | IDENTIFIER LEFT_BRACKET constant_expression RIGHT_BRACKET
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
  ;

compound_statement_begin
  : %empty
  ;

compound_statement_end
  : %empty
  ;

compound_statement
  : LEFT_BRACE compound_statement_begin statement_list compound_statement_end
      RIGHT_BRACE
  ;

compound_statement_no_new_scope
  : LEFT_BRACE RIGHT_BRACE
  ;

compound_statement_no_new_scope_begin
  : %empty
  ;

compound_statement_no_new_scope_end
  : %empty
  ;

compound_statement_no_new_scope
  : LEFT_BRACE compound_statement_no_new_scope_begin statement_list
      compound_statement_no_new_scope_end RIGHT_BRACE
  ;

loop_body
  : RIGHT_PAREN simple_statement
  | RIGHT_PAREN LEFT_BRACE RIGHT_BRACE
  ;

loop_body_begin
  : %empty
  ;

loop_body_end
  : %empty
  ;

loop_body
  : RIGHT_PAREN LEFT_BRACE loop_body_begin statement_list loop_body_end
      RIGHT_BRACE
  | ELSE simple_statement
  | ELSE LEFT_BRACE RIGHT_BRACE
  ;

loop_body_else_begin
  : %empty
  ;

loop_body_else_end
  : %empty
  ;

loop_body
  : ELSE LEFT_BRACE loop_body_else_begin statement_list loop_body_else_end
      RIGHT_BRACE
  ;

statement_list
  : statement
  | statement_list statement
  ;

expression_statement
  : SEMICOLON
  | expression SEMICOLON
  ;

if_condition_begin
  : %empty
  ;

selection_statement
  : IF LEFT_PAREN if_condition_begin expression RIGHT_PAREN
      selection_rest_statement
  ;

selection_rest_statement
  : statement ELSE statement
  | statement
  ;

condition
  : expression
  | fully_specified_type IDENTIFIER EQUAL initializer
  ;

while_loop_begin
  : %empty
  ;

iteration_statement
  : WHILE LEFT_PAREN while_loop_begin condition loop_body
  ;

do_loop_begin
  : %empty
  ;

iteration_statement
  : DO do_loop_begin statement WHILE LEFT_PAREN expression RIGHT_PAREN SEMICOLON
  ;

for_loop_begin
  : %empty
  ;

iteration_statement
  : FOR LEFT_PAREN for_loop_begin for_init_statement for_rest_statement
      loop_body
  ;

for_init_statement
  : expression_statement
  | declaration_statement
  ;

conditionopt
  : condition
  | %empty
  ;

for_rest_statement
  : conditionopt SEMICOLON
  | conditionopt SEMICOLON expression
  ;

jump_statement
  : CONTINUE SEMICOLON
  | BREAK SEMICOLON
  | RETURN SEMICOLON
  | RETURN expression SEMICOLON
  | DISCARD SEMICOLON
  ;

translation_unit_opt
  : translation_unit
  | %empty
  ;

translation_unit
  : external_declaration
  | translation_unit external_declaration
  ;

external_declaration
  : function_definition
  | declaration
  ;

function_body_begin
  : %empty
  ;

function_definition
  : function_prototype function_body_begin compound_statement_no_new_scope
  ;

%%
