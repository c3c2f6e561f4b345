/*
 * Strips from a line edit's text what a table cannot store. QLineEdit calls validate on a change,
 * which rewrites text and caret in place and emits refused; the slot connected in
 * LimitToTableField shows RefusedHint's wording as a tooltip. Filter and hint both step by
 * characterLength, so a surrogate pair is judged and quoted as one character.
 */
#include "ui/widgets/table_text.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QStringList>
#include <QToolTip>
#include <algorithm>

#include "ui/services/ansi.h"

namespace qx::ui {

namespace {

// The UTF-16 units of the character at `i`: a surrogate pair is one character, kept or taken out
// whole.
qsizetype characterLength(const QString& text, qsizetype i) {
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
               ? 2
               : 1;
}

}  // namespace

TableTextValidator::TableTextValidator(QObject* parent) : QValidator(parent) {}

QValidator::State TableTextValidator::validate(QString& input, int& pos) const {
    QString kept;
    QString taken;
    kept.reserve(input.size());
    int caret = pos;
    for (qsizetype i = 0; i < input.size();) {
        const qsizetype n = characterLength(input, i);
        const QString character = input.mid(i, n);
        if (TableCanStore(character)) {
            kept += character;
        } else {
            if (!taken.contains(character)) taken += character;
            // The min matters when the caret sits inside a refused pair: pair at 0, pos 1 moves
            // the caret back 1 to 0, not to -1.
            if (i < pos) caret -= static_cast<int>(std::min<qsizetype>(n, pos - i));
        }
        i += n;
    }
    if (!taken.isEmpty()) {
        input = kept;
        pos = caret;
        emit refused(taken);
    }
    // The text is already repaired here; Invalid would make the line edit drop the whole change,
    // storable characters included.
    return Acceptable;
}

QString RefusedHint(const QString& characters, const QString& field) {
    QStringList quoted;
    for (qsizetype i = 0; i < characters.size(); i += characterLength(characters, i))
        quoted << QStringLiteral("\u201C%1\u201D")
                      .arg(characters.mid(i, characterLength(characters, i)));
    return QCoreApplication::translate("TableText", "%1 cannot be stored in %2")
        .arg(quoted.join(QStringLiteral(", ")), field);
}

void LimitToTableField(QLineEdit& edit, int width, const QString& field) {
    edit.setMaxLength(width);
    // setValidator takes no ownership, so the edit is made the parent.
    auto* validator = new TableTextValidator(&edit);
    QObject::connect(validator, &TableTextValidator::refused, &edit,
                     [&edit, field](const QString& characters) {
                         QToolTip::showText(edit.mapToGlobal(QPoint(0, edit.height())),
                                            RefusedHint(characters, field), &edit);
                     });
    edit.setValidator(validator);
}

}  // namespace qx::ui
