// qxdbf: the table engine from the command line.
//
// Text on the terminal is UTF-8; inside the tables it is Windows-1252, stored in the OEM code
// page unless --ansi says the table holds ANSI text. Dates are YYYY-MM-DD (empty when blank),
// logicals T or F, numbers as stored. A failure prints the engine's "Error # ..." text on
// standard error and ends with a non-zero status.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/version.h"
#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/memo_check.h"
#include "engine/pack.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/check.h"
#include "index/index.h"
#include "parser/parser.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/wait.h"
#include "tools/qxdbf/csv.h"

namespace qx::tool {
namespace {

constexpr const char* kUsage =
    "usage: qxdbf [--ansi] COMMAND TABLE [ARGS]\n"
    "       qxdbf --help | --version | version\n"
    "\n"
    "commands:\n"
    "  create TABLE FIELD...        create a table; FIELD is name,type,length,decimals\n"
    "                               (types C N F L D M), for example desc,C,50,0\n"
    "  info TABLE                   version, last update, counts, lengths and fields\n"
    "  list TABLE [--all] [--fields a,b,...] [--filter EXPR] [--order TAG]\n"
    "                               the records as CSV with a header row; --all adds\n"
    "                               deleted records and a first column 'deleted' (*);\n"
    "                               --order lists in the key order of a tag\n"
    "  append TABLE                 append the CSV rows of standard input; the header row\n"
    "                               names the fields\n"
    "  delete TABLE RECNO...        mark records deleted\n"
    "  recall TABLE RECNO...        clear the deletion mark of records\n"
    "                               (delete and recall change no record unless every\n"
    "                               one named is in the table and can be locked)\n"
    "  memo TABLE RECNO FIELD [--set]\n"
    "                               print a memo; with --set replace it with standard input\n"
    "  pack TABLE                   remove deleted records for good (needs the table alone)\n"
    "  eval TABLE EXPR [--all]      the type, length and decimals of an expression, then\n"
    "                               per visible record its number and value\n"
    "  locate TABLE FIELD VALUE [--nocase] [--exact]\n"
    "                               print the number of the first record whose field starts\n"
    "                               with VALUE (equals it with --exact); status 1 if none\n"
    "\n"
    "  index TABLE TAGDEF...        build the production index (TABLE.mdx) anew with these\n"
    "                               tags; TAGDEF is name,descending,unique,expression[,for]\n"
    "                               with T or F for the flags, for example\n"
    "                               BOARD,F,F,upper(board) or DUE,T,F,due,.not. done\n"
    "                               commas inside parentheses or quotes belong to the\n"
    "                               expression; a comma outside them starts the FOR condition\n"
    "  tags TABLE                   the tags of the production index, one TAGDEF a line\n"
    "  find TABLE TAG KEY [--exact] print the first visible record whose key in TAG starts\n"
    "                               with KEY (is KEY with --exact), as list prints it;\n"
    "                               dates as YYYY-MM-DD; status 1 if none\n"
    "  check TABLE                  compare the production index with the table and check\n"
    "                               the memo file (every record's memo whole and its own,\n"
    "                               the free chain sound); every problem on a line of its\n"
    "                               own and status 1 if any; a line per tag also counts\n"
    "                               the entries it cannot judge (keys with characters that\n"
    "                               have no ANSI equivalent, as another program keys them),\n"
    "                               which is no problem\n"
    "  version                      the same as --version\n"
    "\n"
    "The commands that write (append, delete, recall, memo --set, pack) keep the production\n"
    "index in step when the table's header says it has one.\n"
    "\n"
    "options:\n"
    "  --ansi                       the table holds Windows-1252 text, not OEM text\n"
    "  --help                       this text\n"
    "  --version                    qxdbf and the version of Tackvelle it comes with\n";

// A failure that ends the command: what to print on standard error and the exit status.
struct Failure {
    std::string message;
    int status = 1;
};

[[noreturn]] void fail(std::string message, int status = 1) {
    throw Failure{std::move(message), status};
}

// Ends the command when the last engine operation failed.
void check() {
    if (EngineErrorCode() != 0) fail(platform::utf8FromAnsi(ErrorMessage()));
}

std::string display(std::string_view ansi) {
    return platform::utf8FromAnsi(ansi);
}

// Locks are held only for a moment by other writers; wait for them a little before giving up.
template <typename TryLock>
void lockOrFail(TryLock tryLock, const std::string& what) {
    platform::Clock& clock = platform::clock();
    const std::uint64_t deadline = clock.tickMs() + 5000;
    while (!tryLock()) {
        check();
        if (clock.tickMs() > deadline) {
            const std::uint16_t reason = engineSettings().lastLockError;
            fail(ErrorCodeText(reason ? reason : 33) + "\n" + what);
        }
        platform::waitMs(10);
    }
}

// Runs one write under a lock, as the program does: lock, write, unlock at once, whatever the
// write did; then ends the command if the write failed.
template <typename TryLock, typename Write>
void lockedWrite(TryLock tryLock, const std::string& what, Write write) {
    lockOrFail(tryLock, what);
    write();
    const std::uint16_t code = EngineErrorCode();
    const std::string message = code ? ErrorMessage() : std::string();
    Unlock();
    if (code) fail(display(message));
    check();
}

void open(const std::string& table, bool writing) {
    engineSettings().openModeOverride = writing ? -1 : 64;  // read-only, deny none
    USE(table);
    engineSettings().openModeOverride = -1;
    check();
}

// --- the production index -----------------------------------------------------------------

// Runs an index operation. Some failures interrupt with EQuorvexError (an unknown tag, a damaged
// file), others stay in the error state; either ends the command.
template <typename Operation>
void indexCall(Operation operation) {
    try {
        operation();
    } catch (const EQuorvexError& e) {
        ClearEngineError();
        fail(display(e.message()));
    }
    check();
}

// Opens the production index of the open table, read-only for a command that only reads.
void openIndex(bool writing) {
    const std::string file = ProductionIndexName();
    if (!platform::fileExists(file))
        fail(display(CurrentArea()->dbf.fileName) +
             (writing && MdxFlag() ? ": its production index " : " has no production index ") +
             display(file) + (writing && MdxFlag() ? " is missing" : ""));
    engineSettings().openModeOverride = writing ? -1 : 64;
    struct Restore {
        ~Restore() { engineSettings().openModeOverride = -1; }
    } restore;
    indexCall([] { SetIndexTo(); });
}

// Opens a table to write to it, with its production index when the header says it has one, so
// that every tag follows what the command writes.
void openForWriting(const std::string& table) {
    open(table, true);
    if (MdxFlag()) openIndex(true);
}

bool isTagName(std::string_view name) {
    if (name.empty() || name.size() > 10 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

[[noreturn]] void badTagDef(const std::string& text, const std::string& why) {
    fail("'" + text + "' is not a tag (name,descending,unique,expression[,for]): " + why, 2);
}

// A tag as the command line gives it: name,descending,unique,expression[,for]. The first three
// commas end the name and the two flags. An xBase expression has commas only inside the
// parentheses of a function call or inside a string literal, so a comma outside both separates
// the key expression from the FOR condition.
TagDef parseTagDef(const std::string& text) {
    const auto bad = [&text](const std::string& why) { badTagDef(text, why); };
    std::vector<std::string> head;
    std::size_t start = 0;
    while (head.size() < 3) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) bad("it has too few parts");
        head.push_back(std::string(codec::trimBlanks(text.substr(start, comma - start))));
        start = comma + 1;
    }
    const std::string rest = text.substr(start);
    std::vector<std::size_t> commas;
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0) --depth;
        } else if (c == ',' && depth == 0) {
            commas.push_back(i);
        }
    }
    if (commas.size() > 1)
        bad("more than one comma outside parentheses and quotes after the flags");
    const auto flag = [&text](const std::string& value, const char* what) {
        if (value == "T" || value == "t") return true;
        if (value != "F" && value != "f") badTagDef(text, std::string(what) + " is T or F");
        return false;
    };
    TagDef def;
    if (!isTagName(head[0])) bad("a tag name is a letter and up to 9 more letters, digits or _");
    def.name = head[0];
    def.descending = flag(head[1], "descending");
    def.unique = flag(head[2], "unique");
    const std::size_t end = commas.empty() ? rest.size() : commas.front();
    def.expression = platform::ansiFromUtf8(std::string(codec::trimBlanks(rest.substr(0, end))));
    if (!commas.empty())
        def.forCondition =
            platform::ansiFromUtf8(std::string(codec::trimBlanks(rest.substr(end + 1))));
    if (def.expression.empty()) bad("the key expression is missing");
    return def;
}

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(sep, start);
        parts.emplace_back(text.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

template <typename T>
bool parseWhole(std::string_view text, T& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && ptr == text.data() + text.size();
}

// --- memos --------------------------------------------------------------------------------

// The text of the memo at `block` of the current table, in the program's ANSI text.
std::string readMemo(std::int32_t block) {
    if (block == 0) return {};
    if (CreateBlobDescriptor(!engineSettings().ansiTables, block, 1) == 0) check();
    std::string text;
    char piece[1 << 16];
    for (std::int32_t n; (n = ReadBlobStream(piece, sizeof piece)) > 0;) text.append(piece, n);
    const std::uint16_t code = EngineErrorCode();
    const std::string message = code ? ErrorMessage() : std::string();
    DestroyBlobDescriptor();
    if (code) fail(display(message));
    check();
    return text;
}

// Writes ANSI text as a new memo replacing the one at `oldBlock`, in the memo file's own layout,
// so that other programs read it; the block the record must hold.
std::int32_t writeMemo(std::int32_t oldBlock, std::string text) {
    if (text.empty()) return 0;
    const std::int32_t block = WriteMemoText(oldBlock, std::move(text), !engineSettings().ansiTables);
    check();
    return block;
}

// --- values -------------------------------------------------------------------------------

std::string slotText(const std::uint8_t* slot, std::size_t max) {
    return std::string(reinterpret_cast<const char*>(slot + 1),
                       std::min<std::size_t>(slot[0], max));
}

// The value of field n of the current record as qxdbf prints it (UTF-8).
std::string fieldValue(int n) {
    const WorkArea& area = *CurrentArea();
    const DbfField& f = area.dbf.fields[static_cast<std::size_t>(n - 1)];
    const std::uint8_t* slot = FieldAddress(n);
    switch (f.type) {
        case 'C': {
            std::string text = slotText(slot, f.length);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return display(text);
        }
        case 'D': {
            const std::string ymd = DateToYmd(slotText(slot, kDateSlotSize - 1));
            if (codec::trimBlanks(ymd.substr(4)).empty()) return {};
            return ymd.substr(0, 4) + "-" + ymd.substr(4, 2) + "-" + ymd.substr(6, 2);
        }
        case 'N':
        case 'F':
            return std::string(codec::trimBlanks({area.dbf.raw.data() + f.offset, f.length}));
        case 'L':
            return slot[0] ? "T" : "F";
        default:
            return display(readMemo(codec::loadUnaligned<std::int32_t>(slot)));
    }
}

// Puts a UTF-8 value from the input into field n of the record buffer.
void setFieldValue(int n, const std::string& utf8, long line) {
    const WorkArea& area = *CurrentArea();
    const DbfField& f = area.dbf.fields[static_cast<std::size_t>(n - 1)];
    std::uint8_t* slot = FieldAddress(n);
    const std::string where = "line " + std::to_string(line) + ", field " + display(f.name) + ": ";
    const std::string_view value = codec::trimBlanks(utf8);
    switch (f.type) {
        case 'C': {
            const std::string text = platform::ansiFromUtf8(utf8);
            if (text.size() > f.length)
                fail(where + "the text is " + std::to_string(text.size()) +
                     " characters long, the field " + std::to_string(f.length));
            slot[0] = static_cast<std::uint8_t>(text.size());
            std::memcpy(slot + 1, text.data(), text.size());
            break;
        }
        case 'D': {
            std::string text = DatePicture(dateSettings().dateFormat);
            if (!value.empty()) {
                int y = 0, m = 0, d = 0;
                if (value.size() != 10 || value[4] != '-' || value[7] != '-' ||
                    !parseWhole(value.substr(0, 4), y) || !parseWhole(value.substr(5, 2), m) ||
                    !parseWhole(value.substr(8, 2), d))
                    fail(where + "'" + std::string(value) + "' is not a date (YYYY-MM-DD)");
                text = DateFrom(y, m, d);
                if (EngineErrorCode() != 0) {
                    ClearEngineError();
                    fail(where + "'" + std::string(value) + "' is not a calendar date");
                }
            }
            slot[0] = static_cast<std::uint8_t>(text.size());
            std::memcpy(slot + 1, text.data(), text.size());
            break;
        }
        case 'N':
        case 'F': {
            std::string_view number = value;
            if (!number.empty() && number.front() == '+') number.remove_prefix(1);
            if (f.decimals > 0) {
                double v = 0;
                if (!number.empty() && !parseWhole(number, v))
                    fail(where + "'" + std::string(value) + "' is not a number");
                codec::storeUnaligned(slot, v);
            } else {
                std::int32_t v = 0;
                if (!number.empty() && !parseWhole(number, v))
                    fail(where + "'" + std::string(value) + "' is not a whole number");
                codec::storeUnaligned(slot, v);
            }
            break;
        }
        case 'L': {
            if (value.size() > 1 || (value.size() == 1 && !std::strchr("TtFfYyNn", value[0])))
                fail(where + "'" + std::string(value) + "' is not a logical (T or F)");
            slot[0] = !value.empty() && std::strchr("TtYy", value[0]) ? 1 : 0;
            break;
        }
        default:
            codec::storeUnaligned(slot, writeMemo(0, platform::ansiFromUtf8(utf8)));
            break;
    }
}

// --- commands -----------------------------------------------------------------------------

int cmdCreate(const std::vector<std::string>& args) {
    if (args.size() < 2)
        fail("create needs a table and at least one field\n" + std::string(kUsage), 2);
    std::vector<DbfFieldDef> defs;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::vector<std::string> parts = split(args[i], ',');
        int length = 0;
        int decimals = 0;
        if (parts.size() < 2 || parts.size() > 4 || parts[1].size() != 1 ||
            (parts.size() > 2 && !parseWhole(std::string_view(parts[2]), length)) ||
            (parts.size() > 3 && !parseWhole(std::string_view(parts[3]), decimals)) || length < 0 ||
            length > 255 || decimals < 0 || decimals > 255)
            fail("'" + args[i] + "' is not a field (name,type,length,decimals)", 2);
        defs.push_back({platform::ansiFromUtf8(parts[0]), parts[1][0],
                        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(decimals)});
    }
    DbfDescriptor d;
    CreateDbf(d, platform::ansiFromUtf8(args[0]), defs);
    check();
    return 0;
}

