// The RTF reader and writer: documents written and read back unchanged, files in the shapes that
// RichEdit, WordPad and LibreOffice write, unrtf reading what we write, and damaged input.
//
// Formats are given and checked in a small notation, keys separated by ';':
//   characters  font=Arial pt=10.5 b i u=single|dash|dot|dashdot|dashdotdot|wave|none s
//               v=super|sub fg=#rrggbb|none bg=#rrggbb|none (a bare key means =1)
//   paragraphs  align=left|right|center|justify li ri fi sb sa (pixels) rtl
//               lh=prop:150|fixed:20|min:18
// A check "needle=>spec" finds the needle in the document and requires every character of it to
// have the character keys of spec, and its paragraph the paragraph keys.
#include "ui/rtf/rtf.h"

#include <QFile>
#include <QFont>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace {

// A stretch of text with one character spec. An empty format sets no properties at all, so the run
// shows whatever the document's default font gives.
struct Run {
    QString format;
    QString text;
};
// One text block: a paragraph spec and its runs in order. An empty run list stands for an empty
// paragraph, which still counts as a line of the document.
struct Paragraph {
    QString format;
    QList<Run> runs;
};
using Document = QList<Paragraph>;

// Tells failedCheck which of its two maps to look a key up in. It has to list the same keys as
// effectiveBlock returns: a paragraph key missing here would be looked up among the character
// keys, come back as an empty string and fail the check.
const QStringList kParagraphKeys = {"align", "li", "ri", "fi", "sb", "sa", "lh", "rtl"};

// Read in both directions: charFormatOf goes from name to style, effectiveChar from style to name
// with key(). The styles must therefore stay distinct, or the name found for a style would be
// ambiguous. A style that is not listed shows as an empty name.
const QMap<QString, int> kUnderlines = {
    {"none", QTextCharFormat::NoUnderline},    {"single", QTextCharFormat::SingleUnderline},
    {"dash", QTextCharFormat::DashUnderline},  {"dot", QTextCharFormat::DotLine},
    {"dashdot", QTextCharFormat::DashDotLine}, {"dashdotdot", QTextCharFormat::DashDotDotLine},
    {"wave", QTextCharFormat::WaveUnderline},
};

// Splits a spec into keys and values, so "pt=10.5;b" gives pt → "10.5" and b → "1". Only the first
// '=' of a part separates, spaces at the ends are trimmed but those inside "Times New Roman" stay,
// and a repeated key keeps its last value.
QMap<QString, QString> parseSpec(const QString& spec) {
    QMap<QString, QString> keys;
    for (const QString& part : spec.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            keys.insert(part.trimmed(), "1");
        else
            keys.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
    }
    return keys;
}

// Sets just the properties that the spec names. The difference matters: "b=0" stores an explicit
// normal weight, while a spec without b leaves the weight unset, to be filled in by the document's
// default font.
QTextCharFormat charFormatOf(const QString& spec) {
    QTextCharFormat f;
    const auto keys = parseSpec(spec);
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const QString& v = it.value();
        if (it.key() == "font") f.setFontFamilies({v});
        if (it.key() == "pt") f.setFontPointSize(v.toDouble());
        if (it.key() == "b") f.setFontWeight(v == "1" ? QFont::Bold : QFont::Normal);
        if (it.key() == "i") f.setFontItalic(v == "1");
        // A bare "u" arrives from parseSpec as "1", which is no name in kUnderlines. It is turned
        // into "single" first, since a failed lookup returns 0, and that is NoUnderline.
        if (it.key() == "u")
            f.setUnderlineStyle(static_cast<QTextCharFormat::UnderlineStyle>(
                kUnderlines.value(v == "1" ? "single" : v)));
        if (it.key() == "s") f.setFontStrikeOut(v == "1");
        if (it.key() == "v")
            f.setVerticalAlignment(v == "super" ? QTextCharFormat::AlignSuperScript
                                                : QTextCharFormat::AlignSubScript);
        if (it.key() == "fg") f.setForeground(QColor(v));
        if (it.key() == "bg") f.setBackground(QColor(v));
    }
    return f;
}

// The block counterpart of charFormatOf. Lengths go into the format as pixels, without conversion,
// so a negative "fi" makes a hanging indent: li=48;fi=-24 starts the first line at 24 and the
// others at 48.
QTextBlockFormat blockFormatOf(const QString& spec) {
    QTextBlockFormat f;
    const auto keys = parseSpec(spec);
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const QString& v = it.value();
        if (it.key() == "align")
            f.setAlignment(v == "right"     ? Qt::AlignRight
                           : v == "center"  ? Qt::AlignHCenter
                           : v == "justify" ? Qt::AlignJustify
                                            : Qt::AlignLeft);
        if (it.key() == "li") f.setLeftMargin(v.toDouble());
        if (it.key() == "ri") f.setRightMargin(v.toDouble());
        if (it.key() == "fi") f.setTextIndent(v.toDouble());
        if (it.key() == "sb") f.setTopMargin(v.toDouble());
        if (it.key() == "sa") f.setBottomMargin(v.toDouble());
        if (it.key() == "rtl") f.setLayoutDirection(Qt::RightToLeft);
        if (it.key() == "lh") {
            // The value needs its colon, because parts[1] is read without a check. "prop:150"
            // means 150 percent, while "fixed:20" and "min:18" are heights in pixels; a type other
            // than prop and fixed counts as min.
            const QStringList parts = v.split(u':');
            const int type = parts[0] == "prop"    ? QTextBlockFormat::ProportionalHeight
                             : parts[0] == "fixed" ? QTextBlockFormat::FixedHeight
                                                   : QTextBlockFormat::MinimumHeight;
            f.setLineHeight(parts[1].toDouble(), type);
        }
    }
    return f;
}

void build(QTextDocument& doc, const Document& paragraphs) {
    QTextCursor c(&doc);
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QTextBlockFormat bf = blockFormatOf(paragraphs[p].format);
        // A new QTextDocument already holds one empty block. The first paragraph formats that
        // block and the later ones add their own; inserting for the first as well would leave an
        // extra empty paragraph at the top.
        if (p == 0)
            c.setBlockFormat(bf);
        else
            c.insertBlock(bf);
        // The format is passed with each run, so nothing carries over from the run before. A
        // U+2028 in the text stays a line break inside the block and does not start a new one.
        for (const Run& run : paragraphs[p].runs) c.insertText(run.text, charFormatOf(run.format));
    }
}

// Shows a missing brush property and an explicit NoBrush both as "none", so automatic text stays
// distinct from text coloured black, which is "#000000". QColor::name() gives lower-case hex
// digits, so the specs must use lower case too.
QString colorName(const QTextFormat& f, int property) {
    if (!f.hasProperty(property)) return "none";
    const QBrush brush = f.brushProperty(property);
    return brush.style() == Qt::NoBrush ? "none" : brush.color().name();
}

