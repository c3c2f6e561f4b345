// The expression language end to end: text in, typed value (or compile error) out, against a
// small table whose first record is current.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

#include "parser/parser.h"
#include "parser/program.h"
#include "platform/clock.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

// Compiles expression texts with AssignExpr, evaluates them against open tables and compares the
// typed results, or checks the error code and message when compiling or evaluating fails. The
// fixture opens a one-record table as OTHER in area 2 and a three-record table in area 1, and
// leaves area 1 selected at record 1, which the expected values rely on. Most cases run from
// tables of text and expected outcome, with render() turning any result type into text. An
// expression reads fields when it is evaluated, so tests move the record or switch the area
// between evaluations. Each compiled expression is handed back through FreeExpr.
class ExpressionTest : public test::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        InitParser();
        // Memo expressions report this limit as their length, so the 256 expected for NOTE further
        // down comes from here.
        SetMemoSizeLimit(256);
        const std::string other = create("other.dbf", {{"code", 'C', 3, 0}, {"long", 'C', 50, 0}});
        Select(2);
        use(other + " EXCLUSIVE ALIAS OTHER");
        ClearRecord();
        setC(1, "XYZ");
        Append();
        // Area 2 keeps its table and its current record while area 1 becomes the selected one.
        // Unqualified field names then mean the table opened next, and OTHER->CODE still reaches
        // "XYZ".
        Select(1);
        const std::string path = create("t.dbf", {{"name", 'C', 10, 0},
                                                  {"num", 'N', 10, 2},
                                                  {"cnt", 'N', 5, 0},
                                                  {"flag", 'L', 1, 0},
                                                  {"born", 'D', 8, 0},
                                                  {"note", 'M', 10, 0},
                                                  {"alarmact", 'C', 1, 0},
                                                  {"date", 'C', 4, 0}});
        use(path + " EXCLUSIVE");
        addRecord("Robert", 12.5, 7, true, "03/15/24", {"line one"}, "Y");
        addRecord("Tymczak", -1, 0, false, "", {"first", "second"}, "N");
        addRecord("Ann", 0, 0, false, "", {}, "Y");
        // The expected values belong to Robert's record, so it has to be current again after the
        // three appends.
        GO(1);
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    }

    // Fills the record buffer field by field and appends it to the table in the selected area. An
    // empty note stores block 0, meaning no memo, and an empty born gives a blank date.
    void addRecord(const std::string& name, double num, std::int32_t cnt, bool flag,
                   const std::string& born, const std::vector<std::string>& note,
                   const std::string& alarm) {
        ClearRecord();
        std::int32_t block = 0;
        if (!note.empty()) {
            // The memo text has to be stored before the record is appended, because the record
            // holds only the block number that storing returns. Clearing first keeps the lines of
            // the previous record out.
            MemoLines().clear();
            for (const std::string& line : note) MemoLines().push_back({line, false});
            block = EditMemo_CloseMemo(0);
        }
        setC(1, name);
        setNum(2, num);
        setInt(3, cnt);
        setL(4, flag);
        setC(5, born);
        setInt(6, block);
        setC(7, alarm);
        // The last field is called DATE like the function and holds text, so a case can tell from
        // the result which of the two was meant.
        setC(8, "abcd");
        Append();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    }

    // The value of a compiled expression as text: C and M as they are, N in its shortest form,
    // D as its Julian day number, L as T or F.
    static std::string render(CompiledExpr* e) {
        // Evaluate returns an untyped pointer, and the expression's type decides how to read it: C
        // and M as a terminated string, L as a 32-bit integer, N and D as a double. The text
        // returned is a copy, so it outlives both the next evaluation and FreeExpr.
        const void* result = Evaluate(e);
        switch (ExprType(*e)) {
            case 'C':
            case 'M':
                return static_cast<const char*>(result);
            case 'L':
                return *static_cast<const std::int32_t*>(result) ? "T" : "F";
            default: {
                char text[64];
                const auto end =
                    std::to_chars(text, text + sizeof text, *static_cast<const double*>(result));
                // std::to_chars writes no terminator, so the string is built from the range it
                // reports. Large values come out in exponent form, which is why a blank date reads
                // as 1e+100.
                return std::string(text, end.ptr);
            }
        }
    }
};

// One expression with the type it must compile to and the text render() must give for its value.
struct ValueCase {
    const char* text;
    char type;
    std::string value;
};

