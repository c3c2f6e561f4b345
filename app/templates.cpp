#include "app/templates.h"

#include <QTextCursor>
#include <algorithm>
#include <cmath>

#include "app/note_funcs.h"
#include "app/note_store.h"
#include "engine/error.h"
#include "ui/services/ansi.h"
#include "ui/services/datetime.h"
#include "ui/widgets/rich_edit.h"

namespace qx::app {

namespace {

const QColor kUnsetColor(0xFF, 0xFF, 0x99);

// The record lock of the current row for one write; released however the write ends.
class RowLock {
  public:
    explicit RowLock(TQxDbf& table) : table_(table), held_(table.RLock()) {}
    ~RowLock() { table_.UnLock(); }
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;
    bool held() const { return held_; }

  private:
    TQxDbf& table_;
    bool held_;
};

// Ends a write begun under the lock: the record goes to disk.
bool replace(TQxDbf& table) {
    ClearEngineError();
    table.ReplaceRec();
    return EngineErrorCode() == 0;
}

}  // namespace

QList<TemplateRow> TemplateRows(TQxDbf& defaults) {
    QList<TemplateRow> rows;
    if (!defaults.active()) return rows;
    for (defaults.GoTop(); !defaults.AtEof(); defaults.Skip(1))
        rows.append({defaults.recNo(), ui::FromAnsi(defaults.GetCField("DESC")).trimmed()});
    return rows;
}

TemplateValues ReadTemplate(TQxDbf& defaults) {
    TemplateValues v;
    v.name = ui::FromAnsi(defaults.GetCField("DESC")).trimmed();
    const int position = static_cast<int>(defaults.GetLongField("LEFT"));
    v.position = position >= 0 && position < kTemplatePositionCount ? position : 0;
    v.height = static_cast<int>(defaults.GetLongField("HEIGHT"));
    v.width = static_cast<int>(defaults.GetLongField("WIDTH"));
    v.color = ColorFromWin(defaults.GetLongField("COLOR"), kUnsetColor);
    v.captionFont.family = ui::FromAnsi(defaults.GetCField("CAPFONTNAM")).trimmed();
    const double size = defaults.GetRealField("CAPFONTSIZ");
    // A size no font has (a damaged row) must not reach the conversion to int.
    v.captionFont.pointSize =
        std::isfinite(size) ? static_cast<int>(std::lround(std::clamp(size, 0.0, 999.0))) : 0;
    v.captionFont.color = ColorFromWin(defaults.GetLongField("CAPFONTCOL"), Qt::black);
    v.text = QByteArray::fromStdString(ReadMemo(defaults));
    return v;
}

bool WriteTemplate(TQxDbf& defaults, const TemplateValues& values) {
    RowLock lock(defaults);
    if (!lock.held()) return false;
    defaults.SetCField("DESC", ui::ToAnsi(values.name));
    defaults.SetCField("STAYONTOP", YesNo(false));
    defaults.SetLongField("COLOR", WinFromColor(values.color));
    defaults.SetCField("CAPFONTNAM", ui::ToAnsi(values.captionFont.family.trimmed()));
    defaults.SetRealField("CAPFONTSIZ", values.captionFont.pointSize);
    defaults.SetLongField("CAPFONTCOL", WinFromColor(values.captionFont.color));
    defaults.SetLongField("HEIGHT", values.height);
    defaults.SetLongField("WIDTH", values.width);
    WriteMemo(defaults, values.text.toStdString());
    defaults.SetLongField("LEFT", values.position);
    return replace(defaults);
}

bool ResetTemplate(TQxDbf& defaults, int number) {
    if (!defaults.active()) return false;
    ClearEngineError();
    defaults.Go(number);
    if (EngineErrorCode() != 0 || defaults.recNo() != number) return false;
    RowLock lock(defaults);
    if (!lock.held()) return false;
    defaults.SetCField("DESC", UnsetTemplateDesc(number));
    defaults.SetCField("STAYONTOP", YesNo(false));
    defaults.SetLongField("COLOR", kUnsetTemplateColor);
    defaults.SetCField("CAPFONTNAM", "MS Sans Serif");
    defaults.SetRealField("CAPFONTSIZ", 8);
    defaults.SetLongField("CAPFONTCOL", 0);
    defaults.SetLongField("HEIGHT", kTemplateDefaultSize);
    defaults.SetLongField("WIDTH", kTemplateDefaultSize);
    defaults.SetLongField("LEFT", 0);
    defaults.SetMField("MEMO", {});
    return replace(defaults);
}

void FillTemplatePlaceholders(ui::RichEdit& editor, const QDateTime& now,
                              const QString& shortDatePattern) {
    QTextCursor edit(editor.document());
    edit.beginEditBlock();
    editor.replaceFirst(QStringLiteral("<TIME>"), ui::FormatDateTime(ui::LongTimePattern(), now));
    editor.replaceFirst(QStringLiteral("<DATE>"), now.date().toString(shortDatePattern));
    editor.replaceFirst(QStringLiteral("<LONGDATE>"),
                        ui::FormatDateTime(QStringLiteral("dddd, mmmm d, yyyy"), now));
    const int caret = editor.replaceFirst(QStringLiteral("<C>"), QString());
    edit.endEditBlock();
    editor.setCaretPosition(std::max(caret, 0));
}

}  // namespace qx::app