int cmdInfo(const std::vector<std::string>& args) {
    if (args.size() != 1) fail("info needs a table\n" + std::string(kUsage), 2);
    open(args[0], false);
    const DbfDescriptor& d = CurrentArea()->dbf;
    const std::int32_t count = RecCount();
    char line[64];
    std::printf("file: %s\n", display(d.fileName).c_str());
    std::printf("version: 0x%02X\n", d.header[0]);
    if (d.layout == DbfLayout::Old)
        std::snprintf(line, sizeof line, "%04d-%02d-%02d", 1900 + d.header[5], d.header[3],
                      d.header[4]);
    else
        std::snprintf(line, sizeof line, "%04d-%02d-%02d", 1900 + d.header[1], d.header[2],
                      d.header[3]);
    std::printf("last update: %s\n", line);
    std::printf("records: %d\n", count);
    const std::uint32_t headerCount =
        d.layout == DbfLayout::Old ? codec::getLe16(&d.header[1]) : codec::getLe32(&d.header[4]);
    if (headerCount != static_cast<std::uint32_t>(count))
        std::printf("records in header: %u\n", headerCount);
    std::printf("header length: %u\n", d.headerLength);
    std::printf("record length: %u\n", d.recordLength);
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        const DbfField& f = d.fields[i];
        std::printf("field %zu: %s,%c,%u,%u\n", i + 1, display(f.name).c_str(), f.type, f.length,
                    f.decimals);
    }
    USE("");
    return 0;
}

