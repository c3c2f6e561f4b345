#include "app/store/templates.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cmath>

#include "app/store/note_store.h"
#include "app/store/record_values.h"
#include "engine/error.h"
#include "ui/services/ansi.h"
#include "ui/services/datetime.h"
#include "ui/widgets/rich_edit.h"

namespace qx::app {

namespace {

const QColor kUnsetColor(0xFF, 0xFF, 0x99);

}  // namespace

QList<TemplateRow> TemplateRows(TQxDbf& defaults) {
    QList<TemplateRow> rows;
    if (!defaults.active()) return rows;
    for (defaults.GoTop(); !defaults.AtEof(); defaults.Skip(1))
        rows.append({defaults.recNo(), ui::FromAnsi(ReadNote(defaults).caption).trimmed()});
    return rows;
}

TemplateValues ReadTemplate(TQxDbf& defaults) {
    const NoteRecord row = ReadNote(defaults);
    TemplateValues v;
    v.name = ui::FromAnsi(row.caption).trimmed();
    v.position = row.left >= 0 && row.left < kTemplatePositionCount ? row.left : 0;
    v.height = row.height;
    v.width = row.width;
    v.color = ColorFromWin(row.color, kUnsetColor);
    v.captionFont.family = ui::FromAnsi(row.captionFontName).trimmed();
    const double size = row.captionFontSize;
    // A size no font has (a damaged row) must not reach the conversion to int.
    v.captionFont.pointSize =
        std::isfinite(size) ? static_cast<int>(std::lround(std::clamp(size, 0.0, 999.0))) : 0;
    v.captionFont.color = ColorFromWin(row.captionFontColor, Qt::black);
    v.text = QByteArray::fromStdString(ReadMemo(defaults));
    return v;
}

bool WriteTemplate(TQxDbf& defaults, const TemplateValues& values) {
    return ChangeNote(defaults, [&](NoteRecord& row) {
               row.caption = ui::ToAnsi(values.name);
               row.stayOnTop = YesNo(false);
               row.color = WinFromColor(values.color);
               row.captionFontName = ui::ToAnsi(values.captionFont.family.trimmed());
               row.captionFontSize = values.captionFont.pointSize;
               row.captionFontColor = WinFromColor(values.captionFont.color);
               row.height = values.height;
               row.width = values.width;
               // A text that cannot be written leaves the row's old text; the rest is written.
               WriteMemo(defaults, values.text.toStdString());
               row.left = values.position;
           }) == NoteWrite::Written;
}

bool ResetTemplate(TQxDbf& defaults, int number) {
    if (!defaults.active()) return false;
    ClearEngineError();
    defaults.Go(number);
    if (EngineErrorCode() != 0 || defaults.recNo() != number) return false;
    return ChangeNote(defaults, [&](NoteRecord& row) {
               row.caption = UnsetTemplateDesc(number);
               row.stayOnTop = YesNo(false);
               row.color = kUnsetTemplateColor;
               row.captionFontName = std::string("MS Sans Serif");
               row.captionFontSize = 8;
               row.captionFontColor = 0;
               row.height = kTemplateDefaultSize;
               row.width = kTemplateDefaultSize;
               row.left = 0;
               ClearMemo(defaults);
           }) == NoteWrite::Written;
}

void FillTemplatePlaceholders(ui::RichEdit& editor, const QDateTime& now,
                              const QString& shortDatePattern) {
    QTextCursor edit(editor.document());
    edit.beginEditBlock();
    editor.replaceFirst(QStringLiteral("<TIME>"), ui::FormatDateTime(ui::LongTimePattern(), now));
    editor.replaceFirst(QStringLiteral("<DATE>"), now.date().toString(shortDatePattern));
    // The long date's order is the language's: "Friday, December 18, 2026" in English,
    // "Freitag, 18. Dezember 2026" in German.
    editor.replaceFirst(
        QStringLiteral("<LONGDATE>"),
        ui::FormatDateTime(QCoreApplication::translate("Templates", "dddd, mmmm d, yyyy"), now));
    const int caret = editor.replaceFirst(QStringLiteral("<C>"), QString());
    edit.endEditBlock();
    editor.setCaretPosition(std::max(caret, 0));

    // What is typed at the caret takes the format of the text there: the character after it, or
    // in an empty paragraph the paragraph's own. Qt would take the character before it, the end
    // of a bold heading that runs up to where <C> was.
    const QTextCursor at = editor.textCursor();
    const QTextBlock block = at.block();
    if (block.length() <= 1) {
        editor.setCurrentCharFormat(block.charFormat());
    } else if (at.position() < block.position() + block.length() - 1) {
        QTextCursor next(editor.document());
        next.setPosition(at.position() + 1);
        editor.setCurrentCharFormat(next.charFormat());
    }
}

}  // namespace qx::app
