// The RTF reader: one pass over the bytes with a stack of group states, text and formats put into
// the document through a cursor as each run ends.
//
// Every formatting property, character or paragraph, belongs to the group it is set in and ends
// with it. The destination (body text, font table, colour table, or something skipped) is part of
// the group state too, so a skipped group skips everything nested in it.
//
// Bytes of text (literal or \'hh) gather until something else comes and are then decoded in the
// code page of the current font's character set, or of the document (\ansicpg) when the font
// names none; code pages with two-byte characters therefore work when their bytes come in one
// piece. Characters that a QTextDocument must not hold (control characters, the noncharacters it
// uses as frame marks, lone surrogates) never reach it.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/rtf/rtf.h"

namespace qx::ui {

namespace {

// Layout units of a QTextDocument are pixels at 96 per inch; RTF counts in twips (1/1440 inch).
constexpr double kTwipsPerPixel = 15.0;
constexpr int kMaxTwips = 31680;  // 22 inches, the widest page RTF writers allow
// In half points, so 24 is 12-point text. It applies until the first \fs, after \plain, and for an
// \fs with no positive number.
constexpr int kDefaultHalfPoints = 24;
constexpr int kMaxHalfPoints = 3276;  // 1638 points, the largest size RichEdit shows
// In UTF-16 units. emitText stops adding to a name once it is this long, but the piece that
// crosses the limit goes in whole, so commitFont does the exact cut.
constexpr int kMaxFontNameLength = 255;

// Where the content of a group goes: into the document, into the font entry being read, into the
// colour being read, or nowhere. A word that names a destination changes the group it stands in,
// and closing that group brings back the outer one.
enum class Dest : std::uint8_t { Text, FontTable, ColorTable, Skip };

enum class Align : std::uint8_t { Left, Right, Center, Justify };

// The character properties as the RTF states them, with fonts and colours still as table numbers.
// charFormat looks the numbers up when a run is inserted, so the tables have to be read before the
// text that uses them.
struct CharState {
    int font = -1;  // font number; -1 for the document's default font (\deff)
    int halfPoints = kDefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool hidden = false;
    std::uint8_t underline = QTextCharFormat::NoUnderline;
    std::int8_t vertical = 0;  // 1 superscript, -1 subscript
    int foreground = -1;       // colour-table index; -1 automatic
    int background = -1;