// Every character property the notes keep, as the document shows it (the document's default
// font fills in what a format leaves unset).
QMap<QString, QString> effectiveChar(const QTextCharFormat& f, const QFont& base) {
    // A format may hold several families as fallbacks; the first one is compared, and the base
    // font's family stands in when there is none.
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    // fontPointSize() returns 0 when the format has no size, which is why zero selects the base
    // font's size.
    const qreal pt = f.fontPointSize() > 0 ? f.fontPointSize() : base.pointSizeF();
    // hasProperty tells "explicitly not underlined" from "not set". Without it, a run that
    // switches the underline off could not be told from one that takes it from an underlined base
    // font.
    int underline =
        f.hasProperty(QTextFormat::TextUnderlineStyle)
            ? f.underlineStyle()
            : (base.underline() ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
    // Any weight above Medium counts as bold below, so a demi-bold run and a bold run compare as
    // equal.
    const int weight = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : base.weight();
    return {
        {"font", families.isEmpty() ? base.family() : families.first()},
        {"pt", QString::number(pt)},
        {"b", weight > QFont::Medium ? "1" : "0"},
        {"i",
         (f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : base.italic()) ? "1" : "0"},
        {"u", kUnderlines.key(underline)},
        {"s", f.fontStrikeOut() ? "1" : "0"},
        {"v", f.verticalAlignment() == QTextCharFormat::AlignSuperScript ? "super"
              : f.verticalAlignment() == QTextCharFormat::AlignSubScript ? "sub"
                                                                         : "none"},
        {"fg", colorName(f, QTextFormat::ForegroundBrush)},
        {"bg", colorName(f, QTextFormat::BackgroundBrush)},
    };
}

// Gives the paragraph keys in the notation of the specs. Unset margins and indents show as 0, an
// unset alignment as left and an unset line height as "single", so a format that leaves a value
// out compares equal to one that states the default.
QMap<QString, QString> effectiveBlock(const QTextBlockFormat& f) {
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    QString lh = "single";
    if (f.lineHeightType() == QTextBlockFormat::ProportionalHeight)
        lh = "prop:" + QString::number(f.lineHeight());
    if (f.lineHeightType() == QTextBlockFormat::FixedHeight)
        lh = "fixed:" + QString::number(f.lineHeight());
    if (f.lineHeightType() == QTextBlockFormat::MinimumHeight)
        lh = "min:" + QString::number(f.lineHeight());
    // QString::number keeps six significant digits. A length that is no whole number of pixels,
    // such as 200 twips / 15, therefore shows as 13.3333, and checks have to write it in that
    // form.
    return {
        {"align", (a & Qt::AlignJustify)   ? "justify"
                  : (a & Qt::AlignHCenter) ? "center"
                  : (a & Qt::AlignRight)   ? "right"
                                           : "left"},
        {"li", QString::number(f.leftMargin())},
        {"ri", QString::number(f.rightMargin())},
        {"fi", QString::number(f.textIndent())},
        {"sb", QString::number(f.topMargin())},
        {"sa", QString::number(f.bottomMargin())},
        {"lh", lh},
        {"rtl", f.layoutDirection() == Qt::RightToLeft ? "1" : "0"},
    };
}

// QMap iterates in key order, so equal maps give equal strings however they were filled. describe
// relies on this when it compares formats as text.
QString joined(const QMap<QString, QString>& keys) {
    QStringList parts;
    for (auto it = keys.begin(); it != keys.end(); ++it) parts << it.key() + "=" + it.value();
    return parts.join(u';');
}

// The document as lines: each paragraph's format, then its runs (neighbouring fragments with
// the same effective format as one run) with their text.
QStringList describe(const QTextDocument& doc) {
    // Fragment boundaries depend on how a document was put together, so two documents that look
    // the same can be cut differently. Comparing these lines instead of fragments ignores that:
    // bold "a", bold "b" and plain "c" give the two runs [ab] and [c].
    QStringList lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        lines << "paragraph " + joined(effectiveBlock(b.blockFormat()));
        QString format;
        QString text;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QString f = joined(effectiveChar(it.fragment().charFormat(), doc.defaultFont()));
            // The format has changed, so the run collected so far is complete. The text is empty
            // at the first fragment, when there is no run to close yet, and the second condition
            // keeps an empty run out of the result.
            if (f != format && !text.isEmpty()) {
                lines << "  [" + text + "] " + format;
                text.clear();
            }
            format = f;
            text += it.fragment().text();
        }
        // Closes the last run, which no change of format follows. An empty paragraph has no text
        // here and yields its paragraph line alone, so character formats of empty paragraphs are
        // not compared.
        if (!text.isEmpty()) lines << "  [" + text + "] " + format;
    }
    return lines;
}

// The text with paragraphs ending in '\n' and every other character as it is.
QString textOf(const QTextDocument& doc) {
    // toPlainText() would turn non-breaking spaces into spaces and line breaks (U+2028) into '\n'.
    // The raw text keeps both apart, so the expected texts can tell \~ from a space and \line from
    // \par. The last paragraph has no '\n' after it.
    return doc.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

// The cast is needed where char is signed: there a byte such as 0xe9 is negative and would pass
// the comparison with 0x80.
bool isAscii(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Called while the data rows are built, so a missing file ends the whole test program through
// qFatal instead of leaving a row with empty input.
QByteArray sample(const QString& name) {
    QFile file(QFINDTESTDATA("rtf/" + name));
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing sample %s", qPrintable(name));
    return file.readAll();
}

// Every check of `checks` on `doc`; the first that fails, or an empty text.
QString failedCheck(const QTextDocument& doc, const QStringList& checks) {
    for (const QString& check : checks) {
        const qsizetype arrow = check.indexOf("=>");
        // The needle is not trimmed: " and =>fg=none" looks for the word with both its spaces, and
        // the spaces' formats are checked as well.
        const QString needle = check.left(arrow);
        const auto expected = parseSpec(check.mid(arrow + 2));
        // Finds the first occurrence, with the case as given, and inside one paragraph. A short
        // needle such as "2" must therefore first appear in the text at the place that is meant.
        const QTextCursor found = doc.find(needle, 0, QTextDocument::FindCaseSensitively);
        if (found.isNull()) return check + ": text not found";
        const auto block = effectiveBlock(doc.findBlock(found.selectionStart()).blockFormat());
        for (int pos = found.selectionStart(); pos < found.selectionEnd(); ++pos) {
            // QTextCursor takes a non-const document. The cursor is used for reading formats only,
            // so the document is not changed.
            QTextCursor at(const_cast<QTextDocument*>(&doc));
            // charFormat() describes the character before the cursor, so the cursor goes one past
            // the character in question. For "bold" in "Hello bold", characters 6 to 9 are read
            // from positions 7 to 10.
            at.setPosition(pos + 1);
            const auto chars = effectiveChar(at.charFormat(), doc.defaultFont());
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                const auto& actual = kParagraphKeys.contains(it.key()) ? block : chars;
                // A key that neither map knows gives an empty value here and so a failed check,
                // which makes a misspelt key visible instead of letting it pass.
                if (actual.value(it.key()) != it.value())
                    return QString("%1: %2 is %3").arg(check, it.key(), actual.value(it.key()));
            }
        }
    }
    return {};
}

// What reading a note must always give: a document whose plain text survives being written and
// read again, in 7-bit RTF.
void checkRewrite(const QTextDocument& doc) {
    const QByteArray again = qx::ui::WriteRtf(doc);
    QVERIFY(isAscii(again));
    QTextDocument reread;
    QVERIFY(qx::ui::ReadRtf(again, reread));
    // Compares the text and not the formats, because an input may hold formats in forms that the
    // writer expresses differently. Formats that must survive are covered by roundTrip.
    QCOMPARE(reread.toPlainText(), doc.toPlainText());
}

// The text of HTML or of unrtf's text output, with every run of white space as one space.
QString squeezed(QString text) {
    text.replace(QChar::Nbsp, u' ');
    return text.simplified();
}

}  // namespace