// The columns of the fields named in a comma-separated list, or of every field.
std::vector<int> columnsOf(const std::string& fieldList) {
    std::vector<int> columns;
    if (fieldList.empty()) {
        for (int n = 1; n <= FieldCount(); ++n) columns.push_back(n);
        return columns;
    }
    for (const std::string& name : split(fieldList, ',')) {
        const int n = FieldNo(platform::ansiFromUtf8(name));
        if (n == 0) fail("no field '" + name + "' in " + display(CurrentArea()->dbf.fileName));
        columns.push_back(n);
    }
    return columns;
}

// The CSV header row of the columns; with `all` first the column 'deleted'.
std::string headerRow(const std::vector<int>& columns, bool all) {
    std::vector<std::string> row;
    if (all) row.push_back("deleted");
    for (int n : columns) row.push_back(display(Field(n)));
    return csvRow(row);
}

// The current record as a CSV row of the columns; with `all` first its deletion mark.
std::string recordRow(const std::vector<int>& columns, bool all) {
    std::vector<std::string> row;
    if (all) row.push_back(Deleted() ? "*" : "");
    for (int n : columns) row.push_back(fieldValue(n));
    return csvRow(row);
}

int cmdList(const std::vector<std::string>& args) {
    if (args.empty()) fail("list needs a table\n" + std::string(kUsage), 2);
    bool all = false;
    std::string fieldList;
    std::string filter;
    std::string order;
    bool ordered = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--all") {
            all = true;
        } else if (args[i] == "--fields" && i + 1 < args.size()) {
            fieldList = args[++i];
        } else if (args[i] == "--filter" && i + 1 < args.size()) {
            filter = args[++i];
        } else if (args[i] == "--order" && i + 1 < args.size()) {
            order = args[++i];
            ordered = true;
        } else {
            fail("list does not take '" + args[i] + "'\n" + kUsage, 2);
        }
    }
    engineSettings().hideDeleted = !all;
    open(args[0], false);
    if (ordered) {
        openIndex(false);
        indexCall([&order] { SetOrderToTag(platform::ansiFromUtf8(order)); });
    }
    if (!filter.empty()) {
        Set_Filter_To(platform::ansiFromUtf8(filter));
        check();
    }
    const std::vector<int> columns = columnsOf(fieldList);
    std::string out = headerRow(columns, all);
    for (GoTop(); check(), !dEOF(); SKIP(1)) {
        out += recordRow(columns, all);
        if (out.size() > 1 << 16) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    check();
    std::fwrite(out.data(), 1, out.size(), stdout);
    USE("");
    return 0;
}

