// The RTF writer. The body is written first, gathering the fonts and colours it uses; the header
// with the font and colour tables goes before it at the end.
//
// Every paragraph starts with \pard and its own paragraph format and ends with \par (the last one
// too, as RichEdit writes it; the reader takes a \par at the very end as the end of the last
// paragraph). Character formats are written as changes from the previous run, never in groups:
// \pard leaves them as they are, so they carry over from one paragraph to the next.
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ui/rtf/rtf.h"

namespace qx::ui {

namespace {

constexpr double kTwipsPerPixel = 15.0;
constexpr int kMaxTwips = 31680;
constexpr int kMaxHalfPoints = 3276;

struct RunFormat {
    int font = 0;
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    int underline = QTextCharFormat::NoUnderline;
    int vertical = 0;    // 1 superscript, -1 subscript
    int foreground = 0;  // colour-table index; 0 automatic
    int background = 0;

    bool operator==(const RunFormat&) const = default;
};

struct FontKey {
    QString name;
    int hint = -1;  // the QFont::StyleHint the reader gives the family
};

// The font family word of a style hint, and the hint the reader makes of it.
const char* familyWord(int hint) {
    switch (hint) {
        case QFont::Serif:
            return "froman";
        case QFont::SansSerif:
            return "fswiss";
        case QFont::Monospace:
            return "fmodern";
        case QFont::Cursive:
            return "fscript";
        case QFont::Decorative:
            return "fdecor";
        default:
            return "fnil";
    }
}

int readableHint(int hint) {
    switch (hint) {
        case QFont::Serif:
            return QFont::Serif;
        case QFont::SansSerif:
            return QFont::SansSerif;
        case QFont::TypeWriter:
        case QFont::Monospace:
            return QFont::Monospace;
        case QFont::Cursive:
            return QFont::Cursive;
        case QFont::Decorative:
        case QFont::Fantasy:
            return QFont::Decorative;
        default:
            return -1;
    }
}

int twipsOf(qreal pixels) {
    return std::clamp(static_cast<int>(std::lround(pixels * kTwipsPerPixel)), -kMaxTwips,
                      kMaxTwips);
}

class Writer {
  public:
    explicit Writer(const QTextDocument& doc) : doc_(doc), defaultFont_(doc.defaultFont()) {
        fonts_.push_back(FontKey{defaultFont_.family().trimmed(), -1});
        fontIndex_.emplace(std::pair{fonts_.back().name, -1}, 0);
    }

    QByteArray write();

  private:
    RunFormat runFormat(const QTextCharFormat& f);
    int fontIndex(const QTextCharFormat& f);
    int colorIndex(const QBrush& brush);
    void paragraph(const QTextBlock& block);
    void paragraphFormat(const QTextBlockFormat& f);
    void change(const RunFormat& to);
    void text(QStringView s, QByteArray& out, bool name = false);

    // Output pieces: a control word (which may need a space before text that follows) and
    // literal text.
    void word(QByteArray& out, const char* w) {
        out += '\\';
        out += w;
        delimit_ = true;
    }
    void word(QByteArray& out, const char* w, int param) {
        word(out, w);
        out += QByteArray::number(param);
    }
    void literal(QByteArray& out, char c) {
        // A letter, digit, hyphen or space right after a control word would be read as part of
        // it (or, a space, as its end).
        const bool extends = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == ' ';
        if (delimit_ && extends) out += ' ';
        out += c;
        delimit_ = false;
    }
    void symbol(QByteArray& out, const char* s, qsizetype length) {
        out.append(s, length);
        delimit_ = false;
    }