// Lets QtTest store a Document in a data column. The macro specialises a template, so it stands
// outside the anonymous namespace and before the first addColumn<Document>.
Q_DECLARE_METATYPE(Document)

class RtfTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest runs the private slots as tests. A slot ending in _data is not a test itself: it
    // fills the table for the slot of the same name, which then runs once for each row and gets
    // its values through QFETCH.
    void roundTrip_data();
    void roundTrip();
    void writtenWords_data();
    void writtenWords();
    void readSamples_data();
    void readSamples();
    void readRtf_data();
    void readRtf();
    void readDamaged_data();
    void readDamaged();
    void readPlainNote_data();
    void readPlainNote();
    void plainText_data();
    void plainText();
    void unrtfReadsWhatWeWrite_data();
    void unrtfReadsWhatWeWrite();
};

// ---------------------------------------------------------------------------------------------
// Written and read back.

void RtfTest::roundTrip_data() {
    QTest::addColumn<Document>("document");

    QTest::newRow("plain words") << Document{{"", {{"", "Buy milk and bread"}}}};
    QTest::newRow("fonts") << Document{{"",
                                        {{"font=Arial", "sans "},
                                         {"font=Times New Roman", "serif "},
                                         {"font=Courier New", "mono "},
                                         {"font=DejaVu Sans", "dejavu"}}}};
    // RTF counts font sizes in half points, so 10.5 and 13.5 can be stored exactly, as 21 and 27.
    QTest::newRow("sizes with half points") << Document{{"",
                                                         {{"pt=8", "eight "},
                                                          {"pt=10.5", "ten and a half "},
                                                          {"pt=12", "twelve "},
                                                          {"pt=13.5", "thirteen and a half "},
                                                          {"pt=72", "seventy-two"}}}};
    // The bits of 0 to 15 stand for bold (1), italic (2), underline (4) and strike-out (8), so
    // each combination occurs once: 5 gives "b=1;i=0;u=single;s=0". All sixteen runs share one
    // paragraph, so styles must also switch off in mid-line; from 7 to 8, three end and one
    // begins.
    Document styles{{"", {}}};
    for (int bits = 0; bits < 16; ++bits) {
        QString format = QString("b=%1;i=%2;u=%3;s=%4")
                             .arg(bits & 1)
                             .arg((bits >> 1) & 1)
                             .arg(bits & 4 ? "single" : "none")
                             .arg((bits >> 3) & 1);
        styles[0].runs << Run{format, QString("style %1 ").arg(bits)};
    }
    QTest::newRow("bold italic underline strike combinations") << styles;
    QTest::newRow("underline kinds") << Document{{"",
                                                  {{"u=dash", "dash "},
                                                   {"u=dot", "dot "},
                                                   {"u=dashdot", "dash-dot "},
                                                   {"u=dashdotdot", "dash-dot-dot "},
                                                   {"u=wave", "wave"}}}};
    QTest::newRow("superscript and subscript")
        << Document{{"", {{"", "E=mc"}, {"v=super", "2"}, {"", " H"}, {"v=sub", "2"}, {"", "O"}}}};
    // The last run has no colour, so after the red it must come back as "none" and not as black.
    // Red occurs twice with blue in between, which makes the text return to an earlier colour.
    QTest::newRow("text colours") << Document{{"",
                                               {{"fg=#ff0000", "red "},
                                                {"fg=#0000ff", "blue "},
                                                {"fg=#ff0000", "red again "},
                                                {"", "automatic"}}}};
    QTest::newRow("background colours") << Document{{"",
                                                     {{"bg=#ffff00", "yellow "},
                                                      {"fg=#ffffff;bg=#000000", "inverse "},
                                                      {"bg=#00ff00;b", "green bold"}}}};
    QTest::newRow("all four alignments") << Document{{"align=left", {{"", "left"}}},
                                                     {"align=right", {{"", "right"}}},
                                                     {"align=center", {{"", "centre"}}},
                                                     {"align=justify", {{"", "justified"}}}};
    // Whole pixels are a whole number of twips (15 to a pixel), so these lengths come back without
    // rounding.
    QTest::newRow("indents and spacing")
        << Document{{"li=48;ri=24", {{"", "indented both sides"}}},
                    {"li=48;fi=-24", {{"", "hanging indent"}}},
                    {"fi=32;sb=8;sa=12", {{"", "first line, space before and after"}}}};
    QTest::newRow("line spacing and direction")
        << Document{{"lh=prop:150", {{"", "one and a half"}}},
                    {"lh=fixed:20", {{"", "exactly 20"}}},
                    {"lh=min:18", {{"", "at least 18"}}},
                    {"rtl;align=right", {{"", "\u05e9\u05dc\u05d5\u05dd"}}}};
    // The empty paragraph at the end is the delicate one. The writer ends every paragraph with
    // \par, and the reader must take the final \par as the end of the last paragraph without
    // opening another; otherwise a document would gain or lose a line each time it is saved.
    QTest::newRow("several paragraphs with empty ones") << Document{
        {"", {{"", "first"}}}, {"", {}}, {"", {}}, {"align=center", {{"b", "fourth"}}}, {"", {}}};
    QTest::newRow("empty document") << Document{{"", {}}};
    QTest::newRow("empty paragraphs only") << Document{{"", {}}, {"", {}}, {"", {}}};
    QTest::newRow("tabs and line breaks")
        << Document{{"", {{"", "name\tvalue\tmore"}, {"b", "\u2028second line\u2028"}}},
                    {"", {{"", "\t\tindented by tabs"}}}};
    QTest::newRow("greek and cyrillic")
        << Document{{"", {{"", "Καλημέρα κόσμε, "}, {"i", "Привет, мир"}}}};
    QTest::newRow("cjk") << Document{
        {"", {{"font=Noto Sans CJK SC", "你好，世界。日本語のテキスト"}}}};
    QTest::newRow("emoji as surrogate pairs")
        << Document{{"", {{"", "smile \U0001F600 and \U0001F44D"}, {"b", "\U0001F389!"}}}};
    // Text that looks like RTF itself. It must come back character for character, and neither turn
    // bold nor become an escape or a new paragraph.
    QTest::newRow("backslash and braces")
        << Document{{"", {{"", "C:\\notes\\{draft} {\\b not bold} \\par \\'e9 \\u955?"}}}};
    QTest::newRow("cp1252 specials")
        << Document{{"", {{"", "€ 5 ‘single’ “double” – en — em … ™ œ Ÿ"}}}};
    QTest::newRow("latin-1 letters") << Document{{"", {{"", "café naïve Øresund ß ¿qué? ©"}}}};
    QTest::newRow("non-breaking space and hyphens")
        << Document{{"", {{"", "10\u00a0km, soft\u00adhyphen, non\u2011breaking"}}}};
    // Text that would merge with the control word before it. At 10 points the word is \fs20, and
    // "5 apples" directly after it would read as \fs205; "-3" after \b would become its parameter.
    // The space that ends a control word is swallowed, so text that begins with spaces needs that
    // one in addition to its own.
    QTest::newRow("text that continues a control word") << Document{{"",
                                                                     {{"pt=10", "5 apples"},
                                                                      {"b", "-3 degrees"},
                                                                      {"", "  two spaces"},
                                                                      {"i", "word"},
                                                                      {"", "\t1"}}}};
    QTest::newRow("everything at once")
        << Document{{"align=center;sa=10",
                     {{"font=Arial;pt=16;b;fg=#1f4e79", "Shopping"},
                      {"font=Arial;pt=16;b;fg=#1f4e79;u=single", " list"}}},
                    {"li=20", {{"font=Georgia;pt=11", "• eggs\t€2"}, {"s", " ham"}}},
                    {"align=justify;li=20;ri=20;fi=-10",
                     {{"font=Georgia;pt=9.5;i;bg=#ffff00", "Don't forget: “Ελλάδα” ☕"}}}};
}