    // emitText uses this to decide whether new text may join the waiting run. A field added to the
    // struct is compared automatically; one left out of the comparison would let differently
    // formatted text merge.
    bool operator==(const CharState&) const = default;
};

// Paragraph properties in raw twips. They are only turned into a block format when the paragraph
// ends, so the order of words such as \sl and \slmult does not matter.
struct ParaState {
    Align align = Align::Left;
    bool rightToLeft = false;
    bool multipleSpacing = false;  // \slmult1: \sl counts in 240ths of a line
    int left = 0;                  // twips
    int right = 0;
    int first = 0;
    int before = 0;
    int after = 0;
    int spacing = 0;
};

// Everything that ends with a closing brace. openGroup copies the enclosing group, so a nested
// group inherits all of it, and popping the copy undoes every change made inside. State that must
// outlive a group belongs in Reader instead.
struct Group {
    Dest dest = Dest::Text;
    // What \ud turns a skipped \upr group back into: \upr holds an ANSI and a Unicode version
    // of the same thing, and only the Unicode one is read.
    Dest unicodeDest = Dest::Skip;
    int skipCount = 1;  // \uc: characters after \uN that stand in for it
    CharState chars;
    ParaState para;
};

// One font-table entry, filled by applyFontTableWord and, for the name, by emitText. It is stored
// under its number by commitFont.
struct FontEntry {
    QString name;
    int hint = -1;     // QFont::StyleHint from the family, -1 for none
    int charset = -1;  // \fcharset
    int codePage = 0;  // \cpg, or from the character set; 0 for the document's
};

// clang-format off
enum class Word : std::uint8_t {
    // header
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff,
    // destinations
    FontTable, ColorTable, SkipDest, Upr, Ud,
    // font table
    F, FNil, FRoman, FSwiss, FModern, FScript, FDecor, FTech, FBidi, FCharset, Cpg,
    // colour table
    Red, Green, Blue,
    // characters and breaks
    Par, Line, Tab, Cell, Row, EmDash, EnDash, EmSpace, EnSpace, QmSpace, Bullet, LQuote, RQuote,
    LDblQuote, RDblQuote, Zwj, Zwnj, LtrMark, RtlMark,
    // Unicode and binary data
    U, Uc, Bin,
    // character formats
    Plain, Fs, B, I, Ul, UlNone, UlDotted, UlDash, UlDashDot, UlDashDotDot, UlWave, Strike,
    Cf, Cb, Highlight, Super, Sub, NoSuperSub, Up, Dn, Hidden,
    // paragraph formats
    Pard, Ql, Qr, Qc, Qj, Li, Ri, Fi, Sb, Sa, Sl, SlMult, RtlPar, LtrPar,
};

// Maps control words to what the reader does with them, built once on first use. The keys are
// views of string literals, so they stay valid for the life of the program. Matching is
// case-sensitive, and several spellings share one meaning: \sect and \page break a paragraph just
// as \par does.
const std::unordered_map<std::string_view, Word>& words() {
    static const std::unordered_map<std::string_view, Word> table = [] {
        std::unordered_map<std::string_view, Word> t = {
            {"ansi", Word::Ansi}, {"mac", Word::Mac}, {"pc", Word::Pc}, {"pca", Word::Pca},
            {"ansicpg", Word::AnsiCpg}, {"deff", Word::Deff},
            {"fonttbl", Word::FontTable}, {"colortbl", Word::ColorTable}, {"upr", Word::Upr},
            {"ud", Word::Ud},
            {"f", Word::F}, {"fnil", Word::FNil}, {"froman", Word::FRoman},
            {"fswiss", Word::FSwiss}, {"fmodern", Word::FModern}, {"fscript", Word::FScript},
            {"fdecor", Word::FDecor}, {"ftech", Word::FTech}, {"fbidi", Word::FBidi},
            {"fcharset", Word::FCharset}, {"cpg", Word::Cpg},
            {"red", Word::Red}, {"green", Word::Green}, {"blue", Word::Blue},
            {"par", Word::Par}, {"sect", Word::Par}, {"page", Word::Par}, {"line", Word::Line},
            {"tab", Word::Tab}, {"cell", Word::Cell}, {"nestcell", Word::Cell},
            {"row", Word::Row}, {"nestrow", Word::Row}, {"emdash", Word::EmDash},
            {"endash", Word::EnDash}, {"emspace", Word::EmSpace}, {"enspace", Word::EnSpace},
            {"qmspace", Word::QmSpace}, {"bullet", Word::Bullet}, {"lquote", Word::LQuote},
            {"rquote", Word::RQuote}, {"ldblquote", Word::LDblQuote},
            {"rdblquote", Word::RDblQuote}, {"zwj", Word::Zwj}, {"zwnj", Word::Zwnj},
            {"ltrmark", Word::LtrMark}, {"rtlmark", Word::RtlMark},
            {"u", Word::U}, {"uc", Word::Uc}, {"bin", Word::Bin},
            {"plain", Word::Plain}, {"fs", Word::Fs}, {"b", Word::B}, {"i", Word::I},
            {"ul", Word::Ul}, {"ulnone", Word::UlNone}, {"uld", Word::UlDotted},
            {"ulth", Word::Ul}, {"uldb", Word::Ul}, {"ulw", Word::Ul},
            {"ulthd", Word::UlDotted}, {"uldash", Word::UlDash}, {"ulthdash", Word::UlDash},
            {"ulldash", Word::UlDash}, {"ulthldash", Word::UlDash},
            {"uldashd", Word::UlDashDot}, {"ulthdashd", Word::UlDashDot},
            {"uldashdd", Word::UlDashDotDot}, {"ulthdashdd", Word::UlDashDotDot},
            {"ulwave", Word::UlWave}, {"ulhwave", Word::UlWave}, {"ululdbwave", Word::UlWave},
            {"strike", Word::Strike}, {"striked", Word::Strike}, {"cf", Word::Cf},
            {"cb", Word::Cb}, {"chcbpat", Word::Cb}, {"highlight", Word::Highlight},
            {"super", Word::Super}, {"sub", Word::Sub}, {"nosupersub", Word::NoSuperSub},
            {"up", Word::Up}, {"dn", Word::Dn}, {"v", Word::Hidden},
            {"pard", Word::Pard}, {"ql", Word::Ql}, {"qr", Word::Qr}, {"qc", Word::Qc},
            {"qj", Word::Qj}, {"qd", Word::Qj}, {"li", Word::Li}, {"ri", Word::Ri},
            {"fi", Word::Fi}, {"sb", Word::Sb}, {"sa", Word::Sa}, {"sl", Word::Sl},
            {"slmult", Word::SlMult}, {"rtlpar", Word::RtlPar}, {"ltrpar", Word::LtrPar},
        };
        // Destinations whose content is not part of the note's text.
        for (const char* skipped :
             {"info", "stylesheet", "pict", "object", "objdata", "objclass", "objname",
              "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
              "footerf", "footnote", "annotation", "atnid", "atnauthor", "atnref", "atntime",
              "atnicn", "atrfstart", "atrfend", "fldinst", "listtable", "listoverridetable",
              "revtbl", "rsidtbl", "pn", "pnseclvl", "pntxta", "pntxtb", "xe", "tc", "txe",
              "rxe", "bkmkstart", "bkmkend", "template", "filetbl", "fontemb", "fontfile",
              "falt", "panose", "nonshppict", "shppict", "shp", "shpinst", "shptxt", "do",
              "private", "comment", "title", "subject", "author", "operator", "keywords",
              "doccomm", "company", "category", "manager", "hlinkbase", "creatim", "revtim",
              "printim", "buptim", "generator", "userprops", "docvar", "xmlnstbl",
              "themedata", "colorschememapping", "latentstyles", "datastore", "pgdsctbl",
              "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "background",
              "listpicture", "mmathPr", "blipuid", "passwordhash", "protusertbl"})
            t.emplace(skipped, Word::SkipDest);
        return t;
        // clang-format on
    }();
    return table;
}

// The Windows code page of a font character set; 0 for "the document's".
int codePageOfCharset(int charset) {
    // For example \fcharset204 gives 1251, which codecNameOf then turns into a converter name.
    // Each page returned here has an entry there; a new one needs both.
    switch (charset) {
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 130:
            return 1361;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 255:
            return 437;
        default:
            return 0;
    }
}

// The name Qt's converters know a code page by; null for code pages read as 1252.
const char* codecNameOf(int codePage) {
    // Also serves as the test of whether a code page number is known: \ansicpg and \cpg ask it
    // before they accept a number.
    switch (codePage) {
        case 437:
            return "IBM437";
        case 850:
            return "IBM850";
        case 852:
            return "IBM852";
        case 866:
            return "IBM866";
        case 874:
            return "windows-874";
        case 932:
            return "Shift_JIS";
        case 936:
            return "GBK";
        case 949:
            return "windows-949";
        case 950:
            return "Big5";
        case 1250:
            return "windows-1250";
        case 1251:
            return "windows-1251";
        case 1253:
            return "windows-1253";
        case 1254:
            return "windows-1254";
        case 1255:
            return "windows-1255";
        case 1256:
            return "windows-1256";
        case 1257:
            return "windows-1257";
        case 1258:
            return "windows-1258";
        case 1361:
            return "Johab";
        case 10000:
            return "macintosh";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 28591:
            return "ISO-8859-1";
        case 28592:
            return "ISO-8859-2";
        case 28595:
            return "ISO-8859-5";
        case 28597:
            return "ISO-8859-7";
        case 28605:
            return "ISO-8859-15";
        case 54936:
            return "GB18030";
        case 65001:
            return "UTF-8";
        // 1252 itself ends up here, since decode has its own table for it.
        default:
            return nullptr;
    }
}

// ASCII only and independent of the locale: control words consist of these letters, and a byte
// above 0x7F must end the word.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hex digit in either case, or -1 for any other character, which hexByte takes as
// the sign that there is no escape.
int hexDigit(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// `text` without what a QTextDocument must not hold. Tabs stay; other control characters and
// paragraph separators go (paragraphs are made by \par); the object replacement character, the
// noncharacters (Qt marks frames with some) and unpaired surrogates become U+FFFD.
void appendClean(QString& out, QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // U+2028 is not dropped with U+2029: \line is passed through here as U+2028 and has to
        // arrive as a break within the paragraph.
        if ((c < 0x20 && c != u'\t') || c == 0x2029) continue;
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1].unicode())) {
            out.append(text[i]);
            // The increment consumes the second half of the pair, which would otherwise be met
            // again on the next round and replaced as unpaired.
            out.append(text[++i]);
        } else if (isHighSurrogate(c) || isLowSurrogate(c) || c == 0xFFFC || c >= 0xFFFE ||
                   (c >= 0xFDD0 && c <= 0xFDEF)) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(QChar(c));
        }
    }
}

