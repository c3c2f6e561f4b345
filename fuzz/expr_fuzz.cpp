// Expression text from outside (a key or FOR condition stored in an index file, a filter typed
// by a user): any text must compile to an expression or give an engine error, and a compiled
// expression must evaluate against every record without a crash, a hang or a read outside a
// buffer.
//
// The text is compiled, checked as a filter, evaluated over a small table with a field of every
// type (and a second table under the alias OTHER, for aliased fields), and set as the table's
// filter, under which the table is walked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/workarea.h"
#include "fuzz/scratch_folder.h"
#include "parser/parser.h"

namespace {

using qx::fuzz::folder;

void setText(int field, const std::string& text) {
    std::uint8_t* slot = qx::FieldAddress(field);
    slot[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(slot + 1, text.data(), text.size());
}

// NAME C(12), QTY N(10,2), N N(5,0), DUE D, DONE L, NOTE M: four records, one deleted, one with
// blanks everywhere.
void makeTable(const std::string& path, const std::string& alias) {
    const std::vector<qx::DbfFieldDef> fields = {{"NAME", 'C', 12, 0}, {"QTY", 'N', 10, 2},
                                                 {"N", 'N', 5, 0},     {"DUE", 'D', 8, 0},
                                                 {"DONE", 'L', 1, 0},  {"NOTE", 'M', 10, 0}};
    qx::DbfDescriptor d;
    qx::CreateDbf(d, path, fields);
    qx::USE(path + " EXCLUSIVE ALIAS " + alias);
    const char* names[] = {"Alpha", "beta gamma", "", "  Delta  "};
    for (int i = 0; i < 4; ++i) {
        qx::ClearRecord();
        setText(1, names[i]);
        if (i != 2) {
            qx::codec::storeUnaligned(qx::FieldAddress(2), i * 12.75 - 3);
            qx::codec::storeUnaligned(qx::FieldAddress(3), static_cast<std::int32_t>(i * 7 - 4));
            setText(4, "0" + std::to_string(i + 1) + "/1" + std::to_string(i) + "/26");
            *qx::FieldAddress(5) = i % 2;
            qx::codec::storeUnaligned(
                qx::FieldAddress(6),
                qx::WriteMemoText(0, "memo\r\nline " + std::to_string(i), false));
        }
        qx::FieldAddress(0)[0] = i == 1 ? 1 : 0;
        qx::Append();
    }
    if (qx::EngineErrorCode() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qx::fuzz::makeFolder("expr");
    qx::InitEngine();
    qx::InitParser();
    qx::SetErrorReporting(false);
    qx::Select(2);
    makeTable((folder() / "OTHER.DBF").string(), "OTHER");
    qx::Select(1);
    makeTable((folder() / "FUZZ.DBF").string(), "FUZZ");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::SetErrorReporting(false);
    qx::Select(1);
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)qx::FilterCheck(text);
    qx::CompiledExpr* expr = qx::AssignExpr(text);
    if (expr) {
        (void)qx::ExprType(*expr);
        (void)qx::ExprLength(*expr);
        for (std::int32_t r = 1; r <= 4; ++r) {
            qx::GO(r);
            qx::Select(2);
            qx::GO(5 - r);
            qx::Select(1);
            const void* value = qx::Evaluate(expr);
            if (value && (qx::ExprType(*expr) == 'C' || qx::ExprType(*expr) == 'M'))
                (void)std::strlen(static_cast<const char*>(value));
        }
        qx::FreeExpr(expr);
    }
    qx::ClearEngineError();
    qx::Set_Filter_To(text);
    if (qx::EngineErrorCode() == 0) {
        int steps = 0;
        for (qx::GoTop(); !qx::dEOF() && steps < 10; qx::SKIP(1)) ++steps;
        qx::Set_Filter_To("");
    }
    qx::ClearEngineError();
    return 0;
}