void RtfTest::roundTrip() {
    QFETCH(Document, document);
    QTextDocument original;
    build(original, document);

    const QByteArray rtf = qx::ui::WriteRtf(original);
    QVERIFY2(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"), rtf.constData());
    QVERIFY2(rtf.endsWith('}'), rtf.constData());
    QVERIFY(isAscii(rtf));

    QTextDocument read;
    const qx::ui::RtfReadResult result = qx::ui::ReadRtf(rtf, read);
    QVERIFY2(result, qPrintable(result.error));
    // Compared before the formats, so that a difference in the text shows up as such and not as a
    // long list of differing runs.
    QCOMPARE(read.toPlainText(), original.toPlainText());
    // describe fills unset properties in from the default font, so a property that the reader sets
    // explicitly equals one that the original left to the default.
    QCOMPARE(describe(read), describe(original));
    // What was read is written the same way again.
    QCOMPARE(qx::ui::WriteRtf(read), rtf);
}

// ---------------------------------------------------------------------------------------------
// What other readers need to find in what we write.

void RtfTest::writtenWords_data() {
    QTest::addColumn<Document>("document");
    QTest::addColumn<QByteArrayList>("expected");

    // The first piece stops before the name of font 0, which is not checked; the fonts of the two
    // runs follow as 1 and 2. The colour table begins with an empty entry for the automatic
    // colour, so red is 1 and green 2, and \cf and \highlight share that numbering.
    QTest::newRow("header and tables")
        << Document{{"",
                     {{"font=Arial;fg=#ff0000", "x"}, {"font=Times New Roman;bg=#00ff00", "y"}}}}
        << QByteArrayList{"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 ",
                          "{\\f1\\fnil\\fcharset0 Arial;}{\\f2\\fnil\\fcharset0 Times New Roman;}}",
                          "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green255\\blue0;}",
                          "\\uc1",
                          "\\f1",
                          "\\cf1 x",
                          "\\f2",
                          "\\highlight2 y"};
    QTest::newRow("half-point size")
        << Document{{"", {{"pt=10.5", "small"}}}} << QByteArrayList{"\\fs21 small\\par"};
    // The second run has no format of its own, so each of the four styles has to be switched off
    // by its own word.
    QTest::newRow("styles on and off")
        << Document{{"", {{"b;i;u;s", "on"}, {"", "off"}}}}
        << QByteArrayList{"\\b\\i\\ul\\strike on\\b0\\i0\\ulnone\\strike0 off"};
    // A pixel is 15 twips (1440 twips to the inch, 96 pixels to the inch): 48 → 720, 24 → 360, -16
    // → -240, 4 → 60 and 8 → 120.
    QTest::newRow("alignment and indents")
        << Document{{"align=center;li=48;ri=24;fi=-16;sb=4;sa=8", {{"", "x"}}}}
        << QByteArrayList{"\\pard\\qc\\li720\\ri360\\fi-240\\sb60\\sa120 x\\par"};
    // The second paragraph is empty and still gets its \pard and \par, and nothing but the closing
    // brace follows the last \par.
    QTest::newRow("paragraphs and breaks")
        << Document{{"", {{"", "a\tb\u2028c"}}}, {"", {}}}
        << QByteArrayList{"a\\tab b\\line c\\par\r\n\\pard\\par\r\n}"};
    // Without the C++ escaping the expected bytes are \\\{\}\par: one backslash in front of each
    // of the three characters.
    QTest::newRow("escapes") << Document{{"", {{"", "\\{}"}}}} << QByteArrayList{"\\\\\\{\\}\\par"};
    QTest::newRow("cp1252 as hex")
        << Document{{"", {{"", "é€“”–—"}}}} << QByteArrayList{"\\'e9\\'80\\'93\\'94\\'96\\'97"};
    QTest::newRow("unicode with fallback")
        << Document{{"", {{"", "λЖ你\U0001F600"}}}}
        << QByteArrayList{"\\u955?\\u1046?\\u20320?\\u-10179?\\u-8704?"};
}

void RtfTest::writtenWords() {
    QFETCH(Document, document);
    QFETCH(QByteArrayList, expected);
    QTextDocument doc;
    // Pieces such as "\sa120 x\par" leave no room for a \fs word before the text, so the default
    // size is fixed here instead of being taken from the machine the test runs on.
    QFont base = doc.defaultFont();
    base.setPointSize(12);  // the size RTF takes when it names none
    doc.setDefaultFont(base);
    build(doc, document);
    const QByteArray rtf = qx::ui::WriteRtf(doc);
    // Each piece is looked for on its own. Their order and distance in the file are not checked,
    // so words that must be adjacent have to stand in one piece.
    for (const QByteArray& piece : expected)
        QVERIFY2(rtf.contains(piece), (piece + " not in " + rtf).constData());
}

// ---------------------------------------------------------------------------------------------
// Reading what others write.

void RtfTest::readSamples_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("checks");

    QTest::newRow("RichEdit") << sample("richedit.rtf") << "Hello bold"
                              << QStringList{"Hello=>b=0;font=Arial;pt=10",
                                             "bold=>b;font=Arial;pt=10"};
    QTest::newRow("WordPad with colours, bullets and spacing")
        << sample("wordpad.rtf")
        << "Red text and blue bold\ncentred highlight\nright times\n·\tbullet item\n"
           "justified struck and sub2 done"
        << QStringList{"Red text=>fg=#ff0000;font=Calibri;pt=11;lh=prop:115;sa=13.3333",
                       " and =>fg=none;b=0",
                       "blue bold=>fg=#004dbb;b",
                       "centred highlight=>bg=#ffff00;i;align=center;lh=single",
                       "right times=>font=Times New Roman;pt=14;u=single;align=right",
                       "bullet item=>li=48;fi=-24",
                       "·=>font=Symbol",
                       "struck=>s;align=justify",
                       "2=>v=sub",
                       " done=>v=none;s=0"};
    QTest::newRow("WordPad in other scripts")
        << sample("wordpad-scripts.rtf") << "αβγ Привет 你好 café € λ\U0001F600 你!\nΕλληνικά"
        << QStringList{"αβγ=>font=Calibri", "你好=>font=SimSun", "Ελληνικά=>b"};
    QTest::newRow("code page 1251 for the document")
        << sample("cp1251.rtf") << "Привет, мир!\nСписок покупок"
        << QStringList{"мир=>b", "Список=>i;font=Arial"};
    // The expected text holds the result of the field but not its instruction, and the table as
    // cells that end in tabs. "See the " checks that the link's underline and colour do not begin
    // too early.
    QTest::newRow("LibreOffice with styles, fields and bookmarks")
        << sample("writer.rtf")
        << "Heading\nSee the link here.\nName\tValue\u2028Next line\nAfter the table:\tA\tB\t\n"
           "Last paragraph"
        << QStringList{"Heading=>font=Liberation Sans;pt=16;b",
                       "link=>u=single;fg=#000080;font=Liberation Serif;pt=12",
                       "See the =>u=none;fg=none", "Last paragraph=>align=center;i;pt=12;b=0"};
    QTest::newRow("escapes, skipped destinations and binary data")
        << sample("escapes.rtf")
        << "a\u00a0b\u00adc\u2011d {braces} back\\slash — – ‘q’ “qq” • €\nunicode: Ωmega "
           "after bin. end"
        << QStringList{"Ωmega=>b", "after bin=>b=0"};
}

