#include "platform/profile.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/whole_file.h"

namespace qx::platform {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// ---- lines ---------------------------------------------------------------------------------

bool isBlank(char c) {
    // CR counts as a blank so that a stray CR before a line's end, or at the end of a file
    // without a final LF, never becomes part of a name or a value.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

enum class Kind { Blank, Comment, Header, Key, Other };

// One line of the file as offsets into it: the text is [begin, end), its line ending (LF, CR LF,
// or nothing on a last line without one) [end, next).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    Kind kind = Kind::Other;
    std::string_view name;  // of a section header or a key
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

Line classify(std::string_view text, std::size_t begin, std::size_t end, std::size_t next) {
    Line line;
    line.begin = begin;
    line.end = end;
    line.next = next;
    const std::string_view content = text.substr(begin, end - begin);
    std::size_t first = 0;
    while (first < content.size() && isBlank(content[first])) ++first;
    if (first == content.size()) {
        line.kind = Kind::Blank;
    } else if (content[first] == ';') {
        line.kind = Kind::Comment;
    } else if (content[first] == '[') {
        line.kind = Kind::Header;
        const std::size_t close = content.find(']', first + 1);
        const std::size_t nameEnd = close == npos ? content.size() : close;
        line.name = trim(content.substr(first + 1, nameEnd - first - 1));
    } else if (const std::size_t eq = content.find('=', first); eq != npos) {
        line.kind = Kind::Key;
        line.name = trim(content.substr(first, eq - first));
        std::size_t valueBegin = eq + 1;
        std::size_t valueEnd = content.size();
        while (valueBegin < valueEnd && isBlank(content[valueBegin])) ++valueBegin;
        while (valueEnd > valueBegin && isBlank(content[valueEnd - 1])) --valueEnd;
        line.valueBegin = begin + valueBegin;
        line.valueEnd = begin + valueEnd;
    }
    return line;
}

// The file's text cut into classified lines. The lines point into `text`, which must outlive
// them.
class Document {
  public:
    explicit Document(std::string_view text) : text_(text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t lf = text.find('\n', at);
            if (lf == npos) {
                lines_.push_back(classify(text, at, text.size(), text.size()));
                break;
            }
            const std::size_t end = lf > at && text[lf - 1] == '\r' ? lf - 1 : lf;
            lines_.push_back(classify(text, at, end, lf + 1));
            at = lf + 1;
        }
    }

    std::string_view text() const { return text_; }
    const std::vector<Line>& lines() const { return lines_; }
    std::size_t size() const { return lines_.size(); }
    const Line& operator[](std::size_t i) const { return lines_[i]; }

    // The first header of the section at or after line `from`, or npos.
    std::size_t findSection(std::string_view name, std::size_t from = 0) const {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].kind == Kind::Header && ansiEqualIgnoringCase(lines_[i].name, name))
                return i;
        }
        return npos;
    }

    // The line after the last one of the section whose header is `header`: the next header, or
    // the end of the file.
    std::size_t sectionEnd(std::size_t header) const {
        std::size_t i = header + 1;
        while (i < lines_.size() && lines_[i].kind != Kind::Header) ++i;
        return i;
    }

    std::size_t findKey(std::size_t header, std::string_view key) const {
        const std::size_t end = sectionEnd(header);
        for (std::size_t i = header + 1; i < end; ++i) {
            if (lines_[i].kind == Kind::Key && ansiEqualIgnoringCase(lines_[i].name, key)) return i;
        }
        return npos;
    }

    // The line ending new lines take: that of the first line that has one, else CR LF.
    std::string_view lineEnding() const {
        for (const Line& line : lines_) {
            if (line.next > line.end) return line.next - line.end == 2 ? "\r\n" : "\n";
        }
        return "\r\n";
    }

  private:
    std::string_view text_;
    std::vector<Line> lines_;
};

// The text with `line` (a whole line, as it will stand in the file) put after line `after`. A
// last line without a line ending gets one first.
std::string insertLine(const Document& doc, std::size_t after, std::string_view line) {
    const std::string_view text = doc.text();
    const std::size_t at = doc[after].next;
    std::string out(text.substr(0, at));
    if (doc[after].next == doc[after].end) out += doc.lineEnding();
    out += line;
    out += text.substr(at);
    return out;
}

