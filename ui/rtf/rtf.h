// Rich text of the notes: RTF in the memo field, a QTextDocument on the screen.
//
// The reader takes what Windows RichEdit, WordPad, LibreOffice and this program write; the writer
// writes what they read. What a note carries across: paragraphs with alignment (left, right,
// centred, justified), left, right and first-line indents, space before and after, proportional,
// minimum or exact line spacing and right-to-left direction; runs with font family, size in half
// points, bold, italic, underline (single, dotted, dashed, dash-dot, dash-dot-dot, wave), strike,
// superscript and subscript, text colour and background colour; tabs, line breaks within a
// paragraph, non-breaking spaces and hyphens, soft hyphens, and every Unicode character.
//
// What is read as text only: tables (a cell ends with a tab, a row with a paragraph), list and
// bullet labels (the label text written before each item), fields (the shown result). What is
// left out: pictures and objects, style sheets, headers and footers, footnotes, annotations,
// document information, hidden text, tab stop positions, page layout.
//
// Notes saved before the program kept rich text hold plain text; the reader loads anything that
// does not start with "{\rtf" as such (UTF-8 when it is valid UTF-8, else Windows-1252).
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace qx::ui {

// How reading went. The document always holds what was read up to the point where reading
// stopped, so a damaged note still shows its text.
struct RtfReadResult {
    bool ok = true;
    QString error;          // why reading stopped or what was missing; empty when ok
    qsizetype offset = -1;  // the byte where that was found; -1 when ok

    explicit operator bool() const { return ok; }
};

// Replaces the content of `doc` with the note in `rtf` (RTF, or plain text for an old note).
// Never fails on any input in a way that loses what could be read: damaged RTF loads up to the
// damage and the result says what was wrong. Groups deeper than kRtfMaxGroupDepth end reading.
RtfReadResult ReadRtf(const QByteArray& rtf, QTextDocument& doc);

// The document as RTF: 7-bit ASCII, cp1252 characters as \'hh escapes, everything else as \uN.
// ReadRtf of the result gives back the same text, runs and paragraph formats.
QByteArray WriteRtf(const QTextDocument& doc);

// The text of a note without its formatting: paragraphs and line breaks end in '\n', tabs stay
// tabs, non-breaking spaces become spaces.
QString PlainTextOfRtf(const QByteArray& rtf);

// The deepest nesting of groups a note may have.
inline constexpr int kRtfMaxGroupDepth = 512;

// Windows code page 1252 both ways. The five bytes the code page leaves undefined map to the
// control characters of the same number, as Windows maps them.
char16_t Cp1252ToUnicode(unsigned char byte);
// The byte of `c` in code page 1252; 0 when it has none (and for U+0000).
unsigned char UnicodeToCp1252(char16_t c);

}  // namespace qx::ui