int cmdAppend(const std::vector<std::string>& args) {
    if (args.size() != 1)
        fail("append needs a table and CSV on standard input\n" + std::string(kUsage), 2);
    openForWriting(args[0]);
    CsvReader reader(std::cin);
    const auto header = reader.next();
    if (!header) fail("no header row on standard input");
    std::vector<int> columns;
    for (const std::string& name : *header) {
        const int n = FieldNo(platform::ansiFromUtf8(std::string(codec::trimBlanks(name))));
        if (n == 0) fail("no field '" + name + "' in " + display(CurrentArea()->dbf.fileName));
        columns.push_back(n);
    }
    const std::string table = display(CurrentArea()->dbf.fileName);
    while (auto row = reader.next()) {
        if (row->size() == 1 && row->front().empty()) continue;  // a blank line
        if (row->size() != columns.size())
            fail("line " + std::to_string(reader.line()) + ": " + std::to_string(row->size()) +
                 " values for " + std::to_string(columns.size()) + " fields");
        ClearRecord();
        for (std::size_t i = 0; i < columns.size(); ++i)
            setFieldValue(columns[i], (*row)[i], reader.line());
        lockedWrite([] { return ALock(); }, "the append lock of " + table + " is held elsewhere",
                    [] { Append(); });
    }
    USE("");
    check();
    return 0;
}