const ValueCase kValueCases[] = {
    // Arithmetic and precedence.
    {"1+2*3", 'N', "7"},
    {"(1+2)*3", 'N', "9"},
    {"10-4-3", 'N', "3"},
    {"2^3^2", 'N', "64"},
    {"2**3", 'N', "8"},
    {"3*2^2", 'N', "12"},
    {"2^-1", 'N', "0.5"},
    {"7/2", 'N', "3.5"},
    {"+5", 'N', "5"},
    {"- -5", 'N', "5"},
    {"-NUM", 'N', "-12.5"},
    {"NUM+1", 'N', "13.5"},
    {"CNT*2", 'N', "14"},
    {"1.5E2", 'N', "150"},
    // Dates as day numbers.
    {"BORN", 'D', "2460385"},
    {"BORN+1", 'D', "2460386"},
    {"1+BORN", 'D', "2460386"},
    {"BORN-1", 'D', "2460384"},
    {"BORN-CTOD('03/01/24')", 'N', "14"},
    {"BORN = CTOD('03/15/2024')", 'L', "T"},
    {"BORN < BORN+1", 'L', "T"},
    // Character operators.
    {"'AB  '+'CD'", 'C', "AB  CD"},
    {"'AB  '-'CD'", 'C', "ABCD  "},
    {"NAME", 'C', "Robert    "},
    {"TRIM(NAME)+\"!\"", 'C', "Robert!"},
    {"\"it's\"", 'C', "it's"},
    {"'ABC' = 'AB'", 'L', "T"},
    {"'AB' = 'ABC'", 'L', "F"},
    {"'ABC' = ''", 'L', "F"},
    {"'ABC' == 'ABC'", 'L', "T"},
    {"'ABC' == 'ABC '", 'L', "F"},
    {"'ABC' <> 'AB'", 'L', "T"},
    {"'AB' # 'AB'", 'L', "F"},
    {"'AB' $ 'XABY'", 'L', "T"},
    {"'' $ 'ABC'", 'L', "F"},
    {"'AB' < 'ABC'", 'L', "T"},
    {"'B' > 'ABC'", 'L', "T"},
    {"'a' > 'B'", 'L', "T"},
    {"CHR(200) > 'z'", 'L', "T"},
    {"'AB' <= 'AB'", 'L', "T"},
    {"'AB ' >= 'AB'", 'L', "T"},
    {"ALARMACT == 'Y'", 'L', "T"},
    {"NAME = 'Rob'", 'L', "T"},
    {"NAME == 'Robert'", 'L', "F"},
    // Numbers and logicals compared.
    {"1 = 1", 'L', "T"},
    {"1 <> 2", 'L', "T"},
    {"2 <= 2", 'L', "T"},
    {"3 >= 4", 'L', "F"},
    {".T. = .T.", 'L', "T"},
    {".F. = .F.", 'L', "T"},
    {".T. # .F.", 'L', "T"},
    {".T. .AND. .F.", 'L', "F"},
    {".T. .OR. .F.", 'L', "T"},
    {".NOT. .F.", 'L', "T"},
    {"FLAG .AND. FLAG", 'L', "T"},
    {".F. .AND. .F. .OR. .T.", 'L', "T"},
    {".T. .OR. .T. .AND. .F.", 'L', "T"},
    // Levels 3, 4 and 5: each binds tighter than the one before.
    {".T. = 'a' $ 'abc'", 'L', "T"},
    {"'a' == 'a' = .T.", 'L', "T"},
    {"2 < 3 = .T.", 'L', "T"},
    {"1 + 2 = 3 .AND. 2 < 3", 'L', "T"},
    // Functions.
    {"ABS(-3)", 'N', "3"},
    {"ASC('A')", 'N', "65"},
    {"AT('b', 'abc')", 'N', "2"},
    {"AT('', 'abc')", 'N', "0"},
    {"AT('z', 'abc')", 'N', "0"},
    {"TRIM(CDOW(BORN))", 'C', "Friday"},
    {"CHR(65)", 'C', "A"},
    {"CHR(321)", 'C', "A"},
    {"CHR(0)", 'C', ""},
    {"TRIM(CMONTH(BORN))", 'C', "March"},
    {"TRIM(CMON(BORN))", 'C', "March"},
    {"CTOD('03/15/24')", 'D', "2460385"},
    {"CTOD('02/30/24')", 'D', "1e+100"},
    {"CTOD('')", 'D', "1e+100"},
    {"DAY(BORN)", 'N', "15"},
    {"DAY(CTOD(''))", 'N', "0"},
    {"MONTH(BORN)", 'N', "3"},
    {"YEAR(BORN)", 'N', "24"},
    {"DOW(BORN)", 'N', "6"},
    {"DELETED()", 'L', "F"},
    {"DELE()", 'L', "F"},
    {"RECNO()", 'N', "1"},
    {"DTOC(BORN)", 'C', "03/15/24"},
    {"DTOC(CTOD(''))", 'C', "  /  /  "},
    {"DTOS(BORN)", 'C', "20240315"},
    {"DTOS(CTOD(''))", 'C', "        "},
    {"IIF(FLAG, 'yes', 'no')", 'C', "yes"},
    {"IIF(.NOT. FLAG, 'yes', 'no')", 'C', "no"},
    {"INT(-2.7)", 'N', "-2"},
    {"INT(2.7)", 'N', "2"},
    {"LEFT('abcdef', 3)", 'C', "abc"},
    {"LEFT('abc', 10)", 'C', "abc"},
    {"LEN(NAME)", 'N', "10"},
    {"LEN('')", 'N', "0"},
    {"LOWER('ABC')", 'C', "abc"},
    {"LOWE('ABC')", 'C', "abc"},
    {"UPPER(NAME)", 'C', "ROBERT    "},
    {"UPPE('\xE9t\xE9')", 'C', "\xC9T\xC9"},
    {"LTRIM('  a ')", 'C', "a "},
    {"RTRIM(' a  ')", 'C', " a"},
    {"TRIM(' a  ')", 'C', " a"},
    {"MAX(1, 2)", 'N', "2"},
    {"MIN(1, 2)", 'N', "1"},
    {"MAX(BORN, BORN+1)", 'D', "2460386"},
    {"MIN(BORN, BORN+1)", 'D', "2460385"},
    {"MOD(-7, 3)", 'N', "-1"},
    {"MOD(7, -3)", 'N', "1"},
    {"MOD(7.9, 3)", 'N', "1"},
    {"REPLICATE('ab', 3)", 'C', "ababab"},
    {"REPL('ab', 0)", 'C', ""},
    {"LEN(REPLICATE('ab', 1000000000))", 'N', "255"},
    {"RIGHT('abcdef', 2)", 'C', "ef"},
    {"RIGHT('abc', 10)", 'C', "abc"},
    {"ROUND(2.567, 2)", 'N', "2.56"},
    {"ROUND(-2.567, 1)", 'N', "-2.5"},
    {"ROUND(2.567, 0)", 'N', "2"},
    {"SOUNDEX('Robert')", 'C', "R163"},
    {"SOUNDEX('Tymczak')", 'C', "T522"},
    {"SOUNDEX('Ashcraft')", 'C', "A226"},
    {"SOUN('Lee')", 'C', "L000"},
    {"SPACE(3)", 'C', "   "},
    {"SPACE(-1)", 'C', ""},
    {"LEN(SPACE(1000))", 'N', "255"},
    {"STR(5)", 'C', "         5"},
    {"STR(123.456, 5, 2)", 'C', "*****"},
    {"STR(123.456, 7, 2)", 'C', " 123.46"},
    {"STR(-1.5, 4)", 'C', "  -2"},
    {"LEN(STR(1, 300))", 'N', "255"},
    {"STUFF('abcdef', 2, 3, 'XY')", 'C', "aXYef"},
    {"STUFF('abc', 10, 0, 'Z')", 'C', "abcZ"},
    {"STUF('abc', 1, 0, 'Z')", 'C', "Zabc"},
    {"SUBSTR('abcdef', 2, 3)", 'C', "bcd"},
    {"SUBS('abcdef', 0, 2)", 'C', "ab"},
    {"SUBSTR('abc', 2, 10)", 'C', "bc"},
    {"SUBSTR('abc', 5, 1)", 'C', ""},
    {"VAL('12.5  ')", 'N', "12.5"},
    {"VAL('  -3')", 'N', "-3"},
    {"VAL('abc')", 'N', "0"},
    // A field named like a function is the field unless a parenthesis follows.
    {"DATE", 'C', "abcd"},
    {"DATE() > CTOD('01/01/2000')", 'L', "T"},
    // Aliases, memo fields.
    {"OTHER->CODE", 'C', "XYZ"},
    {"other->code + TRIM(NAME)", 'C', "XYZRobert"},
    {"NOTE", 'M', "line one"},
    {"(NOTE)", 'M', "line one"},
};