// Takes a long long so that a number too large for int can be brought into range before it is
// narrowed.
int clampInt(long long v, int low, int high) {
    return static_cast<int>(std::clamp<long long>(v, low, high));
}

// Reads one note into one document and is good for a single run(), since nothing resets its state.
// It keeps a reference to the input bytes, so they must outlive it. The cursor starts at the
// beginning of the document, which ReadRtf has emptied before.
class Reader {
  public:
    Reader(const QByteArray& input, QTextDocument& doc)
        : in_(input), size_(input.size()), cursor_(&doc) {}

    RtfReadResult run();

  private:
    // Needs a non-empty stack. The reference does not survive openGroup or closeGroup, which grow
    // and shrink the vector.
    Group& top() { return stack_.back(); }

    // Keeps the first problem only; later ones are often consequences of it. Recording a problem
    // does not stop the reading: callers that want that set done_ as well.
    void fail(QString message, qsizetype at) {
        if (result_.ok) {
            result_.ok = false;
            result_.error = std::move(message);
            result_.offset = at;
        }
    }

    bool openGroup();
    void closeGroup();
    void controlWord();
    void controlSymbol(char c);
    void hexByte();
    void textByte(unsigned char b);
    void applyWord(std::string_view name, bool hasParam, int param);
    void applyFontTableWord(Word w, bool hasParam, int param);
    void applyTextWord(Word w, bool hasParam, int param);

    // Text in the current destination.
    void addBytes(unsigned char b);
    void flushBytes();
    void emitText(QStringView text);
    void emitUnit(char16_t c);
    void emitUnicode(int value);
    void flushSurrogate();
    bool skipFallback();

    // The body.
    void flushRun();
    void breakParagraph();
    void startPendingParagraph();
    void finishParagraphFormat();
    void finishDocument();
    QTextCharFormat charFormat(const CharState& s) const;
    QTextBlockFormat blockFormat(const ParaState& p) const;
    const FontEntry* fontOf(int number) const;
    int codePageOf(int font) const;
    // Not const because it fills the cache of converters.
    QString decode(const QByteArray& bytes, int codePage);

    // Font and colour tables.
    void commitFont();
    void commitColor();

    const QByteArray& in_;
    const qsizetype size_;
    // The next byte to read. Handlers are called with it already past the character that selected
    // them, which is why error offsets subtract one.
    qsizetype pos_ = 0;
    // Ends the loop in run(): set when the outermost group closes, when groups nest too deep, or
    // when binary data would run past the end.
    bool done_ = false;
    QTextCursor cursor_;
    RtfReadResult result_;
    // The innermost group is last. It is empty before the document's group opens and after it
    // closes.
    std::vector<Group> stack_;

    bool starPending_ = false;  // a \* that the next control word follows
    int skipLeft_ = 0;          // fallback characters of a \uN still to skip
    char16_t highSurrogate_ = 0;
    QByteArray bytes_;  // text bytes not yet decoded

    int docCodePage_ = 1252;
    int defaultFont_ = 0;
    std::map<int, FontEntry> fonts_;
    // By code page number, so that a converter is created once per page and not once per piece of
    // text.
    std::map<int, std::unique_ptr<QStringDecoder>> decoders_;
    bool fontOpen_ = false;  // a font-table entry is being read
    int fontNumber_ = 0;
    FontEntry font_;

    std::vector<QColor> colors_;  // an invalid colour is "automatic"
    int red_ = 0, green_ = 0, blue_ = 0;
    // Tells an entry with stated components from an empty one; black and "automatic" both have
    // three zeros.
    bool colorSet_ = false;

    // While paragraphPending_ is set this is empty, because breakParagraph flushes it first.
    QString run_;  // body text not yet inserted, all in runChars_
    CharState runChars_;
    bool paragraphPending_ = false;  // a \par was read; its new paragraph starts with content
};

RtfReadResult Reader::run() {
    stack_.reserve(64);
    // Groups the many insertions into one edit, so the document is not laid out anew after each of
    // them.
    cursor_.beginEditBlock();
    while (pos_ < size_ && !done_) {
        const char c = in_[pos_];
        switch (c) {
            case '{':
                ++pos_;
                if (!openGroup()) done_ = true;
                break;
            case '}':
                ++pos_;
                closeGroup();
                break;
            case '\\':
                ++pos_;
                if (pos_ >= size_) {
                    fail(QStringLiteral("the text ends with a lone backslash"), pos_ - 1);
                    break;
                }
                // A letter starts a control word, which may run on and take a number; anything
                // else is a symbol of exactly one character.
                if (isLetter(in_[pos_]))
                    controlWord();
                else
                    controlSymbol(in_[pos_++]);
                break;
            // Line ends in the file are only wrapping. They leave bytes_ alone, so a two-byte
            // character whose bytes are split over two lines still decodes as one.
            case '\r':
            case '\n':
                ++pos_;
                break;
            default:
                ++pos_;
                textByte(static_cast<unsigned char>(c));
                break;
        }
    }
    // With done_ unset the input ran out while groups were open. The offset is then the size of
    // the input, one past its last byte.
    if (!done_ && !stack_.empty())
        fail(QStringLiteral("unclosed groups at the end: %1").arg(stack_.size()), size_);
    // When the outermost brace was read, closeGroup has already finished the document and emptied
    // the stack. This covers the other ways out of the loop, so that a damaged note still gets its
    // last run and paragraph format.
    if (!stack_.empty()) finishDocument();
    cursor_.endEditBlock();
    return result_;
}