void RtfTest::readSamples() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QStringList, checks);
    QTextDocument doc;
    const qx::ui::RtfReadResult result = qx::ui::ReadRtf(rtf, doc);
    QVERIFY2(result, qPrintable(result.error));
    QCOMPARE(textOf(doc), text);
    const QString failed = failedCheck(doc, checks);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    checkRewrite(doc);
}

void RtfTest::readRtf_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("checks");

    // A group starts with the formats around it and gives them back at its end: c is bold from the
    // outer group and italic from its own, d is bold alone, and e is plain again.
    QTest::newRow("formats end with their group")
        << QByteArray("{\\rtf1\\ansi a{\\b b{\\i c}d}e}") << "abcde"
        << QStringList{"a=>b=0;i=0", "b=>b;i=0", "c=>b;i", "d=>b;i=0", "e=>b=0"};
    // \plain goes back to the document's defaults and not to the formats before the group: the
    // first font, since no \deff names another, and 12 points instead of the 20 from \fs40.
    QTest::newRow("plain resets character formats")
        << QByteArray(
               "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Georgia;}}\\f1\\fs40\\b\\i\\ul\\cf1 "
               "x\\plain y}")
        << "xy"
        << QStringList{"x=>font=Georgia;pt=20;b;i;u=single", "y=>font=Arial;pt=12;b=0;u=none"};
    QTest::newRow("pard resets paragraph formats only")
        << QByteArray("{\\rtf1\\qc\\li720\\b one\\par\\pard two\\par}") << "one\ntwo"
        << QStringList{"one=>align=center;li=48;b", "two=>align=left;li=0;b"};
    // A paragraph takes the formats in force at its \par. \qr comes after the word "one" and still
    // aligns it, and without a \pard the alignment carries on into the next paragraph.
    QTest::newRow("formats of the paragraph where it ends")
        << QByteArray("{\\rtf1 one\\qr\\par two}") << "one\ntwo"
        << QStringList{"one=>align=right", "two=>align=right"};
    QTest::newRow("a final par ends the last paragraph")
        << QByteArray("{\\rtf1 one\\par two\\par\r\n}") << "one\ntwo" << QStringList{};
    // Three \par make three paragraphs, "one" and two empty ones. The last \par closes the third
    // and does not open a fourth.
    QTest::newRow("empty paragraphs before the final par")
        << QByteArray("{\\rtf1 one\\par\\par\\par}") << "one\n\n"
        << QStringList{};
    // \deff1 applies before any \f has been read. Font 7 is not in the table, so z falls back to
    // that same default font.
    QTest::newRow("default font from deff")
        << QByteArray(
               "{\\rtf1\\deff1{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss Arial;}}x\\f0 "
               "y\\f7 z}")
        << "xyz" << QStringList{"x=>font=Arial", "y=>font=Times", "z=>font=Arial"};
    QTest::newRow("font table without groups")
        << QByteArray("{\\rtf1{\\fonttbl\\f0\\fnil Courier New;\\f1\\fnil Verdana;}\\f1 v\\f0 c}")
        << "vc" << QStringList{"v=>font=Verdana", "c=>font=Courier New"};
    // Entry 0 is empty and stands for the automatic colour, and so does an index past the end,
    // such as 9. \highlight, \cb and \chcbpat all set the same background, with the same numbering
    // as \cf.
    QTest::newRow("colour table with automatic entry")
        << QByteArray(
               "{\\rtf1{\\colortbl;\\red10\\green20\\blue30;\\red255\\green255\\blue255;}"
               "\\cf1 a\\cf0 b\\cf9 c\\highlight2 d\\highlight0 e\\cb1 f\\chcbpat2 g}")
        << "abcdefg"
        << QStringList{"a=>fg=#0a141e", "b=>fg=none",    "c=>fg=none",   "d=>bg=#ffffff",
                       "e=>bg=none",    "f=>bg=#0a141e", "g=>bg=#ffffff"};
    // This table has no empty first entry, so \cf0 is a real colour here. Index 0 must not be
    // taken as automatic without looking at the table.
    QTest::newRow("colour table with a colour first")
        << QByteArray("{\\rtf1{\\colortbl\\red0\\green128\\blue0;\\red1\\green2\\blue3;}\\cf0 a}")
        << "a" << QStringList{"a=>fg=#008000"};
    // Sizes of zero or less fall back to 12 points instead of making text that cannot be seen.
    QTest::newRow("sizes") << QByteArray("{\\rtf1 a\\fs21 b\\fs0 c\\fs-4 d\\fs144 e}") << "abcde"
                           << QStringList{"a=>pt=12", "b=>pt=10.5", "c=>pt=12", "d=>pt=12",
                                          "e=>pt=72"};
    // The reverse of the writer's sum: 1440 / 15 = 96 pixels and so on. The minus sign of \sl-300
    // is not a negative height but means exactly 300 twips, which is 20 pixels; the next row has a
    // positive value, which means at least.
    QTest::newRow("indents in twips")
        << QByteArray("{\\rtf1\\li1440\\ri720\\fi-360\\sb120\\sa240\\sl-300 x}") << "x"
        << QStringList{"x=>li=96;ri=48;fi=-24;sb=8;sa=16;lh=fixed:20"};
    QTest::newRow("line spacing at least")
        << QByteArray("{\\rtf1\\sl270\\slmult0 x}") << "x" << QStringList{"x=>lh=min:18"};
    QTest::newRow("superscript by offset")
        << QByteArray("{\\rtf1 a\\up6 b\\up0 c\\dn4 d\\nosupersub e}") << "abcde"
        << QStringList{"a=>v=none", "b=>v=super", "c=>v=none", "d=>v=sub", "e=>v=none"};
    QTest::newRow("underline kinds")
        << QByteArray("{\\rtf1\\ul a\\uldb b\\ulwave c\\uld d\\ul0 e\\uldash f\\ulnone g}")
        << "abcdefg" << QStringList{"a=>u=single", "b=>u=single", "c=>u=wave", "d=>u=dot",
                                    "e=>u=none",   "f=>u=dash",   "g=>u=none"};
    // One space after a control word belongs to the word. After \v0 the second space is therefore
    // text and becomes the one before "back", while the second space after \v is hidden along with
    // "gone".
    QTest::newRow("hidden text is left out")
        << QByteArray("{\\rtf1 shown{\\v hidden} too\\v  gone\\v0  back}") << "shown too back"
        << QStringList{};
    QTest::newRow("cp1252 escapes and literal bytes")
        << QByteArray("{\\rtf1\\ansi caf\\'e9 \\'80\\'85 na\xefve \x93q\x94}")
        << "café €… naïve “q”" << QStringList{};
    QTest::newRow("unicode with fallback bytes")
        << QByteArray("{\\rtf1\\uc1 \\u955?\\u955\\'3f\\uc2\\u20320\\'c4\\'e3!\\uc0\\u8364 x}")
        << "λλ你!€x" << QStringList{};
    QTest::newRow("negative unicode values and surrogate pairs")
        << QByteArray("{\\rtf1 \\u-3?\\u-10179?\\u-8704?\\u-248?}")
        << QString::fromUtf16(u"\uFFFD\U0001F600\uFF08") << QStringList{};
    QTest::newRow("skip count belongs to the group")
        << QByteArray("{\\rtf1{\\uc3 \\u955 abc}\\u956 de}") << "λμe" << QStringList{};
    // Four characters are due to be skipped, but the opening brace ends the skipping after the a.
    // Running on would swallow b and c, and upset the nesting if the braces counted too.
    QTest::newRow("fallback ends at a group")
        << QByteArray("{\\rtf1\\uc4\\u955 a{b}c}") << "λbc" << QStringList{};
    QTest::newRow("named characters")
        << QByteArray(
               "{\\rtf1\\lquote a\\rquote\\ldblquote b\\rdblquote\\emdash\\endash\\bullet"
               "\\emspace\\enspace\\~\\-\\_}")
        << "‘a’“b”—–•\u2003\u2002\u00a0\u00ad\u2011" << QStringList{};
    QTest::newRow("unknown words and starred destinations")
        << QByteArray(
               "{\\rtf1\\foo12\\barbaz-3 a{\\*\\unknown skipped {nested}}b{\\*\\panose 00}"
               "c{\\*\\generator Me;}d}")
        << "abcd" << QStringList{};
    QTest::newRow("ignorable destinations")
        << QByteArray(
               "{\\rtf1{\\info{\\title T}{\\author A}}{\\stylesheet{\\s0 Normal;}}"
               "{\\header H}{\\footer F}{\\pict\\wmetafile8 0a0b0c}{\\*\\listtable x}"
               "{\\fldinst HYPERLINK}text}")
        << "text" << QStringList{};
    QTest::newRow("field result shown")
        << QByteArray(
               "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org\"}}"
               "{\\fldrslt{\\ul\\cf1 the site}}} now}")
        << "see the site now" << QStringList{"the site=>u=single", " now=>u=none"};
    QTest::newRow("unicode alternative of upr")
        << QByteArray("{\\rtf1 a{\\upr{ansi}{\\*\\ud{\\u955?}}}b}") << "aλb" << QStringList{};
    // The bytes after \bin are counted and not parsed. The first four are }{\} and would break the
    // nesting if they were read as RTF; the second case does the same inside a skipped
    // destination, where the length has to be honoured as well.
    QTest::newRow("binary data skipped")
        << QByteArray("{\\rtf1 a\\bin4 }{\\}b{\\*\\blob\\bin2 }}}c}") << "abc" << QStringList{};
    QTest::newRow("tables as tabs and paragraphs")
        << QByteArray(
               "{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl A\\cell B\\cell\\row\\pard "
               "after}")
        << "A\tB\t\nafter" << QStringList{};
    // A backslash directly before a line end means \par. CR LF after it is one line end, so it
    // must not give two paragraphs.
    QTest::newRow("backslash line ends a paragraph")
        << QByteArray("{\\rtf1 one\\\ntwo\\\r\nthree}") << "one\ntwo\nthree" << QStringList{};
    QTest::newRow("line ends in the text are not text")
        << QByteArray("{\\rtf1 one\r\ntwo\n\tthree\\tab four}") << "onetwo\tthree\tfour"
        << QStringList{};
    // The byte e1 means á, α or б depending on the font's character set or code page. In the
    // Shift-JIS font one character takes two bytes, 82 a0, which arrive as two escapes and must be
    // put together before decoding.
    QTest::newRow("code page of a font character set")
        << QByteArray(
               "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset161 Arial Greek;}"
               "{\\f2\\fcharset128 MS Gothic;}{\\f3\\cpg1251 Arial Cyr;}}"
               "\\'e1\\f1\\'e1\\f2\\'82\\'a0\\f3\\'e1}")
        << "áαあб" << QStringList{"α=>font=Arial Greek", "あ=>font=MS Gothic"};
    QTest::newRow("unknown code page read as 1252")
        << QByteArray("{\\rtf1\\ansi\\ansicpg9999 \\'e9}") << "é" << QStringList{};
    // A font's name is decoded with that font's own character set, 204 being Cyrillic. The groups
    // inside the second entry are not part of its name, even where one stands between the name and
    // its semicolon.
    QTest::newRow("font names with escapes")
        << QByteArray(
               "{\\rtf1{\\fonttbl{\\f0\\fcharset204 \\'c0\\'f0\\'e8\\'e0\\'eb;}"
               "{\\f1{\\*\\panose 020b0604020202020204}Segoe\\'a0UI{\\*\\falt Arial};}}"
               "a\\f1 b}")
        << "ab" << QStringList{"a=>font=Ариал", "b=>font=Segoe\u00a0UI"};
    QTest::newRow("text after the document is not read")
        << QByteArray("{\\rtf1 inside}outside{\\b more}") << "inside" << QStringList{};
}