TEST_F(ExpressionTest, Values) {
    for (const ValueCase& c : kValueCases) {
        // All cases run in one test, so the trace is what names the expression behind a failure.
        SCOPED_TRACE(c.text);
        CompiledExpr* e = AssignExpr(c.text);
        ASSERT_NE(e, nullptr) << TakeLastMessage();
        EXPECT_EQ(ExprType(*e), c.type);
        EXPECT_EQ(render(e), c.value);
        EXPECT_EQ(EngineErrorCode(), 0);
        FreeExpr(e);
        // FreeExpr takes the pointer by reference and clears it, so the caller keeps no dangling
        // pointer in that variable.
        EXPECT_EQ(e, nullptr);
    }
}

// The detail is the part of the message between the fixed prefix and the line break. The quoted
// text that follows it is not covered by this table.
struct ErrorCase {
    const char* text;
    const char* detail;
};

// Function names may be shortened, and the message still gives the full one: SUBS is reported as
// SUBSTR. Letters beyond the full name, as in SUBSTRI, make a syntax error. Operators are reported
// under one spelling, so # appears as "<>". The reported operator also shows precedence: .NOT. 1 =
// 1 fails at .NOT. because it binds tighter than the comparison, and - - 'a' ^ 2 fails at the
// unary minus before the power is looked at. Logicals can be compared for equality but not for
// order, and == takes only character operands.
const ErrorCase kErrorCases[] = {
    {"", "Syntax error"},
    {"1 +", "Syntax error"},
    {"(1", "Syntax error"},
    {"1)", "Syntax error"},
    {"NOSUCHWORD", "Syntax error"},
    {"NOSUCH->NAME", "Syntax error"},
    {"'abc", "Syntax error"},
    {"1 @ 2", "Syntax error"},
    {"UPPER", "Syntax error"},
    {"SUBSTR('a', 1)", "Syntax error"},
    {"STR(1, 2, 3, 4)", "Syntax error"},
    {"DATE(1)", "Syntax error"},
    {"SUBSTRI('abc', 1, 1)", "Syntax error"},
    {".5", "Syntax error"},
    {"1..5", "Syntax error"},
    {"FLAG.AND.FLAG", "Syntax error"},
    {"- - 'a' ^ 2", "PARSER:Type mismatch in expression \"Unary -\""},
    {".NOT. 1 = 1", "PARSER:Type mismatch in expression \".NOT.\""},
    {"1 + 'a'", "PARSER:Type mismatch in expression \"+\""},
    {"'a' - 1", "PARSER:Type mismatch in expression \"-\""},
    {"'a' * 'b'", "PARSER:Type mismatch in expression \"*\""},
    {"'a' / 1", "PARSER:Type mismatch in expression \"/\""},
    {"1 ** 'a'", "PARSER:Type mismatch in expression \"** or ^\""},
    {"1 = 'a'", "PARSER:Type mismatch in expression \"=\""},
    {"1 # 'a'", "PARSER:Type mismatch in expression \"<>\""},
    {"1 == 1", "PARSER:Type mismatch in expression \"==\""},
    {"1 $ 'a'", "PARSER:Type mismatch in expression \"$\""},
    {"1 < 'a'", "PARSER:Type mismatch in expression \"<\""},
    {".T. > .F.", "PARSER:Type mismatch in expression \">\""},
    {"BORN <= 1", "PARSER:Type mismatch in expression \"<=\""},
    {"'a' >= 1", "PARSER:Type mismatch in expression \">=\""},
    {"1 .AND. .T.", "PARSER:Type mismatch in expression \".AND.\""},
    {"'a' .OR. .T.", "PARSER:Type mismatch in expression \".OR.\""},
    {"+'a'", "PARSER:Type mismatch in expression \"Unary +\""},
    {"NOTE + 'a'", "PARSER:Type mismatch in expression \"+\""},
    {"BORN + BORN", "PARSER:Type mismatch in expression \"+\""},
    {"'a' == 'a' = 'a'", "PARSER:Type mismatch in expression \"=\""},
    {"SUBS(1, 1, 1)", "PARSER:Type mismatch in function \"SUBSTR\""},
    {"TRIM(1)", "PARSER:Type mismatch in function \"TRIM\""},
    {"RTRI(1)", "PARSER:Type mismatch in function \"RTRIM\""},
    {"REPLI(1, 1)", "PARSER:Type mismatch in function \"REPLICATE\""},
    {"MAX(1, BORN)", "PARSER:Type mismatch in function \"MAX\""},
    {"IIF(1, 'a', 'b')", "PARSER:Type mismatch in function \"IIF\""},
    {"DTOS('x')", "PARSER:Type mismatch in function \"DTOS\""},
    {"UPPER(NOTE)", "PARSER:Type mismatch in function \"UPPER\""},
};