bool Reader::openGroup() {
    // The waiting bytes belong to the enclosing group and must be decoded and formatted with its
    // state, before the new group is pushed.
    flushBytes();
    skipLeft_ = 0;
    starPending_ = false;
    // With the limit at 512, the 512th open group is still accepted and the 513th ends the
    // reading.
    if (stack_.size() >= static_cast<std::size_t>(kRtfMaxGroupDepth)) {
        fail(QStringLiteral("groups are nested deeper than %1").arg(kRtfMaxGroupDepth), pos_ - 1);
        return false;
    }
    // The first group starts from the defaults, every other one from a copy of its parent.
    // push_back may be given an element of its own vector, even when it has to reallocate.
    if (stack_.empty())
        stack_.emplace_back();
    else
        stack_.push_back(stack_.back());
    return true;
}

void Reader::closeGroup() {
    // Has to come before the pop: the bytes need this group's font for their code page and its
    // character state for their format.
    flushBytes();
    skipLeft_ = 0;
    starPending_ = false;
    if (stack_.empty()) return;
    const Dest dest = top().dest;
    // Takes in a last entry whose closing semicolon is missing.
    if (dest == Dest::FontTable && fontOpen_) commitFont();
    // A colour without its closing semicolon counts only if a component was given; otherwise every
    // table would gain an extra automatic entry at its end.
    if (dest == Dest::ColorTable && colorSet_) commitColor();
    // finishDocument reads the formats of the top group, so it runs while that group is still on
    // the stack.
    if (stack_.size() == 1) {
        // The document's group ends; whatever follows it is not part of the note.
        finishDocument();
        done_ = true;
    }
    stack_.pop_back();
}

void Reader::controlWord() {
    const qsizetype start = pos_;
    while (pos_ < size_ && isLetter(in_[pos_])) ++pos_;
    // A view into the input, not a copy; it holds as long as the input does.
    const std::string_view name(in_.constData() + start, static_cast<std::size_t>(pos_ - start));
    bool hasParam = false;
    long long value = 0;
    bool negative = false;
    // A minus sign belongs to the word only when a digit follows. In \b-x the hyphen is left to be
    // read as text.
    if (pos_ + 1 < size_ && in_[pos_] == '-' && isDigit(in_[pos_ + 1])) {
        negative = true;
        ++pos_;
    }
    while (pos_ < size_ && isDigit(in_[pos_])) {
        hasParam = true;
        // Stops growing long before it could overflow: the largest value reached has twelve
        // digits. Further digits are still consumed, so they do not show up as text, and the clamp
        // below settles the result.
        if (value < 100000000000LL) value = value * 10 + (in_[pos_] - '0');
        ++pos_;
    }
    // One space ends the word and is part of it; a second space is text.
    if (pos_ < size_ && in_[pos_] == ' ') ++pos_;
    // The lower bound is the negative of the upper one, so a parameter can be negated without
    // overflow.
    const int param = clampInt(negative ? -value : value, -2147483647, 2147483647);

    // Handled before applyWord, which ignores nearly all words in a skipped group. The raw bytes
    // must be jumped there too, or a brace among them would be taken for the end of the group.
    if (name == "bin") {
        // Binary data belongs to no text; it is skipped wherever it is.
        flushBytes();
        if (hasParam && param > 0) {
            // Compared with what is left rather than by adding to pos_. On failure the offset is
            // that of the backslash.
            if (param > size_ - pos_) {
                fail(QStringLiteral("binary data runs past the end"), start - 1);
                done_ = true;
                return;
            }
            pos_ += param;
        }
        return;
    }
    applyWord(name, hasParam, param);
}

void Reader::controlSymbol(char c) {
    // Taken before the flush below, so that consecutive \'hh bytes collect in bytes_ and a
    // two-byte character is decoded in one piece.
    if (c == '\'') {
        hexByte();
        return;
    }
    // Only noted here; the next control word takes the mark, and a brace clears it.
    if (c == '*') {
        starPending_ = true;
        return;
    }
    if (stack_.empty()) return;
    flushBytes();
    if (skipFallback()) return;
    switch (c) {
        case '\\':
        case '{':
        case '}':
            emitUnit(static_cast<unsigned char>(c));
            break;
        case '~':
            emitUnit(0x00A0);
            break;
        case '-':
            emitUnit(0x00AD);
            break;
        case '_':
            emitUnit(0x2011);
            break;
        // A backslash before a line end is another way to write \par. Of a CR LF pair only the CR
        // is taken here; run() drops the LF, so one paragraph break results.
        case '\r':
        case '\n':
            if (top().dest == Dest::Text) breakParagraph();
            break;
        case '\t':
            emitUnit(u'\t');
            break;
        default:
            break;  // \: \| and the rest mean nothing here
    }
}

void Reader::hexByte() {
    // Without two hex digits it is no escape; what follows is read as usual.
    const int high = pos_ < size_ ? hexDigit(in_[pos_]) : -1;
    const int low = pos_ + 1 < size_ ? hexDigit(in_[pos_ + 1]) : -1;
    // The position is still just after the apostrophe, so nothing is lost from the text.
    if (high < 0 || low < 0) return;
    pos_ += 2;
    // For \'e9 this is 14 * 16 + 9 = 233, the byte 0xE9.
    addBytes(static_cast<unsigned char>(high * 16 + low));
}

