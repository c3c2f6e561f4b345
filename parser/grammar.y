/* The expression grammar: the nine precedence levels and one production per operator and per
   function form. Every action is a single call into the compiler, which checks types and emits
   the postfix code; a failed check aborts the parse. */

%code top {
// One parse never holds more than this many symbols: deeper nesting is refused, so arbitrary
// text cannot make the parser take memory.
#define YYMAXDEPTH 150
#define YYINITDEPTH 150
}

%code requires {
#include "parser/compiler.h"
}

%code {
int qxplex(QXPSTYPE* value, qx::parser::Compiler& compiler);
void qxperror(qx::parser::Compiler& compiler, const char* message);
#define QX_CHECK(result) \
    do {                 \
        if (!(result)) YYABORT; \
    } while (0)
using qx::parser::BinaryOp;
using qx::parser::Op;
using qx::parser::UnaryOp;
}

%define api.prefix {qxp}
%define api.pure full
%define api.value.type {qx::parser::Value}
%param {qx::parser::Compiler& compiler}

%token TK_NUMBER TK_STRING TK_FIELD TK_TRUE TK_FALSE
%token TK_ABS TK_ASC TK_AT TK_CDOW TK_CHR TK_CMONTH TK_CTOD TK_DATE TK_DAY TK_DELETED TK_DOW
%token TK_DTOC TK_DTOS TK_IIF TK_INT TK_LEFT TK_LEN TK_LOWER TK_LTRIM TK_MAX TK_MIN TK_MOD
%token TK_MONTH TK_RECNO TK_REPLICATE TK_RIGHT TK_ROUND TK_RTRIM TK_SOUNDEX TK_SPACE TK_STR
%token TK_STUFF TK_SUBSTR TK_TRIM TK_UPPER TK_VAL TK_YEAR
%token TK_EXACT TK_NE TK_LE TK_GE TK_OR TK_AND TK_NOT
/* Read but accepted by no rule: an unknown word, a stray character. */
%token TK_UNKNOWN TK_BADCHAR

%left TK_OR
%left TK_AND
%left '=' TK_NE
%left '$' TK_EXACT
%left '<' '>' TK_LE TK_GE
%left '+' '-'
%left '*' '/'
%precedence '^'

%%

expression
    : expr                      { compiler.finish($1.type); }
    ;

expr
    : term
    | expr TK_OR expr           { QX_CHECK($$.type = compiler.binary(BinaryOp::Or, $1.type, $3.type)); }
    | expr TK_AND expr          { QX_CHECK($$.type = compiler.binary(BinaryOp::And, $1.type, $3.type)); }
    | expr '=' expr             { QX_CHECK($$.type = compiler.binary(BinaryOp::Equal, $1.type, $3.type)); }
    | expr TK_NE expr           { QX_CHECK($$.type = compiler.binary(BinaryOp::NotEqual, $1.type, $3.type)); }
    | expr '$' expr             { QX_CHECK($$.type = compiler.binary(BinaryOp::Contains, $1.type, $3.type)); }
    | expr TK_EXACT expr        { QX_CHECK($$.type = compiler.binary(BinaryOp::Exact, $1.type, $3.type)); }
    | expr '<' expr             { QX_CHECK($$.type = compiler.binary(BinaryOp::Less, $1.type, $3.type)); }
    | expr '>' expr             { QX_CHECK($$.type = compiler.binary(BinaryOp::Greater, $1.type, $3.type)); }
    | expr TK_LE expr           { QX_CHECK($$.type = compiler.binary(BinaryOp::LessEqual, $1.type, $3.type)); }
    | expr TK_GE expr           { QX_CHECK($$.type = compiler.binary(BinaryOp::GreaterEqual, $1.type, $3.type)); }
    | expr '+' expr             { QX_CHECK($$.type = compiler.binary(BinaryOp::Plus, $1.type, $3.type)); }
    | expr '-' expr             { QX_CHECK($$.type = compiler.binary(BinaryOp::Minus, $1.type, $3.type)); }
    | expr '*' expr             { QX_CHECK($$.type = compiler.binary(BinaryOp::Times, $1.type, $3.type)); }
    | expr '/' expr             { QX_CHECK($$.type = compiler.binary(BinaryOp::Divide, $1.type, $3.type)); }
    | expr '^' term             { QX_CHECK($$.type = compiler.binary(BinaryOp::Power, $1.type, $3.type)); }
    ;

/* Unary operators bind to the single term that follows. */
term
    : primary
    | TK_NOT term               { QX_CHECK($$.type = compiler.unary(UnaryOp::Not, $2.type)); }
    | '-' term                  { QX_CHECK($$.type = compiler.unary(UnaryOp::Minus, $2.type)); }
    | '+' term                  { QX_CHECK($$.type = compiler.unary(UnaryOp::Plus, $2.type)); }
    ;