TEST_F(ExpressionTest, CompileErrors) {
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AssignExpr(c.text), nullptr);
        EXPECT_EQ(EngineErrorCode(), 351);
        const std::string message = TakeLastMessage();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test that never scans the rest of the message.
        EXPECT_EQ(message.rfind(std::string("Error in expression : ") + c.detail + "\r\n[", 0), 0u)
            << message;
        EXPECT_TRUE(message.ends_with("]\r\n [AssignExpr]")) << message;
    }
}

// Compares whole messages, so the quoted excerpt, its dots and the line breaks around it must all
// match exactly.
TEST_F(ExpressionTest, ErrorWindow) {
    struct Case {
        std::string text;
        std::string window;
    };
    const std::string blanks60(60, ' ');
    // In the third case the parenthesis is character 65. The window takes it and the 50 blanks
    // before it, with dots in front for the text left out and dots behind for "abc". The fourth
    // case has nothing after the parenthesis and so no dots there.
    const Case cases[] = {
        {"1 + )", "[1 + )]"},
        // Early errors show the text from its start, cut to 51 characters.
        {")" + std::string(60, 'x'), "[)" + std::string(50, 'x') + "...]"},
        // Past 50 characters the window ends at the reading position.
        {"1 + " + blanks60 + ")abc", "[..." + std::string(50, ' ') + ")...]"},
        {"1 + " + blanks60 + ")", "[..." + std::string(50, ' ') + ")]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AssignExpr(c.text), nullptr);
        EXPECT_EQ(TakeLastMessage(),
                  "Error in expression : Syntax error\r\n" + c.window + "\r\n [AssignExpr]");
    }
}

TEST_F(ExpressionTest, ResultLengthAndDecimals) {
    struct Case {
        const char* text;
        char type;
        int length;
        int decimals;
    };
    // A field reports its declared width, and so does a function such as UPPER or TRIM applied to
    // it, even though TRIM may return less. Literals, joined strings and STR report 0. A numeric
    // literal counts as 13 wide with 2 decimals, and a sum takes the figures of its right operand:
    // NUM + 1 gives 13, while 1 + NUM gives the 10 of the field.
    const Case cases[] = {
        {"NAME", 'C', 10, 0},
        {"UPPER(NAME)", 'C', 10, 0},
        {"TRIM(NAME)", 'C', 10, 0},
        {"UPPER(NAME) + UPPER(NAME)", 'C', 0, 0},
        {"'abc'", 'C', 0, 0},
        {"STR(NUM)", 'C', 0, 0},
        {"DTOS(BORN)", 'C', 8, 0},
        {"OTHER->CODE", 'C', 3, 0},
        {"ALARMACT == 'Y'", 'L', 1, 0},
        {"BORN", 'D', 8, 0},
        {"NUM", 'N', 10, 2},
        {"NUM + 1", 'N', 13, 2},
        {"1 + NUM", 'N', 10, 2},
        {"CNT", 'N', 5, 0},
        {"CNT + 1", 'N', 13, 2},
        {"1", 'N', 13, 2},
        {"NOTE", 'M', 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CompiledExpr* e = AssignExpr(c.text);
        ASSERT_NE(e, nullptr) << TakeLastMessage();
        EXPECT_EQ(ExprType(*e), c.type);
        EXPECT_EQ(ExprLength(*e), c.length);
        EXPECT_EQ(ExprDecimals(*e), c.decimals);
        EXPECT_EQ(ExprText(*e), c.text);
        FreeExpr(e);
    }
    // The reported length of a memo follows the limit and not the stored text, so a lower limit
    // must show up in a newly compiled expression.
    SetMemoSizeLimit(100);
    CompiledExpr* memo = AssignExpr("NOTE");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(ExprLength(*memo), 100);
    EXPECT_EQ(MemoSizeLimit(), 100);
    FreeExpr(memo);
}

TEST_F(ExpressionTest, ReplicateFillsItsPool) {
    CompiledExpr* e = AssignExpr("REPLICATE('ab', 100)");
    ASSERT_NE(e, nullptr);
    // The 3 bytes of the literal are its two letters and a terminator. The size is read before the
    // first evaluation, so it is already settled by compiling.
    EXPECT_EQ(e->poolSize_, 259);  // 256 for the function, 3 for the literal
    // The result has 200 characters, which stays under the cap of 255 and so must come back whole.
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "ab";
    EXPECT_EQ(render(e), expected);
    EXPECT_EQ(EngineErrorCode(), 0);
    FreeExpr(e);
}

TEST_F(ExpressionTest, EvaluatingAgainReusesTheResult) {
    CompiledExpr* name = AssignExpr("TRIM(NAME)");
    CompiledExpr* number = AssignExpr("RECNO()");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(number, nullptr);
    const void* first = Evaluate(name);
    const void* firstNumber = Evaluate(number);
    EXPECT_STREQ(static_cast<const char*>(first), "Robert");
    // Neither expression is compiled again after the move, so the new values below show that
    // fields and RECNO() are read at each evaluation.
    GO(2);
    // The result lives in memory that belongs to the expression, and the next evaluation
    // overwrites it. Whoever needs the old value must copy it first, since the pointer kept from
    // before now reads "Tymczak".
    EXPECT_EQ(Evaluate(name), first);
    EXPECT_STREQ(static_cast<const char*>(first), "Tymczak");
    EXPECT_EQ(Evaluate(number), firstNumber);
    EXPECT_EQ(*static_cast<const double*>(firstNumber), 2);
    FreeExpr(name);
    FreeExpr(number);
    // A null expression is allowed and gives a null result, with no need for a check by the
    // caller.
    EXPECT_EQ(Evaluate(nullptr), nullptr);
}

TEST_F(ExpressionTest, OtherRecordsAndEmptyTables) {
    CompiledExpr* memo = AssignExpr("NOTE");
    CompiledExpr* date = AssignExpr("DTOS(BORN)");
    ASSERT_NE(memo, nullptr);
    ASSERT_NE(date, nullptr);
    GO(2);
    EXPECT_EQ(render(memo), "firstsecond");  // lines joined without their ends
    EXPECT_EQ(render(date), "        ");
    // Record 3 was added without a note, so its block number is 0 and the memo reads as empty
    // text. The pool still held "firstsecond" from the evaluation before, and none of it may
    // remain.
    GO(3);
    EXPECT_EQ(render(memo), "");
    FreeExpr(memo);
    FreeExpr(date);

    // Every field of a table without records has its blank value.
    const std::string path = create(
        "empty.dbf", {{"s", 'C', 4, 0}, {"n", 'N', 5, 1}, {"b", 'L', 1, 0}, {"d", 'D', 8, 0}});
    // A third area leaves the tables in areas 1 and 2 open.
    Select(3);
    use(path);
    const ValueCase blanks[] = {
        {"S", 'C', "    "},
        {"N", 'N', "0"},
        {"B", 'L', "F"},
        {"D", 'D', "1e+100"},
    };
    for (const ValueCase& c : blanks) {
        CompiledExpr* e = AssignExpr(c.text);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(render(e), c.value) << c.text;
        FreeExpr(e);
    }
}

// One compiled expression serves both records, so the answer must come from the record current at
// evaluation and not from the one current when it was compiled.
TEST_F(ExpressionTest, DeletedRecord) {
    CompiledExpr* e = AssignExpr("DELETED()");
    ASSERT_NE(e, nullptr);
    deleteRecords({2});
    GO(2);
    EXPECT_EQ(render(e), "T");
    GO(1);
    EXPECT_EQ(render(e), "F");
    FreeExpr(e);
}

TEST_F(ExpressionTest, DivideByZeroGoesOn) {
    CompiledExpr* e = AssignExpr("1/0 + 1");
    ASSERT_NE(e, nullptr);
    // The division yields 1e250 in place of a quotient, and evaluation carries on with it. Adding
    // 1 changes nothing, because a double holds only about 16 significant digits.
    EXPECT_EQ(render(e), "1e+250");
    // A value was returned although an error is set, so the code has to be checked after
    // evaluating; the result alone does not tell.
    EXPECT_EQ(EngineErrorCode(), 358);
    EXPECT_EQ(TakeLastMessage(), "Error during evaluation: Divide by 0 [Evaluate/Engine]");
    FreeExpr(e);
}

TEST_F(ExpressionTest, WorkingPoolOverflowIsReported) {
    // A plain field reads the area current at evaluation time. Compiled against area 2's CODE
    // C(3), the pool has 4 bytes; area 1's NAME C(10) in the same place does not fit.
    Select(2);
    // The pool is sized here for three characters and a terminator. NAME would need 11 bytes.
    CompiledExpr* code = AssignExpr("CODE");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(render(code), "XYZ");
    Select(1);
    // After the overflow the result is an empty string and not null, so code that reads it as text
    // still works.
    EXPECT_EQ(render(code), "");
    EXPECT_EQ(EngineErrorCode(), 354);
    EXPECT_EQ(TakeLastMessage(), "Working pool overflow [PARSER/Allocate]");
    FreeExpr(code);
}

TEST_F(ExpressionTest, TextLimits) {
    // Characters past 255 are not read.
    const std::string cut = "1" + std::string(254, ' ') + "+x";
    CompiledExpr* e = AssignExpr(cut);
    ASSERT_NE(e, nullptr) << TakeLastMessage();
    EXPECT_EQ(render(e), "1");
    // Only the parser stops at 255; the stored text keeps all 257 characters.
    EXPECT_EQ(ExprText(*e), cut);
    FreeExpr(e);
    // The text also ends at a NUL or a byte 255.
    for (const std::string& text : {std::string("1\0+", 3), std::string("1\xFF+")}) {
        CompiledExpr* ended = AssignExpr(text);
        ASSERT_NE(ended, nullptr);
        EXPECT_EQ(render(ended), "1");
        FreeExpr(ended);
    }
    EXPECT_EQ(AssignExpr("'ab\xFF'"), nullptr);  // the literal loses its closing quote
}

TEST_F(ExpressionTest, NestingDepthIsBounded) {
    const auto nested = [](int depth) {
        return std::string(depth, '(') + "1" + std::string(depth, ')');
    };
    // The deepest nesting 255 characters can hold still fits the stack.
    CompiledExpr* e = AssignExpr(nested(127));
    ASSERT_NE(e, nullptr) << TakeLastMessage();
    EXPECT_EQ(render(e), "1");
    FreeExpr(e);
    // Each unary minus waits on the stack for its term.
    CompiledExpr* deep = AssignExpr(std::string(140, '-') + "1");
    ASSERT_NE(deep, nullptr) << TakeLastMessage();
    EXPECT_EQ(render(deep), "1");
    FreeExpr(deep);
    // With the digit this is 251 characters, still within the text limit, so it must be the stack
    // that gives out. The failure is an ordinary compile error with code 351.
    const std::string unary(250, '-');
    EXPECT_EQ(AssignExpr(unary + "1"), nullptr);
    EXPECT_EQ(EngineErrorCode(), 351);
    EXPECT_EQ(TakeLastMessage().rfind("Error in expression : Parser_stack_overflow\r\n[", 0), 0u);
}

TEST_F(ExpressionTest, FreeExprLeavesForeignReferencesAlone) {
    CompiledExpr* e = AssignExpr("1");
    ASSERT_NE(e, nullptr);
    // FreeExpr clears only the variable it is given, so this second pointer keeps the old address
    // after the expression is gone.
    CompiledExpr* copy = e;
    FreeExpr(e);
    EXPECT_EQ(e, nullptr);
    FreeExpr(copy);  // already freed: not in the ring any more
    // The pointer is cleared only when something was actually freed. It must not be dereferenced
    // here, only compared.
    EXPECT_NE(copy, nullptr);
}

TEST_F(ExpressionTest, CurrentKey) {
    CompiledExpr* key = AssignExpr("UPPER(NAME)");
    ASSERT_NE(key, nullptr);
    SetCurrentKey(key);
    EXPECT_STREQ(static_cast<const char*>(EvaluateCurrentKey()), "ROBERT    ");
    // Freeing the expression that serves as current key must also unset the key. Otherwise the
    // next call would evaluate freed memory.
    FreeExpr(key);
    EXPECT_EQ(EvaluateCurrentKey(), nullptr);
}

TEST_F(ExpressionTest, FiltersDecideVisibility) {
    // Walks from the top to the end of the table and collects the names it lands on, so the filter
    // shows its effect through GoTop and SKIP alone.
    const auto visible = [] {
        std::vector<std::string> names;
        for (GoTop(); !dEOF(); SKIP(1)) names.push_back(name());
        return names;
    };
    using Names = std::vector<std::string>;
    Set_Filter_To("ALARMACT == 'Y'");
    ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    EXPECT_EQ(visible(), (Names{"Robert", "Ann"}));
    // Tymczak passes through the -1 in NUM and Robert through FLAG. Ann has 0 and false, so
    // neither side lets her in.
    Set_Filter_To("NUM < 0 .OR. FLAG");
    EXPECT_EQ(visible(), (Names{"Robert", "Tymczak"}));
    Set_Filter_To("SOUNDEX(NAME) = 'T522'");
    EXPECT_EQ(visible(), (Names{"Tymczak"}));
    // An alias reads the current record of the other area.
    Set_Filter_To("OTHER->CODE = 'XYZ' .AND. RECNO() > 1");
    EXPECT_EQ(visible(), (Names{"Tymczak", "Ann"}));
    // Reading OTHER->CODE reaches into area 2, and the selection must be back on area 1
    // afterwards, or the walk would go on in the wrong table.
    EXPECT_EQ(SelectedArea(), 1);
    Set_Filter_To("OTHER->CODE = 'ABC'");
    EXPECT_EQ(visible(), Names{});
    // A text of blanks counts as no filter, so all three records are visible again.
    Set_Filter_To("   ");
    EXPECT_EQ(visible(), (Names{"Robert", "Tymczak", "Ann"}));
    // A filter that does not compile is refused and leaves none behind.
    Set_Filter_To("ALARMACT ==");
    EXPECT_EQ(EngineErrorCode(), 351);
    EXPECT_EQ(visible(), (Names{"Robert", "Tymczak", "Ann"}));
}

TEST_F(ExpressionTest, FilterCheck) {
    struct Case {
        const char* text;
        std::uint16_t code;
    };
    // Code 362 means the text compiles but is not logical, 359 that there is nothing but blanks,
    // and 351 that it does not compile. Blanks, tabs and line ends after a valid filter do no
    // harm.
    const Case cases[] = {
        {"ALARMACT == \"Y\"", 0},
        {"ALARMACT == 'Y'  \t\r\n", 0},
        {"upper(alarmact)", 362},
        {"NOTE", 362},
        {"   ", 359},
        {"", 359},
        {"1 +", 351},
    };
    // With both switches on, a failed compile throws, as a later test shows. FilterCheck has to
    // hold that back and return the code instead.
    SetErrorReporting(true);
    SetRaiseErrors(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FilterCheck(c.text), c.code);
        // The verdict travels only in the return value. The engine's own error code, the reporting
        // switch and the memo limit must look untouched, even after a text that failed.
        EXPECT_EQ(EngineErrorCode(), 0);
        EXPECT_TRUE(engineErrors().reporting);
        EXPECT_EQ(MemoSizeLimit(), 256);
    }
}

TEST_F(ExpressionTest, CompileErrorRaisesWhenReportingIsOn) {
    SetErrorReporting(true);
    SetRaiseErrors(true);
    // Here the compile itself fails, so no expression exists that would have to be freed.
    EXPECT_THROW(AssignExpr("1 +"), EQuorvexError);
    EXPECT_THROW(
        {
            CompiledExpr* e = AssignExpr("1/0");
            struct Free {
                CompiledExpr* e;
                // 1/0 compiles, and the exception comes only from Evaluate. It skips the rest of
                // the block, so the destructor is what releases the expression while the stack
                // unwinds.
                ~Free() { FreeExpr(e); }
            } guard{e};
            Evaluate(e);
        },
        EQuorvexError);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// Expressions also come from index files written by others: whatever the text, compiling and
// evaluating it ends with a value or an error, within the compiled expression's own memory.
TEST_F(ExpressionTest, ArbitraryTextIsSafe) {
    // Whole tokens get much further into the parser than random letters would. Unclosed calls, a
    // lone quote, half an alias and the end byte 255 are mixed in to break the text at awkward
    // places.
    static const char* const kPieces[] = {
        "(", ")", ",", "+", "-", "*", "/", "^", "**", "=", "==", "<>", "#", "<", ">=", "$",
        ".AND.", ".OR.", ".NOT.", ".T.", "'ab  '", "\"\"", "'", "1", "0", "1E300", "300",
        "-1", "NAME", "NUM", "CNT", "FLAG", "BORN", "NOTE", "OTHER->CODE", "OTHER->", "->",
        "UPPER(", "TRIM(", "STR(", "REPLICATE(", "SPACE(", "SUBSTR(", "STUFF(", "IIF(",
        "DTOS(", "CTOD(", "DTOC(", "CDOW(", "SOUNDEX(", "ROUND(", "MOD(", "AT(", "VAL(",
        "LEFT(", "RIGHT(", "MAX(", "CHR(", "DATE()", "RECNO()", " ", "\t", "\xFF", "@",
    };
    // The fixed seed repeats the same texts on every run with the same library, so a failure can
    // be reproduced.
    std::mt19937 random(20240315);
    // Both bounds of the distribution are inclusive, hence the - 1 to stay inside the array.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    // Sixty pieces can run past 255 characters, so some texts may also be cut in the middle of a
    // token.
    std::uniform_int_distribution<int> count(1, 60);
    int compiled = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (int n = count(random); n > 0; --n) text += kPieces[piece(random)];
        CompiledExpr* e = AssignExpr(text);
        if (!e) {
            // Most failures are expected here, but each must be reported as a compile error and
            // nothing else.
            EXPECT_EQ(EngineErrorCode(), 351) << text;
            continue;
        }
        ++compiled;
        // Evaluation may set an error, such as a division by zero, and that is accepted. The call
        // is there to run the code on whatever compiled.
        Evaluate(e);
        if (ExprType(*e) == 'C' || ExprType(*e) == 'M') {
            // A character or memo result must end within 255 characters, whichever functions were
            // nested to build it.
            EXPECT_LE(std::strlen(static_cast<const char*>(Evaluate(e))), 255u) << text;
        }
        FreeExpr(e);
    }
    // If every text were rejected, the loop would pass without evaluating anything. This makes
    // sure that at least one got through.
    EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace qx