// Marks every named record or none: each is first found and locked, and only when all are held
// does the first mark change; a record that is not there or stays locked elsewhere ends the
// command before anything is written. The locks are taken in ascending order, so that two copies
// of the tool never each hold a record the other waits for.
int cmdMark(const std::vector<std::string>& args, bool deleted) {
    if (args.size() < 2) fail("a table and record numbers are needed\n" + std::string(kUsage), 2);
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::int32_t n = 0;
        if (!parseWhole(std::string_view(args[i]), n) || n < 1)
            fail("'" + args[i] + "' is not a record number", 2);
        numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    openForWriting(args[0]);
    const std::string table = display(CurrentArea()->dbf.fileName);
    const std::string unchanged =
        std::string("\nno record was ") + (deleted ? "deleted" : "recalled");
    try {
        for (std::int32_t n : numbers) {
            GO(n);
            check();
            lockOrFail([] { return RLock(); },
                       "record " + std::to_string(n) + " of " + table + " is locked elsewhere");
        }
    } catch (Failure& f) {
        Unlock();
        f.message += unchanged;
        throw;
    }
    for (std::int32_t n : numbers) {
        GO(n);
        if (EngineErrorCode() == 0) deleted ? DeleteRec() : RecallRec();
        const std::uint16_t code = EngineErrorCode();
        if (code == 0) continue;
        // Only a failing read or write gets here, with every earlier record already marked.
        const std::string message = ErrorMessage();
        Unlock();
        fail(display(message) + "\nrecord " + std::to_string(n) + " of " + table +
             " and those after it were not " + (deleted ? "deleted" : "recalled"));
    }
    Unlock();
    check();
    USE("");
    check();
    return 0;
}

int cmdMemo(const std::vector<std::string>& args) {
    bool set = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--set")
            set = true;
        else
            rest.push_back(a);
    }
    std::int32_t record = 0;
    if (rest.size() != 3 || !parseWhole(std::string_view(rest[1]), record) || record < 1)
        fail("memo needs a table, a record number and a memo field\n" + std::string(kUsage), 2);
    if (set)
        openForWriting(rest[0]);
    else
        open(rest[0], false);
    const int field = FieldNo(platform::ansiFromUtf8(rest[2]));
    if (field == 0 || FieldType(field) != 'M')
        fail("no memo field '" + rest[2] + "' in " + display(CurrentArea()->dbf.fileName));
    GO(record);
    check();
    if (!set) {
        const std::string text =
            display(readMemo(codec::loadUnaligned<std::int32_t>(FieldAddress(field))));
        std::fwrite(text.data(), 1, text.size(), stdout);
        USE("");
        return 0;
    }
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const std::string table = display(CurrentArea()->dbf.fileName);
    lockedWrite([] { return RLock(); },
                "record " + std::to_string(record) + " of " + table + " is locked elsewhere",
                [&] {
                    SKIP(0);  // the record as it is now, under the lock
                    if (EngineErrorCode() != 0) return;
                    std::uint8_t* slot = FieldAddress(field);
                    const std::int32_t block = writeMemo(codec::loadUnaligned<std::int32_t>(slot),
                                                         platform::ansiFromUtf8(input));
                    codec::storeUnaligned(FieldAddress(field), block);
                    Replace();
                });
    USE("");
    check();
    return 0;
}