primary
    : TK_NUMBER                 { $$.type = compiler.push($1.instr); }
    | TK_STRING                 { $$.type = compiler.push($1.instr); }
    | TK_FIELD                  { $$.type = compiler.push($1.instr); }
    | TK_TRUE                   { $$.type = compiler.pushLogical(true); }
    | TK_FALSE                  { $$.type = compiler.pushLogical(false); }
    | '(' expr ')'              { $$ = $2; }
    | call
    ;

call
    : TK_ABS '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Abs, {$3.type})); }
    | TK_ASC '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Asc, {$3.type})); }
    | TK_AT '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::At, {$3.type, $5.type})); }
    | TK_CDOW '(' expr ')'      { QX_CHECK($$.type = compiler.call(Op::Cdow, {$3.type})); }
    | TK_CHR '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Chr, {$3.type})); }
    | TK_CMONTH '(' expr ')'    { QX_CHECK($$.type = compiler.call(Op::Cmonth, {$3.type})); }
    | TK_CTOD '(' expr ')'      { QX_CHECK($$.type = compiler.call(Op::Ctod, {$3.type})); }
    | TK_DATE '(' ')'           { QX_CHECK($$.type = compiler.call(Op::Date, {})); }
    | TK_DAY '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Day, {$3.type})); }
    | TK_DELETED '(' ')'        { QX_CHECK($$.type = compiler.call(Op::Deleted, {})); }
    | TK_DOW '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Dow, {$3.type})); }
    | TK_DTOC '(' expr ')'      { QX_CHECK($$.type = compiler.call(Op::Dtoc, {$3.type})); }
    | TK_DTOS '(' expr ')'      { QX_CHECK($$.type = compiler.call(Op::Dtos, {$3.type})); }
    | TK_IIF '(' expr ',' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Iif, {$3.type, $5.type, $7.type})); }
    | TK_INT '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Int, {$3.type})); }
    | TK_LEFT '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Left, {$3.type, $5.type})); }
    | TK_LEN '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Len, {$3.type})); }
    | TK_LOWER '(' expr ')'     { QX_CHECK($$.type = compiler.call(Op::Lower, {$3.type})); }
    | TK_LTRIM '(' expr ')'     { QX_CHECK($$.type = compiler.call(Op::Ltrim, {$3.type})); }
    | TK_MAX '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Max, {$3.type, $5.type})); }
    | TK_MIN '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Min, {$3.type, $5.type})); }
    | TK_MOD '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Mod, {$3.type, $5.type})); }
    | TK_MONTH '(' expr ')'     { QX_CHECK($$.type = compiler.call(Op::Month, {$3.type})); }
    | TK_RECNO '(' ')'          { QX_CHECK($$.type = compiler.call(Op::Recno, {})); }
    | TK_REPLICATE '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Replicate, {$3.type, $5.type})); }
    | TK_RIGHT '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Right, {$3.type, $5.type})); }
    | TK_ROUND '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Round, {$3.type, $5.type})); }
    | TK_RTRIM '(' expr ')'     { QX_CHECK($$.type = compiler.call(Op::Rtrim, {$3.type})); }
    | TK_SOUNDEX '(' expr ')'   { QX_CHECK($$.type = compiler.call(Op::Soundex, {$3.type})); }
    | TK_SPACE '(' expr ')'     { QX_CHECK($$.type = compiler.call(Op::Space, {$3.type})); }
    | TK_STR '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Str, {$3.type})); }
    | TK_STR '(' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Str, {$3.type, $5.type})); }
    | TK_STR '(' expr ',' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Str, {$3.type, $5.type, $7.type})); }
    | TK_STUFF '(' expr ',' expr ',' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Stuff, {$3.type, $5.type, $7.type, $9.type})); }
    | TK_SUBSTR '(' expr ',' expr ',' expr ')'
                                { QX_CHECK($$.type = compiler.call(Op::Substr, {$3.type, $5.type, $7.type})); }
    | TK_TRIM '(' expr ')'      { QX_CHECK($$.type = compiler.call(Op::Trim, {$3.type})); }
    | TK_UPPER '(' expr ')'     { QX_CHECK($$.type = compiler.call(Op::Upper, {$3.type})); }
    | TK_VAL '(' expr ')'       { QX_CHECK($$.type = compiler.call(Op::Val, {$3.type})); }
    | TK_YEAR '(' expr ')'      { QX_CHECK($$.type = compiler.call(Op::Year, {$3.type})); }
    ;

%%

int qxplex(QXPSTYPE* value, qx::parser::Compiler& compiler) {
    return compiler.reader().next(*value);
}

void qxperror(qx::parser::Compiler& compiler, const char* /*message*/) {
    // Stack exhaustion is told apart by the parser's return code; anything else is a syntax
    // error, reported once.
    compiler.noteSyntaxError();
}

namespace qx::parser {

bool Parse(Compiler& compiler) {
    const int result = qxpparse(compiler);
    if (result == 2) compiler.noteStackOverflow();
    return result == 0 && compiler.failure().empty();
}

}  // namespace qx::parser