void RtfTest::readRtf() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QStringList, checks);
    QTextDocument doc;
    // The document starts with other text, to show that reading replaces the contents and does not
    // add to them. With no undo step left afterwards, the user cannot undo back into the earlier
    // text.
    QTextCursor(&doc).insertText("what was there before");
    const qx::ui::RtfReadResult result = qx::ui::ReadRtf(rtf, doc);
    QVERIFY2(result, qPrintable(result.error));
    QVERIFY(!doc.isUndoAvailable());
    QCOMPARE(textOf(doc), text);
    const QString failed = failedCheck(doc, checks);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    checkRewrite(doc);
}

void RtfTest::readDamaged_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");  // empty when the input reads without complaint
    QTest::addColumn<QStringList>("checks");

    // Damaged input reports an error and still keeps what was read up to that point, with its
    // formats.
    QTest::newRow("truncated in the middle of a word")
        << QByteArray("{\\rtf1\\ansi Hello \\b wor") << "Hello wor"
        << "unclosed groups at the end: 1" << QStringList{"wor=>b"};
    QTest::newRow("truncated in a control word")
        << QByteArray("{\\rtf1 Hello\\par wor\\fs") << "Hello\nwor"
        << "unclosed groups at the end: 1" << QStringList{};
    QTest::newRow("truncated in a hex escape") << QByteArray("{\\rtf1 caf\\'e") << "cafe"
                                               << "unclosed groups at the end: 1" << QStringList{};
    QTest::newRow("truncated after a backslash") << QByteArray("{\\rtf1 end\\") << "end"
                                                 << "lone backslash" << QStringList{};
    QTest::newRow("truncated in the font table")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Ari") << ""
        << "unclosed groups at the end: 3" << QStringList{};
    // Five groups are open: the document, three plain braces and the one with \b. The space
    // directly after a brace is text, as no control word is there to take it.
    QTest::newRow("groups never closed") << QByteArray("{\\rtf1{{{ a{\\b b") << " ab"
                                         << "unclosed groups at the end: 5" << QStringList{"b=>b"};
    // The first closing brace ends the document. What follows is ignored without an error, even
    // the opening brace at the very end.
    QTest::newRow("too many closing braces") << QByteArray("{\\rtf1 a}}}}b{") << "a"
                                             << "" << QStringList{};
    QTest::newRow("a bad hex escape") << QByteArray("{\\rtf1 a\\'zz b\\'4g}") << "azz b4g"
                                      << "" << QStringList{};
    // The first number does not fit even 64 bits. Both are limited to the largest size, and must
    // not wrap round to a small or negative one.
    QTest::newRow("huge font size")
        << QByteArray("{\\rtf1\\fs99999999999999999999 big\\fs2147483647 bigger}") << "bigbigger"
        << "" << QStringList{"big=>pt=1638", "bigger=>pt=1638"};
    QTest::newRow("huge indents") << QByteArray("{\\rtf1\\li99999999\\fi-99999999 x}") << "x"
                                  << "" << QStringList{"x=>li=2112;fi=-2112"};
    QTest::newRow("binary data past the end") << QByteArray("{\\rtf1 kept\\bin999 xyz}") << "kept"
                                              << "binary data" << QStringList{};
    QTest::newRow("huge binary length")
        << QByteArray("{\\rtf1 kept\\bin99999999999999999999 xyz}") << "kept"
        << "binary data" << QStringList{};
    // Reading stops with an error once the limit is passed, so the text inside and after the
    // nesting is not in the document, while the text before it is kept.
    QTest::newRow("10,000 nested groups") << QByteArray("{\\rtf1 before") + QByteArray(10000, '{') +
                                                 "deep" + QByteArray(10000, '}') + " after}"
                                          << "before"
                                          << "nested deeper than 512" << QStringList{};
    // The document's own group counts too, hence one less than the limit. The " b" afterwards
    // checks that the bold of the innermost group is gone once all groups are closed.
    QTest::newRow("nesting up to the limit")
        << QByteArray("{\\rtf1 a") + QByteArray(qx::ui::kRtfMaxGroupDepth - 1, '{') + "\\b deep" +
               QByteArray(qx::ui::kRtfMaxGroupDepth - 1, '}') + " b}"
        << "adeep b"
        << "" << QStringList{"deep=>b", " b=>b=0"};
    // Values outside 16 bits become the replacement character. Their fallback '?' is skipped as
    // usual and does not show up in the text.
    QTest::newRow("unicode out of range")
        << QByteArray("{\\rtf1 a\\u70000?b\\u-40000?c\\u99999999999?d}")
        << QString::fromUtf16(u"a\uFFFDb\uFFFDc\uFFFDd") << "" << QStringList{};
    // A half without its partner becomes U+FFFD. The last three units are high, high, low: the
    // first high is alone and the second pairs up, although a fallback '?' stands between the
    // halves.
    QTest::newRow("lone surrogates")
        << QByteArray("{\\rtf1 \\u-10179?x\\u-8704?y\\u-10179?\\u-10179?\\u-8704?}")
        << QString::fromUtf16(u"\uFFFDx\uFFFDy\uFFFD\U0001F600") << "" << QStringList{};
    // NUL, CR, U+2029 and the control byte 01 are dropped. -560, -1 and -4 are U+FDD0, U+FFFF and
    // U+FFFC, which QTextDocument or Unicode reserve for special use; they become U+FFFD, so the
    // reader can see that something was there.
    QTest::newRow("characters a document must not hold")
        << QByteArray("{\\rtf1 a\\u0?b\\u13?c\\u-560?d\\u-1?e\\u-4?f\\u8233?g\x01h}")
        << QString::fromUtf16(u"abc\uFFFDd\uFFFDe\uFFFDfgh") << "" << QStringList{};
    // The length is given because the literal contains NUL bytes; without it the QByteArray would
    // end at the first one.
    QTest::newRow("nul bytes") << QByteArray("{\\rtf1 a\0b\\\0c}", 14) << "abc"
                               << "" << QStringList{};
    QTest::newRow("a very long control word")
        << QByteArray("{\\rtf1 a\\") + QByteArray(100000, 'x') + " b}"
        << "ab"
        << "" << QStringList{};
    QTest::newRow("huge skip count") << QByteArray("{\\rtf1\\uc2147483647\\u955 gone} ") << "λ"
                                     << "" << QStringList{};
    QTest::newRow("only the start") << QByteArray("{\\rtf") << ""
                                    << "unclosed groups at the end: 1" << QStringList{};
}