    const QTextDocument& doc_;
    const QFont defaultFont_;
    std::vector<FontKey> fonts_;  // in the order of the font table
    std::map<std::pair<QString, int>, int> fontIndex_;
    std::vector<QRgb> colors_;  // \cf1 onwards
    std::map<QRgb, int> colorIndex_;
    QByteArray body_;
    RunFormat current_;
    bool delimit_ = false;
};

int Writer::fontIndex(const QTextCharFormat& f) {
    FontKey key{defaultFont_.family(), -1};
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty() && !families.first().trimmed().isEmpty()) {
        key.name = families.first();
        if (f.hasProperty(QTextFormat::FontStyleHint)) key.hint = readableHint(f.fontStyleHint());
    }
    key.name = key.name.trimmed();
    const auto [it, added] =
        fontIndex_.try_emplace({key.name, key.hint}, static_cast<int>(fonts_.size()));
    if (added) fonts_.push_back(key);
    return it->second;
}

int Writer::colorIndex(const QBrush& brush) {
    if (brush.style() == Qt::NoBrush) return 0;
    const QColor c = brush.color();
    const QRgb rgb = qRgb(c.red(), c.green(), c.blue());
    const auto [it, added] = colorIndex_.try_emplace(rgb, static_cast<int>(colors_.size()) + 1);
    if (added) colors_.push_back(rgb);
    return it->second;
}

RunFormat Writer::runFormat(const QTextCharFormat& f) {
    RunFormat r;
    r.font = fontIndex(f);
    qreal points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0;
    if (points <= 0) points = defaultFont_.pointSizeF();
    if (points <= 0) points = 12;
    r.halfPoints = std::clamp(static_cast<int>(std::lround(points * 2)), 1, kMaxHalfPoints);
    const int weight =
        f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : defaultFont_.weight();
    r.bold = weight > QFont::Medium;
    r.italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : defaultFont_.italic();
    r.strike =
        f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut() : defaultFont_.strikeOut();
    if (f.hasProperty(QTextFormat::TextUnderlineStyle))
        r.underline = f.underlineStyle();
    else if (f.hasProperty(QTextFormat::FontUnderline) ? f.boolProperty(QTextFormat::FontUnderline)
                                                       : defaultFont_.underline())
        r.underline = QTextCharFormat::SingleUnderline;
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) r.vertical = 1;
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) r.vertical = -1;
    if (f.hasProperty(QTextFormat::ForegroundBrush)) r.foreground = colorIndex(f.foreground());
    if (f.hasProperty(QTextFormat::BackgroundBrush)) r.background = colorIndex(f.background());
    return r;
}

void Writer::change(const RunFormat& to) {
    QByteArray& out = body_;
    if (to.font != current_.font) word(out, "f", to.font);
    if (to.halfPoints != current_.halfPoints) word(out, "fs", to.halfPoints);
    if (to.bold != current_.bold) word(out, to.bold ? "b" : "b0");
    if (to.italic != current_.italic) word(out, to.italic ? "i" : "i0");
    if (to.underline != current_.underline) {
        switch (to.underline) {
            case QTextCharFormat::NoUnderline:
                word(out, "ulnone");
                break;
            case QTextCharFormat::DashUnderline:
                word(out, "uldash");
                break;
            case QTextCharFormat::DotLine:
                word(out, "uld");
                break;
            case QTextCharFormat::DashDotLine:
                word(out, "uldashd");
                break;
            case QTextCharFormat::DashDotDotLine:
                word(out, "uldashdd");
                break;
            case QTextCharFormat::WaveUnderline:
            case QTextCharFormat::SpellCheckUnderline:
                word(out, "ulwave");
                break;
            default:
                word(out, "ul");
                break;
        }
    }
    if (to.strike != current_.strike) word(out, to.strike ? "strike" : "strike0");
    if (to.vertical != current_.vertical)
        word(out, to.vertical > 0 ? "super" : to.vertical < 0 ? "sub" : "nosupersub");
    if (to.foreground != current_.foreground) word(out, "cf", to.foreground);
    if (to.background != current_.background) word(out, "highlight", to.background);
    current_ = to;
}