void Reader::textByte(unsigned char b) {
    if (stack_.empty()) return;  // before the document's group: nothing belongs to the note
    if (b < 0x20 && b != '\t') return;
    const Dest dest = top().dest;
    if (skipLeft_ > 0) {
        --skipLeft_;
        return;
    }
    // The semicolon ends the entry. Waiting bytes and a lone first half of a pair are put into
    // this name first; left waiting, they would go into the next one.
    if (b == ';' && dest == Dest::FontTable) {
        flushBytes();
        flushSurrogate();
        commitFont();
        return;
    }
    if (b == ';' && dest == Dest::ColorTable) {
        commitColor();
        return;
    }
    if (b == '\t') {
        // The tab is emitted at once while other bytes wait, so what came before it has to go out
        // first to keep the order.
        flushBytes();
        emitUnit(u'\t');
        return;
    }
    addBytes(b);
}

bool Reader::skipFallback() {
    if (skipLeft_ == 0) return false;
    --skipLeft_;
    return true;
}

void Reader::addBytes(unsigned char b) {
    if (stack_.empty()) return;
    if (skipLeft_ > 0) {
        --skipLeft_;
        return;
    }
    const Dest dest = top().dest;
    // Bytes in a colour table or a skipped group are dropped here, so bytes_ only ever holds text
    // for the document or for a font name.
    if (dest == Dest::Text || dest == Dest::FontTable) bytes_.append(static_cast<char>(b));
}

QString Reader::decode(const QByteArray& bytes, int codePage) {
    const char* name = codecNameOf(codePage);
    if (name != nullptr) {
        // A converter that Qt cannot provide is kept as well, as an invalid one, and such text is
        // read as 1252 each time without trying to create it again.
        auto& decoder = decoders_[codePage];
        if (!decoder)
            decoder = std::make_unique<QStringDecoder>(name, QStringConverter::Flag::Stateless);
        if (decoder->isValid()) {
            QString text = decoder->decode(bytes);
            // Pieces are independent: an incomplete character at the end of one must not reach
            // into the next.
            decoder->resetState();
            return text;
        }
    }
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QChar(Cp1252ToUnicode(static_cast<unsigned char>(bytes[i])));
    return text;
}

void Reader::flushBytes() {
    if (bytes_.isEmpty()) return;
    // A font name is decoded with the code page of the entry being read, which is not in fonts_
    // yet. Body text uses the page of its current font. Both fall back to the document's page.
    const int codePage = (!stack_.empty() && top().dest == Dest::FontTable)
                             ? (font_.codePage != 0 ? font_.codePage : docCodePage_)
                             : codePageOf(stack_.empty() ? -1 : top().chars.font);
    const QString text = decode(bytes_, codePage);
    bytes_.clear();
    emitText(text);
}

void Reader::flushSurrogate() {
    if (highSurrogate_ == 0) return;
    // Cleared before the call, because emitText flushes a waiting half itself and the two would
    // otherwise call each other without end.
    highSurrogate_ = 0;
    const char16_t replacement = QChar::ReplacementCharacter;
    emitText(QStringView(&replacement, 1));
}

void Reader::emitUnit(char16_t c) {
    emitText(QStringView(&c, 1));
}

void Reader::emitUnicode(int value) {
    // \uN is a signed 16-bit number; values outside it name no character.
    if (value < -32768 || value > 65535) {
        flushSurrogate();
        emitUnit(QChar::ReplacementCharacter);
        return;
    }
    const char16_t c = static_cast<char16_t>(value < 0 ? value + 65536 : value);
    if (isHighSurrogate(c)) {
        // Two first halves in a row: the earlier one has lost its partner and becomes a
        // replacement character.
        flushSurrogate();
        highSurrogate_ = c;
    } else if (isLowSurrogate(c) && highSurrogate_ != 0) {
        const char16_t pair[2] = {highSurrogate_, c};
        // Cleared first, or emitText would put a replacement character in front of the complete
        // pair.
        highSurrogate_ = 0;
        emitText(QStringView(pair, 2));
    } else {
        // A second half without a first one also comes here and is replaced in appendClean.
        emitUnit(c);
    }
}

void Reader::emitText(QStringView text) {
    if (stack_.empty() || text.isEmpty()) return;
    if (highSurrogate_ != 0) flushSurrogate();
    const Group& g = top();
    if (g.dest == Dest::FontTable) {
        // A name that no font-table word introduced is stored as font 0.
        if (!fontOpen_) {
            fontOpen_ = true;
            fontNumber_ = 0;
            font_ = FontEntry{};
        }
        if (font_.name.size() < kMaxFontNameLength) appendClean(font_.name, text);
        return;
    }
    if (g.dest != Dest::Text || g.chars.hidden) return;
    QString clean;
    appendClean(clean, text);
    // Text that is dropped entirely must not start the pending paragraph, which would leave an
    // empty one behind.
    if (clean.isEmpty()) return;
    startPendingParagraph();
    // Text with the same format keeps gathering, even across groups; a change of format first puts
    // the earlier run into the document.
    if (!run_.isEmpty() && !(runChars_ == g.chars)) flushRun();
    if (run_.isEmpty()) runChars_ = g.chars;
    run_.append(clean);
}

const FontEntry* Reader::fontOf(int number) const {
    // A negative number asks for the default font, and a number missing from the table gets it
    // too. The result is null when the default is missing as well.
    auto it = fonts_.find(number < 0 ? defaultFont_ : number);
    if (it == fonts_.end() && number >= 0) it = fonts_.find(defaultFont_);
    return it == fonts_.end() ? nullptr : &it->second;
}

int Reader::codePageOf(int font) const {
    const FontEntry* entry = fontOf(font);
    return entry != nullptr && entry->codePage != 0 ? entry->codePage : docCodePage_;
}