int cmdPack(const std::vector<std::string>& args) {
    if (args.size() != 1) fail("pack needs a table\n" + std::string(kUsage), 2);
    // With the index open, the pack rebuilds its tags over the records that are left.
    openForWriting(args[0]);
    const std::int32_t before = RecCount();
    if (!Pack()) {
        check();
        if (before > 0)
            fail(ErrorCodeText(32) + "\n" + display(CurrentArea()->dbf.fileName) +
                 " is open elsewhere; packing needs it alone");
    }
    std::printf("%d records kept, %d removed\n", RecCount(), before - RecCount());
    USE("");
    check();
    return 0;
}

// The calendar date of a Julian day number (2451545 is 2000-01-01) as YYYY-MM-DD; empty for the
// blank date and for days outside the years 1 to 9999.
std::string isoDate(double julian) {
    if (!(julian >= 1721426 && julian <= 5373484)) return {};
    // Days since 0000-03-01 in the proleptic Gregorian calendar, then eras of 400 years.
    const long z = static_cast<long>(julian) - 1721120;
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day);
    return text;
}

std::string exprValue(const CompiledExpr& expr, const void* value) {
    switch (ExprType(expr)) {
        case 'C':
        case 'M': return display(static_cast<const char*>(value));
        case 'L': return *static_cast<const std::int32_t*>(value) ? "T" : "F";
        case 'D': return isoDate(*static_cast<const double*>(value));
        default: return codec::fixedText(*static_cast<const double*>(value), ExprDecimals(expr));
    }
}

int cmdEval(const std::vector<std::string>& args) {
    bool all = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--all")
            all = true;
        else
            rest.push_back(a);
    }
    if (rest.size() != 2) fail("eval needs a table and an expression\n" + std::string(kUsage), 2);
    engineSettings().hideDeleted = !all;
    open(rest[0], false);
    CompiledExpr* expr = AssignExpr(platform::ansiFromUtf8(rest[1]));
    check();
    if (!expr) fail("the expression does not compile");
    // The compiler knows the length of a character result only when it is a field's, maybe
    // inside functions that keep its length; for any other (a literal, str(), left(), substr(),
    // a concatenation) it says 0 and the values tell: the length is then that of the longest
    // value printed, or with none printed that of the value on the blank record.
    const char type = ExprType(*expr);
    const bool measured = type == 'C' && ExprLength(*expr) == 0;
    std::size_t longest = 0;
    const auto measure = [&longest](const void* value) {
        if (value) longest = std::max(longest, std::strlen(static_cast<const char*>(value)));
    };
    bool printed = false;
    std::string out;
    for (GoTop(); check(), !dEOF(); SKIP(1)) {
        const void* value = Evaluate(expr);
        check();
        if (measured) measure(value);
        printed = true;
        out += std::to_string(RecNo()) + "," + csvField(exprValue(*expr, value)) + "\n";
    }
    if (measured && !printed) {
        measure(Evaluate(expr));
        check();
    }
    const std::size_t length = measured ? longest : ExprLength(*expr);
    std::printf("%c %zu %u\n", type, length, ExprDecimals(*expr));
    std::fwrite(out.data(), 1, out.size(), stdout);
    FreeExpr(expr);
    USE("");
    return 0;
}

int cmdLocate(const std::vector<std::string>& args) {
    bool noCase = false, exact = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--nocase")
            noCase = true;
        else if (a == "--exact")
            exact = true;
        else
            rest.push_back(a);
    }
    if (rest.size() != 3)
        fail("locate needs a table, a field and a value\n" + std::string(kUsage), 2);
    open(rest[0], false);
    const std::string name = platform::ansiFromUtf8(rest[1]);
    std::string value = platform::ansiFromUtf8(rest[2]);
    const int field = FieldNo(name);
    if (field != 0 && FieldType(field) == 'D' && !value.empty()) {
        // The value comes as YYYY-MM-DD; the engine compares date text.
        int y = 0, m = 0, d = 0;
        if (value.size() != 10 || std::sscanf(value.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3)
            fail("'" + rest[2] + "' is not a date (YYYY-MM-DD)");
        value = DateFrom(y, m, d);
    }
    const bool found = Locate(name, {value}, noCase, exact);
    check();
    if (found) std::printf("%d\n", RecNo());
    USE("");
    return found ? 0 : 1;
}