void RtfTest::readDamaged() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(QStringList, checks);
    QTextDocument doc;
    const qx::ui::RtfReadResult result = qx::ui::ReadRtf(rtf, doc);
    // The error text alone would not do as a check: contains() with an empty string is true for
    // any message. This line makes sure that an empty expected error means success.
    QCOMPARE(result.ok, error.isEmpty());
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    // The offset is set exactly when reading failed, and is negative otherwise.
    QCOMPARE(result.offset >= 0, !result.ok);
    QCOMPARE(textOf(doc), text);
    const QString failed = failedCheck(doc, checks);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    checkRewrite(doc);
}

void RtfTest::readPlainNote_data() {
    QTest::addColumn<QByteArray>("note");
    QTest::addColumn<QString>("text");

    // In plain text the last line end does open an empty paragraph, unlike the final \par of RTF.
    QTest::newRow("ascii lines") << QByteArray("first line\r\nsecond\tline\r\n")
                                 << "first line\nsecond\tline\n";
    QTest::newRow("utf-8") << QByteArray("Grüße – ☕") << "Grüße – ☕";
    QTest::newRow("utf-8 with a byte order mark") << QByteArray("\xef\xbb\xbfnote") << "note";
    // The bytes fc and df are not valid UTF-8 here, so the note is read as cp1252. The literal is
    // split because the e after \xdf is a hex digit and would become part of the escape.
    QTest::newRow("cp1252") << QByteArray(
                                   "Gr\xfc\xdf"
                                   "e \x80 \x93ok\x94")
                            << "Grüße € “ok”";
    QTest::newRow("old Mac line ends") << QByteArray("a\rb\r") << "a\nb\n";
    QTest::newRow("control characters dropped") << QByteArray(
                                                       "a\x01\x02"
                                                       "b\0c",
                                                       6)
                                                << "abc";
    QTest::newRow("looks like rtf but is not") << QByteArray("{rtf1 not rtf}") << "{rtf1 not rtf}";
    QTest::newRow("empty") << QByteArray() << "";
}