QTextCharFormat Reader::charFormat(const CharState& s) const {
    QTextCharFormat f;
    // Without a known, named font no family is set, and the text takes the document's own font.
    if (const FontEntry* entry = fontOf(s.font); entry != nullptr && !entry->name.isEmpty()) {
        f.setFontFamilies(QStringList{entry->name});
        if (entry->hint >= 0) f.setFontStyleHint(static_cast<QFont::StyleHint>(entry->hint));
    }
    // Divided as a double so that odd sizes survive: \fs25 is 12.5 points.
    f.setFontPointSize(s.halfPoints / 2.0);
    f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.italic);
    f.setUnderlineStyle(static_cast<QTextCharFormat::UnderlineStyle>(s.underline));
    f.setFontStrikeOut(s.strike);
    if (s.vertical != 0)
        f.setVerticalAlignment(s.vertical > 0 ? QTextCharFormat::AlignSuperScript
                                              : QTextCharFormat::AlignSubScript);
    // An index outside the table and an automatic entry both give an invalid colour. The property
    // is then left unset, so the text follows the colours of the view.
    const auto color = [this](int index) {
        return index >= 0 && static_cast<std::size_t>(index) < colors_.size() ? colors_[index]
                                                                              : QColor();
    };
    if (const QColor fg = color(s.foreground); fg.isValid()) f.setForeground(fg);
    if (const QColor bg = color(s.background); bg.isValid()) f.setBackground(bg);
    return f;
}