// --- index commands -----------------------------------------------------------------------

int cmdIndex(const std::vector<std::string>& args) {
    if (args.size() < 2)
        fail("index needs a table and at least one tag\n" + std::string(kUsage), 2);
    std::vector<TagDef> defs;
    for (std::size_t i = 1; i < args.size(); ++i) {
        defs.push_back(parseTagDef(args[i]));
        for (std::size_t j = 0; j + 1 < defs.size(); ++j) {
            if (platform::ansiUpper(defs[j].name) == platform::ansiUpper(defs.back().name))
                fail("the tag " + defs.back().name + " is given twice", 2);
        }
    }
    open(args[0], true);
    bool built = false;
    indexCall([&] { built = MakeIndex(defs); });
    if (!built) fail("the index " + display(ProductionIndexName()) + " was not built");
    USE("");
    check();
    return 0;
}

// The FOR condition follows the expression after a comma, so that each line reads back as the
// TAGDEF that builds the same tag.
int cmdTags(const std::vector<std::string>& args) {
    if (args.size() != 1) fail("tags needs a table\n" + std::string(kUsage), 2);
    open(args[0], false);
    const std::string file = ProductionIndexName();
    if (!platform::fileExists(file))
        fail(display(CurrentArea()->dbf.fileName) + " has no production index " + display(file));
    const std::vector<std::string> lines = TagListing(file);
    std::string out;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
        out += display(lines[i]) + (lines[i + 1].empty() ? "" : "," + display(lines[i + 1])) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    check();
    USE("");
    return 0;
}

// The key type of the controlling tag: the type of its expression as the tag listing gives it.
char controllingKeyType() {
    const std::string name = CurrentTagName();
    const std::vector<std::string> lines = TagListing(IndexFileName());
    check();
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string& line = lines[i];
        if (line.compare(0, name.size() + 1, name + ",") != 0) continue;
        // NAME,D,U,expression: the expression is all after the third comma.
        std::size_t start = 0;
        for (int comma = 0; comma < 3 && start != std::string::npos; ++comma)
            start = line.find(',', start) + 1;
        CompiledExpr* expr = AssignExpr(line.substr(start));
        check();
        if (!expr) break;
        const char type = ExprType(*expr);
        FreeExpr(expr);
        return type;
    }
    fail("the key expression of tag " + display(name) + " cannot be read");
}

int cmdFind(const std::vector<std::string>& args) {
    bool exact = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--exact")
            exact = true;
        else
            rest.push_back(a);
    }
    if (rest.size() != 3 || rest[2].empty())
        fail("find needs a table, a tag and a key\n" + std::string(kUsage), 2);
    engineSettings().hideDeleted = true;
    open(rest[0], false);
    openIndex(false);
    const std::string tag = platform::ansiFromUtf8(rest[1]);
    indexCall([&tag] { SetOrderToTag(tag); });
    if (CurrentOrder() == 0) fail("find needs a tag\n" + std::string(kUsage), 2);
    std::string key = platform::ansiFromUtf8(rest[2]);
    switch (controllingKeyType()) {
        case 'D': {
            // The engine reads date keys as date text.
            int y = 0, m = 0, d = 0;
            if (key.size() != 10 || key[4] != '-' || key[7] != '-' ||
                !parseWhole(std::string_view(key).substr(0, 4), y) ||
                !parseWhole(std::string_view(key).substr(5, 2), m) ||
                !parseWhole(std::string_view(key).substr(8, 2), d))
                fail("'" + rest[2] + "' is not a date (YYYY-MM-DD)");
            key = DateFrom(y, m, d);
            if (EngineErrorCode() != 0) {
                ClearEngineError();
                fail("'" + rest[2] + "' is not a calendar date");
            }
            break;
        }
        case 'N': {
            double value = 0;
            std::string_view number = codec::trimBlanks(key);
            if (!number.empty() && number.front() == '+') number.remove_prefix(1);
            if (!parseWhole(number, value)) fail("'" + rest[2] + "' is not a number");
            break;
        }
        default:
            break;
    }
    SetExactMatch(exact);
    indexCall([&key] { Find(key); });
    if (!Found())
        fail("no record with the key '" + rest[2] + "' in tag " + display(CurrentTagName()));
    const std::vector<int> columns = columnsOf({});
    const std::string out = headerRow(columns, false) + recordRow(columns, false);
    std::fwrite(out.data(), 1, out.size(), stdout);
    USE("");
    return 0;
}