// The text without the lines marked in `drop`.
std::string withoutLines(const Document& doc, const std::vector<bool>& drop) {
    std::string out;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (!drop[i]) out += doc.text().substr(doc[i].begin, doc[i].next - doc[i].begin);
    }
    return out;
}

// ---- values --------------------------------------------------------------------------------

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The leading integer of a value, or nothing when it does not start with one. Hexadecimal needs
// a digit after its "0x"; without one "0x" is the decimal 0 followed by garbage. Digits past 32
// bits wrap around, which lets the hexadecimal form give every bit pattern of a flags word.
std::optional<std::int32_t> leadingInteger(std::string_view text) {
    std::uint32_t value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        digitValue(text[2]) >= 0) {
        for (std::size_t i = 2; i < text.size() && digitValue(text[i]) >= 0; ++i)
            value = value * 16 + static_cast<std::uint32_t>(digitValue(text[i]));
        return static_cast<std::int32_t>(value);
    }
    const bool negative = !text.empty() && text[0] == '-';
    std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const auto isDigit = [&](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    if (!isDigit(i)) return std::nullopt;
    for (; isDigit(i); ++i) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

bool validSection(std::string_view name) {
    return !name.empty() && name.find_first_of("]\r\n") == npos;
}

bool validKey(std::string_view name) {
    return !name.empty() && name.front() != ';' && name.front() != '[' &&
           name.find_first_of("=\r\n") == npos;
}

bool validValue(std::string_view value) {
    return value.find_first_of("\r\n") == npos;
}

// ---- the file ------------------------------------------------------------------------------

enum class Load { Read, Missing, Failed };

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the whole file into `out`; `error` gets the reason when it could not be read.
Load loadFile(const std::string& path, std::string& out, WinError& error) {
    out.clear();
    File file;
    error = file.open(path, kAccessRead | kShareDenyNone);
    if (error == kErrFileNotFound || error == kErrPathNotFound) return Load::Missing;
    if (error != kErrSuccess) return Load::Failed;
    // To the end, whatever the size said: another program may still be writing it.
    std::uint64_t size = 0;
    if ((error = file.size(size)) != kErrSuccess) return Load::Failed;
    std::size_t chunk = static_cast<std::size_t>(size) + 1;
    for (std::size_t have = 0;; chunk = 65536) {
        out.resize(have + chunk);
        std::size_t done = 0;
        if ((error = file.readAt(have, out.data() + have, chunk, done)) != kErrSuccess)
            return Load::Failed;
        have += done;
        if (done < chunk) {
            out.resize(have);
            return Load::Read;
        }
    }
}

// Reads the file, lets `edit` make the new text from the old one, and writes it when it differs.
// `edit` gets the old text (empty for a missing file) and returns the new one, or nothing when
// the file stays as it is. On failure `problem` says what stood in the way.
template <typename Edit>
bool rewrite(const std::string& path, Obstacle& problem, Edit edit) {
    problem = {};
    Folder folder;
    if ((problem = folder.open(folderOf(path)))) return false;
    const FolderLock lock(folder);
    if (!lock.held()) {
        problem = lock.problem();
        return false;
    }
    // Names are resolved under the lock: another writer may be creating the file meanwhile. A
    // link in the file's place is refused, whether or not it could be read through.
    const std::string name = folder.resolve(baseNameOf(path));
    const std::string target = folder.path() + name;
    std::string old;
    WinError error = kErrSuccess;
    const Load load = loadFile(target, old, error);
    if (load == Load::Failed) {
        problem = folder.refusal(name, error);
        return false;
    }
    const std::optional<std::string> text = edit(old);
    if (!text || (load == Load::Read && *text == old)) return true;
    return replaceWithText(target, *text, &problem) == kErrSuccess;
}

}  // namespace

// ---- reading -------------------------------------------------------------------------------

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
    section = trim(section);
    key = trim(key);
    std::string text;
    WinError error = kErrSuccess;
    if (section.empty() || key.empty() || loadFile(resolveName(path_), text, error) != Load::Read)
        return std::string(fallback);
    const Document doc(text);
    const std::size_t header = doc.findSection(section);
    if (header == npos) return std::string(fallback);
    const std::size_t line = doc.findKey(header, key);
    if (line == npos) return std::string(fallback);
    return text.substr(doc[line].valueBegin, doc[line].valueEnd - doc[line].valueBegin);
}