QTextBlockFormat Reader::blockFormat(const ParaState& p) const {
    QTextBlockFormat f;
    switch (p.align) {
        case Align::Left:
            break;
        case Align::Right:
            f.setAlignment(Qt::AlignRight);
            break;
        case Align::Center:
            f.setAlignment(Qt::AlignHCenter);
            break;
        case Align::Justify:
            f.setAlignment(Qt::AlignJustify);
            break;
    }
    if (p.rightToLeft) f.setLayoutDirection(Qt::RightToLeft);
    // A left indent of 720 twips is 720 / 15 = 48 pixels. Zeros are left unset here and below.
    if (p.left != 0) f.setLeftMargin(p.left / kTwipsPerPixel);
    if (p.right != 0) f.setRightMargin(p.right / kTwipsPerPixel);
    // May be negative, which makes a hanging indent.
    if (p.first != 0) f.setTextIndent(p.first / kTwipsPerPixel);
    if (p.before != 0) f.setTopMargin(p.before / kTwipsPerPixel);
    if (p.after != 0) f.setBottomMargin(p.after / kTwipsPerPixel);
    // Zero means automatic spacing. With \slmult1, \sl360 is 360 * 100 / 240 = 150 percent.
    // Without it the sign decides: \sl300 is at least 20 pixels, \sl-300 exactly 20.
    if (p.spacing != 0) {
        if (p.multipleSpacing)
            f.setLineHeight(std::abs(p.spacing) * 100.0 / 240.0,
                            QTextBlockFormat::ProportionalHeight);
        else if (p.spacing > 0)
            f.setLineHeight(p.spacing / kTwipsPerPixel, QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(-p.spacing / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
    }
    return f;
}

void Reader::flushRun() {
    if (run_.isEmpty()) return;
    // insertText would open a new block at a newline or U+2029. appendClean has removed both, so a
    // run stays within its paragraph.
    cursor_.insertText(run_, charFormat(runChars_));
    run_.clear();
}

void Reader::startPendingParagraph() {
    if (!paragraphPending_) return;
    paragraphPending_ = false;
    // The new block first takes over the formats of the one before it; finishParagraphFormat
    // replaces them when the paragraph ends.
    cursor_.insertBlock();
}

// The paragraph's format is the one in force where it ends, and so is its character format (that
// of its paragraph mark): it is what text typed into the paragraph takes once the paragraph has
// been emptied. Left as it was, it would be that of the text before the paragraph began (the
// bold heading above a template's plain line).
void Reader::finishParagraphFormat() {
    // Sets the whole format instead of merging, so that nothing taken over from the previous block
    // remains.
    cursor_.setBlockFormat(blockFormat(top().para));
    cursor_.setBlockCharFormat(charFormat(top().chars));
}

// The last paragraph has no \par of its own when it has text after the last one (a \par at the
// very end ends the last paragraph, as RichEdit writes it).
void Reader::finishDocument() {
    flushBytes();
    flushSurrogate();
    flushRun();
    // When a paragraph is still pending, the last one was already given its format by its \par,
    // and no empty paragraph is added after it.
    if (!paragraphPending_) finishParagraphFormat();
    paragraphPending_ = false;
}

void Reader::breakParagraph() {
    flushSurrogate();
    // Starts the paragraph that an earlier break left pending, even though it has no content. That
    // is how a\par\par b becomes three paragraphs with an empty one in the middle.
    startPendingParagraph();
    flushRun();
    finishParagraphFormat();
    paragraphPending_ = true;
}

void Reader::commitFont() {
    // A semicolon with no entry before it stores nothing. A font number that occurs twice keeps
    // the later entry.
    if (fontOpen_) {
        QString& name = font_.name;
        // No tab or line break in a name, and no pair of surrogates cut in two by the limit.
        name.truncate(kMaxFontNameLength);
        if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
        name.replace(u'\t', u' ').replace(QChar::LineSeparator, u' ');
        name = name.trimmed();
        fonts_[fontNumber_] = font_;
    }
    fontOpen_ = false;
    // Reset so that the style hint and code page of this font do not carry over to the next.
    font_ = FontEntry{};
}

void Reader::commitColor() {
    // The position in the vector is the number \cf uses, so an empty entry must be stored too. In
    // {\colortbl;\red255\green0\blue0;} the first semicolon makes entry 0 automatic and the second
    // makes entry 1 red.
    colors_.push_back(colorSet_ ? QColor(red_, green_, blue_) : QColor());
    red_ = green_ = blue_ = 0;
    colorSet_ = false;
}

void Reader::applyWord(std::string_view name, bool hasParam, int param) {
    if (stack_.empty()) return;
    // Words can change the font or the format, so text read before them has to be decoded and
    // emitted with the old state.
    flushBytes();
    const bool star = starPending_;
    starPending_ = false;
    Group& g = top();
    const auto found = words().find(name);
    if (g.dest == Dest::Skip) {
        if (found != words().end() && found->second == Word::Ud) g.dest = g.unicodeDest;
        return;
    }
    if (skipFallback()) return;
    if (found == words().end()) {
        // An unknown destination after \* is skipped; an unknown word is ignored.
        if (star) g.dest = Dest::Skip;
        return;
    }
    const Word w = found->second;
    switch (w) {
        case Word::Ansi:
            docCodePage_ = 1252;
            return;
        case Word::Mac:
            docCodePage_ = 10000;
            return;
        case Word::Pc:
            docCodePage_ = 437;
            return;
        case Word::Pca:
            docCodePage_ = 850;
            return;
        case Word::AnsiCpg:
            // An unknown page is read as 1252 rather than keeping a page set earlier.
            if (hasParam) docCodePage_ = codecNameOf(param) != nullptr ? param : 1252;
            return;
        case Word::Deff:
            if (hasParam) defaultFont_ = param;
            return;
        case Word::FontTable:
            g.dest = Dest::FontTable;
            return;
        case Word::ColorTable:
            g.dest = Dest::ColorTable;
            return;
        case Word::SkipDest:
            g.dest = Dest::Skip;
            return;
        case Word::Upr:
            g.unicodeDest = g.dest;
            g.dest = Dest::Skip;
            return;
        case Word::Ud:
            return;  // outside \upr its content is read as usual
        case Word::Uc:
            if (hasParam) g.skipCount = std::max(param, 0);
            return;
        case Word::U:
            if (hasParam) {
                emitUnicode(param);
                skipLeft_ = g.skipCount;
            }
            return;
        default:
            break;
    }
    if (star) {
        // A known word after \* that is not a destination this reader takes: skip the group.
        g.dest = Dest::Skip;
        return;
    }
    // The same word can mean different things in different places: \f opens an entry in the font
    // table but selects a font in the text.
    switch (g.dest) {
        case Dest::FontTable:
            applyFontTableWord(w, hasParam, param);
            return;
        case Dest::ColorTable:
            if (w == Word::Red || w == Word::Green || w == Word::Blue) {
                const int v = hasParam ? clampInt(param, 0, 255) : 0;
                (w == Word::Red ? red_ : w == Word::Green ? green_ : blue_) = v;
                // Set even when all components are 0, so that a stated black is not taken for
                // automatic.
                colorSet_ = true;
            }
            return;
        case Dest::Text:
            applyTextWord(w, hasParam, param);
            return;
        case Dest::Skip:
            return;
    }
}

void Reader::applyFontTableWord(Word w, bool hasParam, int param) {
    // Whichever word comes first opens the entry, so its properties are kept even when they stand
    // before or without \f.
    const auto open = [this] {
        if (!fontOpen_) {
            fontOpen_ = true;
            fontNumber_ = 0;
            font_ = FontEntry{};
        }
    };
    switch (w) {
        case Word::F:
            // A new \f after a name means the semicolon was missing, so the earlier entry is
            // stored. Without a name yet, the open entry goes on and only its number changes.
            if (fontOpen_ && !font_.name.isEmpty()) commitFont();
            open();
            fontNumber_ = hasParam ? param : 0;
            return;
        case Word::FNil:
        case Word::FTech:
        case Word::FBidi:
            open();
            font_.hint = -1;
            return;
        case Word::FRoman:
            open();
            font_.hint = QFont::Serif;
            return;
        case Word::FSwiss:
            open();
            font_.hint = QFont::SansSerif;
            return;
        case Word::FModern:
            open();
            font_.hint = QFont::Monospace;
            return;
        case Word::FScript:
            open();
            font_.hint = QFont::Cursive;
            return;
        case Word::FDecor:
            open();
            font_.hint = QFont::Decorative;
            return;
        case Word::FCharset:
            open();
            font_.charset = hasParam ? param : 0;
            // A page already given by \cpg is kept, and a known \cpg that comes later replaces
            // this one, so the explicit page wins in either order.
            if (font_.codePage == 0) font_.codePage = codePageOfCharset(font_.charset);
            return;
        case Word::Cpg:
            open();
            if (hasParam && codecNameOf(param) != nullptr) font_.codePage = param;
            return;
        default:
            return;
    }
}

void Reader::applyTextWord(Word w, bool hasParam, int param) {
    Group& g = top();
    CharState& c = g.chars;
    ParaState& p = g.para;
    // For words that switch something: \b and \b1 turn it on, \b0 turns it off.
    const bool on = !hasParam || param != 0;
    // A word without a number has param 0, so a bare \li sets no indent.
    const int twips = clampInt(param, -kMaxTwips, kMaxTwips);
    switch (w) {
        case Word::Par:
            breakParagraph();
            return;
        case Word::Row:
            breakParagraph();
            return;
        case Word::Line:
            emitUnit(QChar::LineSeparator);
            return;
        // Each cell ends in a tab and the row in a paragraph break, which keeps the text of a
        // table in reading order.
        case Word::Tab:
        case Word::Cell:
            emitUnit(u'\t');
            return;
        case Word::EmDash:
            emitUnit(0x2014);
            return;
        case Word::EnDash:
            emitUnit(0x2013);
            return;
        case Word::EmSpace:
            emitUnit(0x2003);
            return;
        case Word::EnSpace:
            emitUnit(0x2002);
            return;
        case Word::QmSpace:
            emitUnit(0x2005);
            return;
        case Word::Bullet:
            emitUnit(0x2022);
            return;
        case Word::LQuote:
            emitUnit(0x2018);
            return;
        case Word::RQuote:
            emitUnit(0x2019);
            return;
        case Word::LDblQuote:
            emitUnit(0x201C);
            return;
        case Word::RDblQuote:
            emitUnit(0x201D);
            return;
        case Word::Zwj:
            emitUnit(0x200D);
            return;
        case Word::Zwnj:
            emitUnit(0x200C);
            return;
        case Word::LtrMark:
            emitUnit(0x200E);
            return;
        case Word::RtlMark:
            emitUnit(0x200F);
            return;

        case Word::F:
            c.font = hasParam ? param : 0;
            return;
        case Word::Plain: {
            // Also brings back the default font and ends hidden text; the paragraph's properties
            // stay.
            c = CharState{};
            return;
        }
        case Word::Fs:
            c.halfPoints =
                hasParam && param > 0 ? std::min(param, kMaxHalfPoints) : kDefaultHalfPoints;
            return;
        case Word::B:
            c.bold = on;
            return;
        case Word::I:
            c.italic = on;
            return;
        case Word::Strike:
            c.strike = on;
            return;
        case Word::Hidden:
            c.hidden = on;
            return;
        case Word::Ul:
            c.underline = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline;
            return;
        case Word::UlNone:
            c.underline = QTextCharFormat::NoUnderline;
            return;
        case Word::UlDotted:
            c.underline = on ? QTextCharFormat::DotLine : QTextCharFormat::NoUnderline;
            return;
        case Word::UlDash:
            c.underline = on ? QTextCharFormat::DashUnderline : QTextCharFormat::NoUnderline;
            return;
        case Word::UlDashDot:
            c.underline = on ? QTextCharFormat::DashDotLine : QTextCharFormat::NoUnderline;
            return;
        case Word::UlDashDotDot:
            c.underline = on ? QTextCharFormat::DashDotDotLine : QTextCharFormat::NoUnderline;
            return;
        case Word::UlWave:
            c.underline = on ? QTextCharFormat::WaveUnderline : QTextCharFormat::NoUnderline;
            return;
        case Word::Cf: {
            // \cf0 is the first entry, which is normally the empty "automatic" one.
            c.foreground = hasParam ? param : 0;
            return;
        }
        case Word::Cb:
        case Word::Highlight:
            // Unlike \cf0, which looks up entry 0, a 0 here means no background at all.
            c.background = hasParam && param > 0 ? param : -1;
            return;
        case Word::Super:
            c.vertical = on ? 1 : 0;
            return;
        case Word::Sub:
            c.vertical = on ? -1 : 0;
            return;
        case Word::NoSuperSub:
            c.vertical = 0;
            return;
        case Word::Up:
            c.vertical = hasParam && param == 0 ? 0 : 1;
            return;
        case Word::Dn:
            c.vertical = hasParam && param == 0 ? 0 : -1;
            return;

        case Word::Pard:
            // Paragraph properties only. Character formats go on across \pard until \plain or the
            // end of the group.
            p = ParaState{};
            return;
        case Word::Ql:
            p.align = Align::Left;
            return;
        case Word::Qr:
            p.align = Align::Right;
            return;
        case Word::Qc:
            p.align = Align::Center;
            return;
        case Word::Qj:
            p.align = Align::Justify;
            return;
        case Word::Li:
            p.left = twips;
            return;
        case Word::Ri:
            p.right = twips;
            return;
        case Word::Fi:
            p.first = twips;
            return;
        case Word::Sb:
            p.before = twips;
            return;
        case Word::Sa:
            p.after = twips;
            return;
        case Word::Sl:
            p.spacing = hasParam ? twips : 0;
            return;
        case Word::SlMult:
            p.multipleSpacing = on;
            return;
        case Word::RtlPar:
            p.rightToLeft = true;
            return;
        case Word::LtrPar:
            p.rightToLeft = false;
            return;
        default:
            return;
    }
}

bool isRtf(const QByteArray& data) {
    qsizetype i = 0;
    while (i < data.size() &&
           (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    // Empty data, or nothing but white space, is not RTF and goes to readPlainText. White space
    // allowed before the brace is dropped by the reader, as no group is open yet.
    return QByteArrayView(data).sliced(i).startsWith("{\\rtf");
}

void readPlainText(const QByteArray& data, QTextDocument& doc) {
    // The converter must leave a byte order mark in the text. If it dropped the mark, the
    // comparison below would fail and a valid UTF-8 note would be read as 1252.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    QString decoded = utf8.decode(data);
    // Valid UTF-8 is exactly what its characters encode to again.
    if (decoded.toUtf8() != data) {
        // Code page 1252 gives exactly one UTF-16 unit per byte, so the text has the size of the
        // data.
        decoded.resize(data.size());
        for (qsizetype i = 0; i < data.size(); ++i)
            decoded[i] = QChar(Cp1252ToUnicode(static_cast<unsigned char>(data[i])));
    }
    if (decoded.startsWith(QChar(0xFEFF))) decoded.remove(0, 1);
    // Pairs first: replacing each CR alone beforehand would turn one line end into two.
    decoded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    decoded.replace(u'\r', u'\n');
    // Line by line, so that the newlines survive the cleaning.
    QString text;
    text.reserve(decoded.size());
    // These are views into decoded, which must not change until the loop is done.
    const auto lines = QStringView(decoded).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) text.append(u'\n');
        appendClean(text, lines[i]);
    }
    doc.setPlainText(text);
}

}  // namespace

RtfReadResult ReadRtf(const QByteArray& rtf, QTextDocument& doc) {
    const bool undo = doc.isUndoRedoEnabled();
    // Loading is not an edit the user can undo. Switching undo off also discards the history of
    // the text shown before, and the previous setting is restored at the end.
    doc.setUndoRedoEnabled(false);
    RtfReadResult result;
    if (!isRtf(rtf)) {
        readPlainText(rtf, doc);
    } else {
        // The reader only inserts, so the old content has to go first; setPlainText replaces it on
        // the other path.
        doc.clear();
        Reader reader(rtf, doc);
        result = reader.run();
    }
    doc.setUndoRedoEnabled(undo);
    return result;
}

}  // namespace qx::ui