std::string problemCount(const std::string& file, std::size_t n) {
    return file + ": " + std::to_string(n) + (n == 1 ? " problem" : " problems");
}

int cmdCheck(const std::vector<std::string>& args) {
    if (args.size() != 1) fail("check needs a table\n" + std::string(kUsage), 2);
    open(args[0], false);
    openIndex(false);
    // The memo file: every record's memo whole and its own, the free chain sound.
    const bool hasMemo = CurrentArea()->memo != nullptr;
    MemoFileCheck memo;
    std::string memoFile;
    if (hasMemo) {
        memoFile = display(dynamic_cast<const MemoContext&>(*CurrentArea()->memo).fileName);
        memo = CheckMemoFile();
        check();
    }
    std::vector<std::string> problems;
    if (!MdxFlag())
        problems.push_back(
            "the table's header does not name its production index: writes leave "
            "the index behind");
    const IndexFileCheck index = CheckIndexFile();
    for (const std::string& p : index.problems) problems.push_back(p);
    check();
    std::string out;
    for (const std::string& p : memo.problems) out += display(p) + "\n";
    for (const std::string& p : problems) out += display(p) + "\n";
    // What could not be judged is said, but is no problem.
    for (const std::string& n : index.notes) out += display(n) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    const std::string file = display(IndexFileName());
    if (!problems.empty() || !memo.problems.empty()) {
        std::string counts;
        if (!memo.problems.empty()) counts = problemCount(memoFile, memo.problems.size());
        if (!problems.empty())
            counts += (counts.empty() ? "" : "\n") + problemCount(file, problems.size());
        fail(counts);
    }
    if (hasMemo)
        std::printf("%s: %d %s, %llu of %llu blocks free, sound\n", memoFile.c_str(), memo.memos,
                    memo.memos == 1 ? "memo" : "memos",
                    static_cast<unsigned long long>(memo.freeBlocks),
                    static_cast<unsigned long long>(memo.blocks));
    std::printf("%s: %d tags, %d records, sound\n", file.c_str(), TagCount(), RecCount());
    USE("");
    return 0;
}

int printVersion() {
    std::printf("qxdbf %s\n", app::kVersion);
    return 0;
}

int run(std::vector<std::string> args) {
    bool ansi = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") return printVersion();
        if (a == "--ansi")
            ansi = true;
        else
            rest.push_back(a);
    }
    if (rest.empty()) fail(kUsage, 2);
    if (rest.front() == "version") {
        if (rest.size() > 1) fail("version takes nothing more\n" + std::string(kUsage), 2);
        return printVersion();
    }
    InitEngine();
    InitIndexEngine();
    SetErrorReporting(false);
    engineSettings().ansiTables = ansi;
    // Four-digit years in the record buffer, so that no century is guessed.
    SetDateFormat(0);
    dateSettings().centuryOn = true;

    const std::string command = rest.front();
    rest.erase(rest.begin());
    if (command == "create") return cmdCreate(rest);
    if (command == "info") return cmdInfo(rest);
    if (command == "list") return cmdList(rest);
    if (command == "append") return cmdAppend(rest);
    if (command == "delete") return cmdMark(rest, true);
    if (command == "recall") return cmdMark(rest, false);
    if (command == "memo") return cmdMemo(rest);
    if (command == "pack") return cmdPack(rest);
    if (command == "locate") return cmdLocate(rest);
    if (command == "eval") return cmdEval(rest);
    if (command == "index") return cmdIndex(rest);
    if (command == "tags") return cmdTags(rest);
    if (command == "find") return cmdFind(rest);
    if (command == "check") return cmdCheck(rest);
    fail("unknown command '" + command + "'\n" + kUsage, 2);
}

}  // namespace
}  // namespace qx::tool

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    try {
        return qx::tool::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const qx::tool::Failure& f) {
        std::fflush(stdout);
        std::string text = f.message;
        // Engine messages use CR LF between their lines; the terminal wants LF.
        for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
        std::fprintf(stderr, "%s\n", text.c_str());
        qx::ShutdownEngine();
        return f.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qxdbf: %s\n", e.what());
        // Whatever the command had open is closed: an index logs out of its semaphore file.
        qx::ShutdownEngine();
        return 1;
    }
}
