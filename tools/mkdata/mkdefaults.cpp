// mkdefaults: writes the note templates that ship with the program, defaults.dbf with its memo
// file defaults.dbt and production index defaults.mdx, from their source files.
//
// usage: mkdefaults OUTPUT.dbf SOURCE.tpl...
//
// The table has the columns of a note, one row per template of the New Note menu. Row N is
// template N; numbers that no source file claims become unset rows. On a template row LEFT holds
// the position code of a new note instead of a coordinate. Text is stored the way the program
// stores it: OEM (code page 437) through the engine's translation.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/workarea.h"
#include "index/index.h"
#include "tools/mkdata/template_source.h"

namespace qx::mkdata {
namespace {

// The columns of a note, as the program's field list names them.
const DbfFieldDef kFields[] = {
    {"desc", 'C', 50, 0},       {"memo", 'M', 10, 0},       {"color", 'N', 10, 0},
    {"left", 'N', 10, 0},       {"top", 'N', 10, 0},        {"width", 'N', 10, 0},
    {"height", 'N', 10, 0},     {"minimized", 'C', 1, 0},   {"showing", 'C', 1, 0},
    {"datecreate", 'D', 8, 0},  {"noteboard", 'C', 50, 0},  {"alarmact", 'C', 1, 0},
    {"alarmtype", 'N', 1, 0},   {"alarmdate", 'D', 8, 0},   {"alarmtime", 'C', 12, 0},
    {"stayontop", 'C', 1, 0},   {"handle", 'N', 10, 0},     {"read", 'C', 1, 0},
    {"char1", 'C', 40, 0},      {"char2", 'C', 40, 0},      {"char3", 'C', 20, 0},
    {"char4", 'C', 10, 0},      {"num1", 'N', 10, 0},       {"num2", 'N', 10, 0},
    {"num3", 'N', 15, 2},       {"num4", 'N', 15, 2},       {"expires", 'C', 1, 0},
    {"expiredate", 'D', 8, 0},  {"expiretime", 'C', 12, 0}, {"expiretype", 'N', 1, 0},
    {"expiretrsh", 'C', 1, 0},  {"capfontnam", 'C', 50, 0}, {"capfontsiz", 'N', 5, 2},
    {"capfontcol", 'N', 10, 0}, {"datealmact", 'D', 8, 0},  {"date1", 'D', 8, 0},
    {"timealmact", 'C', 12, 0},
};

// The production index the program opens with the table.
const std::vector<TagDef> kTags = {
    {"BOARD", "upper(Noteboard)", "", false, false},
    {"HANDLE", "handle", "", false, false},
    {"SHOWING", "showing", "", false, false},
    {"ALARMACT", "upper(alarmact)", "", false, false},
    {"EXPIREACT", "upper(expires)", "", false, false},
};

// The flags of a template row, all "N": a template never stays on top, and the others describe
// a note's life on the desktop, which a template has not begun.
const char* const kNoFlags[] = {"MINIMIZED", "SHOWING", "ALARMACT",  "STAYONTOP",
                                "READ",      "EXPIRES", "EXPIRETRSH"};

struct Failure {
    std::string message;
};

void check(const std::string& what) {
    if (EngineErrorCode() != 0) throw Failure{what + ": " + ErrorMessage()};
}

int field(const char* name) {
    const int n = FieldNo(name);
    if (n == 0) throw Failure{std::string("the table has no field ") + name};
    return n;
}

void setText(const char* name, const std::string& text) {
    std::uint8_t* slot = FieldAddress(field(name));
    slot[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(slot + 1, text.data(), text.size());
}

void setInteger(const char* name, std::int32_t value) {
    codec::storeUnaligned(FieldAddress(field(name)), value);
}

void setDecimal(const char* name, double value) {
    codec::storeUnaligned(FieldAddress(field(name)), value);
}

// Appends the row of a template; a blank record gives the blank dates and texts, and zero the
// numbers the template does not set.
void appendRow(const NoteTemplate& t) {
    ClearRecord();
    setText("DESC", t.desc);
    setInteger("COLOR", static_cast<std::int32_t>(t.color));
    setInteger("LEFT", static_cast<int>(t.position));
    setInteger("WIDTH", t.width);
    setInteger("HEIGHT", t.height);
    for (const char* flag : kNoFlags) setText(flag, "N");
    setText("CAPFONTNAM", t.captionFont);
    setDecimal("CAPFONTSIZ", t.captionSize);
    setInteger("CAPFONTCOL", static_cast<std::int32_t>(t.captionColor));
    std::int32_t block = 0;
    if (!t.memo.empty()) {
        block = WriteMemoText(0, t.memo, true);
        check("the text of template " + std::to_string(t.number));
    }
    setInteger("MEMO", block);
    Append();
    check("template " + std::to_string(t.number));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{path + ": cannot be read"};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void build(const std::string& table, const std::vector<std::string>& sources) {
    std::map<int, NoteTemplate> templates;
    std::map<int, std::string> sourceOf;
    for (const std::string& source : sources) {
        NoteTemplate t;
        try {
            t = ParseTemplate(readFile(source));
        } catch (const SourceError& e) {
            throw Failure{source + ": " + e.what()};
        }
        if (const auto other = sourceOf.find(t.number); other != sourceOf.end())
            throw Failure{source + ": template " + std::to_string(t.number) + " is set in " +
                          other->second + " already"};
        sourceOf[t.number] = source;
        templates[t.number] = std::move(t);
    }

    DbfDescriptor d;
    CreateDbf(d, table, kFields);
    check("creating " + table);
    USE(table + " EXCLUSIVE");
    check("opening " + table);
    const bool locked = ALock();
    check("locking " + table);
    if (!locked) throw Failure{"the append lock of " + table + " is held elsewhere"};
    for (int n = 1; n <= kTemplateCount; ++n) {
        const auto set = templates.find(n);
        appendRow(set != templates.end() ? set->second : UnsetTemplate(n));
    }
    Unlock();
    const bool indexed = MakeIndex(kTags);
    check("indexing " + table);
    if (!indexed) throw Failure{"the index of " + table + " was not built"};
    USE("");
    check("closing " + table);
}

}  // namespace
}  // namespace qx::mkdata

int main(int argc, char** argv) {
    using namespace qx;
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkdefaults OUTPUT.dbf SOURCE.tpl...\n");
        return 2;
    }
    const std::string table = argv[1];
    const std::vector<std::string> sources(argv + 2, argv + argc);
    // The table, its memo file and its index are made anew, or not left behind at all.
    const auto removeOutputs = [&table] {
        std::error_code ignored;
        for (const char* ext : {".dbf", ".dbt", ".mdx"})
            std::filesystem::remove(WithExtension(table, ext), ignored);
    };
    removeOutputs();
    InitEngine();
    InitIndexEngine();
    SetErrorReporting(false);
    std::optional<std::string> failure;
    try {
        mkdata::build(table, sources);
    } catch (const std::exception& e) {
        failure = e.what();  // the engine's interruptions
    } catch (const mkdata::Failure& f) {
        failure = f.message;
    }
    if (failure) {
        ShutdownEngine();
        removeOutputs();
        std::string text = *failure;
        for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
        std::fprintf(stderr, "mkdefaults: %s\n", text.c_str());
        return 1;
    }
    return 0;
}