std::int32_t ProfileFile::readInt(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
    // A missing key and a value without a leading integer both give the fallback, so an empty
    // fallback string stands for both.
    return leadingInteger(readString(section, key)).value_or(fallback);
}

bool ProfileFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
    return readInt(section, key, fallback ? 1 : 0) != 0;
}

// ---- writing -------------------------------------------------------------------------------

bool ProfileFile::writeString(std::string_view section, std::string_view key,
                              std::string_view value) {
    section = trim(section);
    key = trim(key);
    if (!validSection(section) || !validKey(key) || !validValue(value)) return false;
    return rewrite(path_, problem_, [&](const std::string& old) -> std::optional<std::string> {
        const Document doc(old);
        const std::string_view eol = doc.lineEnding();
        std::string keyLine(key);
        keyLine += '=';
        keyLine += value;
        keyLine += eol;

        const std::size_t header = doc.findSection(section);
        if (header == npos) {
            // A new section at the end, set off from what comes before by a blank line.
            std::string out = old;
            if (!out.empty()) {
                if (out.back() != '\n') out += eol;
                if (doc.lines().back().kind != Kind::Blank) out += eol;
            }
            out += '[';
            out += section;
            out += ']';
            out += eol;
            out += keyLine;
            return out;
        }
        if (const std::size_t line = doc.findKey(header, key); line != npos) {
            std::string out = old.substr(0, doc[line].valueBegin);
            out += value;
            out += std::string_view(old).substr(doc[line].valueEnd);
            return out;
        }
        // A new key after the last key line of the section, ahead of the blank lines and
        // comments that set it off from the next one.
        std::size_t after = header;
        const std::size_t end = doc.sectionEnd(header);
        for (std::size_t i = header + 1; i < end; ++i) {
            if (doc[i].kind == Kind::Key) after = i;
        }
        return insertLine(doc, after, keyLine);
    });
}

bool ProfileFile::writeInt(std::string_view section, std::string_view key, std::int32_t value) {
    return writeString(section, key, std::to_string(value));
}

bool ProfileFile::writeBool(std::string_view section, std::string_view key, bool value) {
    return writeString(section, key, value ? "1" : "0");
}

bool ProfileFile::removeKey(std::string_view section, std::string_view key) {
    section = trim(section);
    key = trim(key);
    if (section.empty() || key.empty()) return false;
    return rewrite(path_, problem_, [&](const std::string& old) -> std::optional<std::string> {
        const Document doc(old);
        const std::size_t header = doc.findSection(section);
        if (header == npos) return std::nullopt;
        std::vector<bool> drop(doc.size(), false);
        bool found = false;
        const std::size_t end = doc.sectionEnd(header);
        for (std::size_t i = header + 1; i < end; ++i) {
            if (doc[i].kind == Kind::Key && ansiEqualIgnoringCase(doc[i].name, key))
                drop[i] = found = true;
        }
        if (!found) return std::nullopt;
        return withoutLines(doc, drop);
    });
}

bool ProfileFile::removeSection(std::string_view section) {
    section = trim(section);
    if (section.empty()) return false;
    return rewrite(path_, problem_, [&](const std::string& old) -> std::optional<std::string> {
        const Document doc(old);
        std::vector<bool> drop(doc.size(), false);
        bool found = false;
        for (std::size_t header = doc.findSection(section); header != npos;
             header = doc.findSection(section, header + 1)) {
            found = true;
            const std::size_t end = doc.sectionEnd(header);
            std::size_t last = header;
            for (std::size_t i = header + 1; i < end; ++i) {
                if (doc[i].kind != Kind::Blank && doc[i].kind != Kind::Comment) last = i;
            }
            std::size_t stop = last + 1;
            while (stop < end && doc[stop].kind == Kind::Blank) ++stop;
            for (std::size_t i = header; i < stop; ++i) drop[i] = true;
        }
        if (!found) return std::nullopt;
        return withoutLines(doc, drop);
    });
}

}  // namespace qx::platform