void RtfTest::readPlainNote() {
    QFETCH(QByteArray, note);
    QFETCH(QString, text);
    QTextDocument doc;
    QTextCursor(&doc).insertText("what was there before");
    QVERIFY(qx::ui::ReadRtf(note, doc));
    QCOMPARE(textOf(doc), text);
    QVERIFY(!doc.isUndoAvailable());
    checkRewrite(doc);
}

void RtfTest::plainText_data() {
    QTest::addColumn<QByteArray>("note");
    QTest::addColumn<QString>("text");

    // Here \~ gives a plain space and \line a '\n' like \par, unlike in textOf, which keeps them
    // apart. The final \par adds no empty line.
    QTest::newRow("paragraphs, breaks and tabs")
        << QByteArray("{\\rtf1\\b Title\\b0\\par a\\tab b\\line c\\~d\\par}") << "Title\na\tb\nc d";
    QTest::newRow("formats are not text")
        << QByteArray(
               "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}\\cf1\\f0 "
               "x}")
        << "x";
    QTest::newRow("plain note") << QByteArray("just text") << "just text";
    QTest::newRow("written by us") << qx::ui::WriteRtf(QTextDocument("two\nlines")) << "two\nlines";
}

void RtfTest::plainText() {
    QFETCH(QByteArray, note);
    QFETCH(QString, text);
    QCOMPARE(qx::ui::PlainTextOfRtf(note), text);
}

// ---------------------------------------------------------------------------------------------
// unrtf reads what we write.

void RtfTest::unrtfReadsWhatWeWrite_data() {
    // The mode decides how the test decodes the output: as Latin-1 for --text and as UTF-8 for
    // --html. Rows with characters beyond ASCII therefore need --html.
    QTest::addColumn<Document>("document");
    QTest::addColumn<QString>("mode");

    const Document formatted{{"align=center", {{"font=Arial;pt=14;b", "Shopping list"}}},
                             {"", {{"", "eggs, "}, {"i;fg=#ff0000", "ham"}, {"u", " and\tspam"}}},
                             {"", {}},
                             {"li=20", {{"s", "nothing else"}, {"", "\u2028really"}}}};
    QTest::newRow("formatted text") << formatted << "--text";
    QTest::newRow("formatted text as html") << formatted << "--html";
    QTest::newRow("braces and backslashes")
        << Document{{"", {{"", "C:\\notes\\{draft} {x}"}}}} << "--text";
    QTest::newRow("cp1252 specials")
        << Document{{"", {{"", "café € ‘a’ “b” – — naïve"}}}} << "--html";
    QTest::newRow("greek, cyrillic and cjk")
        << Document{{"", {{"", "Καλημέρα "}, {"b", "Привет "}, {"", "你好"}}}} << "--html";
    QTest::newRow("emoji") << Document{{"", {{"", "smile \U0001F600 done"}}}} << "--html";
}

void RtfTest::unrtfReadsWhatWeWrite() {
    QFETCH(Document, document);
    QFETCH(QString, mode);
    const QString unrtf = "/usr/bin/unrtf";
    if (!QFile::exists(unrtf)) QSKIP("unrtf is not installed");

    QTextDocument doc;
    build(doc, document);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("note.rtf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(qx::ui::WriteRtf(doc));
    // Closing writes out what is still buffered, so the other program finds the complete file. The
    // directory and the file are removed when dir goes out of scope.
    file.close();

    QProcess process;
    process.start(unrtf, {"--nopict", mode, file.fileName()});
    // -1 waits without a time limit. The call also returns false when the program could not be
    // started, so this line covers both cases.
    QVERIFY(process.waitForFinished(-1));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray output = process.readAllStandardOutput();

    QString text;
    if (mode == "--html") {
        // Parsing the HTML with Qt resolves tags and entities, so the test depends on the text it
        // shows and not on how it is marked up.
        QTextDocument html;
        html.setHtml(QString::fromUtf8(output));
        text = html.toPlainText();
    } else {
        // The text follows unrtf's own lines ("### ..." and a line of dashes).
        const qsizetype start = output.indexOf("-----------------\n");
        QVERIFY(start >= 0);
        // 18 is the length of the string searched for, 17 dashes and the line end. As that line
        // end is part of the match, a longer line of dashes is passed over completely too.
        text = QString::fromLatin1(output.mid(start + 18));
    }
    // Both sides are squeezed, since tabs, line breaks and empty paragraphs may come out as
    // different white space. The words and their order have to match.
    QCOMPARE(squeezed(text), squeezed(doc.toPlainText()));
}

// Creates the application object that documents and fonts need before the tests and their data
// functions run. The .moc file is included because RtfTest, with its Q_OBJECT, is declared in a
// .cpp file.
QTEST_MAIN(RtfTest)
#include "rtf_test.moc"
