// Line edits whose text ends up in a table field: a note's caption, a template's name, a caption
// font's name. Such a field holds a fixed number of characters, and only those the tables' code
// page can store (TableCanStore); anything else would show while the note lives and come back
// cut or with '?' after a restart. So the edit takes no more than the field holds, and a character
// the table cannot store is taken out as it is typed or pasted, with a hint that names it.
#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

namespace qx::ui {

// Takes out of the text every character the tables cannot store and accepts the rest; a pasted
// text keeps what can be stored. The caret stays after what was typed.
class TableTextValidator : public QValidator {
    Q_OBJECT

  public:
    explicit TableTextValidator(QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

  signals:
    // The characters just taken out, each named once, in the order met.
    void refused(const QString& characters) const;
};

// "“€” cannot be stored in a note caption": the hint for `characters` refused from `field`.
QString RefusedHint(const QString& characters, const QString& field);

// Limits `edit` to a table field `width` characters wide and installs the validator; a refused
// character is named at once in a tooltip at the edit ("“€” cannot be stored in a note caption";
// several: "“α”, “─” cannot be ..."). `field` names the field in the hint ("a note caption").
void LimitToTableField(QLineEdit& edit, int width, const QString& field);

}  // namespace qx::ui