void Writer::paragraphFormat(const QTextBlockFormat& f) {
    QByteArray& out = body_;
    word(out, "pard");
    if (f.layoutDirection() == Qt::RightToLeft) word(out, "rtlpar");
    const Qt::Alignment align = f.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignJustify)
        word(out, "qj");
    else if (align & Qt::AlignHCenter)
        word(out, "qc");
    else if (align & Qt::AlignRight)
        word(out, "qr");
    const auto indent = [&](const char* w, qreal pixels) {
        if (const int twips = twipsOf(pixels); twips != 0) word(out, w, twips);
    };
    indent("li", f.leftMargin() + f.indent() * doc_.indentWidth());
    indent("ri", f.rightMargin());
    indent("fi", f.textIndent());
    indent("sb", f.topMargin());
    indent("sa", f.bottomMargin());
    const qreal height = f.lineHeight();
    switch (f.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight:
            if (const int twips = std::min<int>(std::lround(height * 2.4), kMaxTwips); twips > 0) {
                word(out, "sl", twips);
                word(out, "slmult", 1);
            }
            break;
        case QTextBlockFormat::FixedHeight:
            if (const int twips = twipsOf(height); twips > 0) {
                word(out, "sl", -twips);
                word(out, "slmult", 0);
            }
            break;
        case QTextBlockFormat::MinimumHeight:
            if (const int twips = twipsOf(height); twips > 0) {
                word(out, "sl", twips);
                word(out, "slmult", 0);
            }
            break;
        default:
            break;
    }
}

void Writer::paragraph(const QTextBlock& block) {
    paragraphFormat(block.blockFormat());
    bool any = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat f = fragment.charFormat();
        if (f.isImageFormat()) continue;  // pictures are not kept
        change(runFormat(f));
        text(fragment.text(), body_);
        any = true;
    }
    if (!any) change(runFormat(block.charFormat()));
    word(body_, "par");
    body_ += "\r\n";
    delimit_ = false;
}

void Writer::text(QStringView s, QByteArray& out, bool name) {
    for (const QChar qc : s) {
        const char16_t c = qc.unicode();
        if (name && (c < 0x20 || c == u';')) continue;  // a ';' would end the font's name
        if (c == u'\\' || c == u'{' || c == u'}') {
            const char escaped[2] = {'\\', static_cast<char>(c)};
            symbol(out, escaped, 2);
        } else if (c == u'\t') {
            word(out, "tab");
        } else if (c == QChar::LineSeparator) {
            word(out, "line");
        } else if (c == QChar::Nbsp) {
            symbol(out, "\\~", 2);
        } else if (c == QChar::SoftHyphen) {
            symbol(out, "\\-", 2);
        } else if (c == 0x2011) {
            symbol(out, "\\_", 2);
        } else if (c >= 0x20 && c < 0x7F) {
            literal(out, static_cast<char>(c));
        } else if (const unsigned char b = c >= 0x80 ? UnicodeToCp1252(c) : 0; b != 0) {
            static const char hex[] = "0123456789abcdef";
            const char escaped[4] = {'\\', '\'', hex[b >> 4], hex[b & 15]};
            symbol(out, escaped, 4);
        } else {
            // \uN takes a signed 16-bit number; the '?' stands in for readers without Unicode.
            out += "\\u";
            out += QByteArray::number(static_cast<std::int16_t>(c));
            symbol(out, "?", 1);
        }
    }
}

QByteArray Writer::write() {
    for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next()) paragraph(block);

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        out += "{\\f" + QByteArray::number(static_cast<int>(i)) + '\\' +
               familyWord(fonts_[i].hint) + "\\fcharset0 ";
        delimit_ = false;
        text(fonts_[i].name, out, true);
        out += ";}";
    }
    out += "}\r\n";
    if (!colors_.empty()) {
        out += "{\\colortbl ;";
        for (const QRgb rgb : colors_)
            out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" +
                   QByteArray::number(qGreen(rgb)) + "\\blue" + QByteArray::number(qBlue(rgb)) +
                   ';';
        out += "}\r\n";
    }
    out += "{\\*\\generator Tackvelle;}\\viewkind4\\uc1\r\n";
    out += body_;
    out += '}';
    return out;
}

}  // namespace

QByteArray WriteRtf(const QTextDocument& doc) {
    return Writer(doc).write();
}

}  // namespace qx::ui
