// The "Edit Note Text" dialog. Its toolbar carries the editor's own actions, so a button and the
// editor's menu and keys are one and the same command with one checked state.
#include "ui/widgets/edit_text_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFontComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/widgets/rich_edit.h"

namespace qx::ui {

namespace {

constexpr int kStandardSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr double kMaxPoints = 1638;
constexpr int kFamilyChars = 18;

}  // namespace

EditTextDialog::EditTextDialog(QWidget* parent)
    : QDialog(parent),
      editor_(new RichEdit(this)),
      family_(new QFontComboBox(this)),
      size_(new QComboBox(this)) {
    setObjectName(QStringLiteral("editTextDialog"));
    setWindowTitle(tr("Edit Note Text"));
    editor_->setObjectName(QStringLiteral("editor"));
    // The dialog is where the note's text is edited at large; it does not open itself again.
    editor_->action(EditAction::EditNoteText)->setVisible(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    bar_ = createToolBar();
    layout->addWidget(bar_);
    layout->addWidget(editor_, 1);
    layout->addWidget(buttons);
    resize(600, 440);

    connect(editor_, &QTextEdit::currentCharFormatChanged, this, &EditTextDialog::showCharFormat);
    editor_->setFocus();
}

QToolBar* EditTextDialog::createToolBar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("formatBar"));
    family_->setObjectName(QStringLiteral("fontFamily"));
    // As wide as a usual family name, not as the longest one installed.
    family_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    family_->setMinimumContentsLength(kFamilyChars);
    size_->setObjectName(QStringLiteral("fontSize"));
    size_->setEditable(true);
    size_->setInsertPolicy(QComboBox::NoInsert);
    size_->setValidator(new QDoubleValidator(1, kMaxPoints, 1, size_));
    for (const int points : kStandardSizes) size_->addItem(QString::number(points));

    bar->addWidget(family_);
    bar->addWidget(size_);
    bar->addSeparator();
    for (const EditAction a : {EditAction::Bold, EditAction::Italic, EditAction::Underline,
                               EditAction::Strikeout, EditAction::TextColor})
        bar->addAction(editor_->action(a));
    bar->addSeparator();
    for (const EditAction a :
         {EditAction::AlignLeft, EditAction::AlignCenter, EditAction::AlignRight,
          EditAction::AlignJustify, EditAction::Bullets})
        bar->addAction(editor_->action(a));

    connect(family_, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        editor_->applyFontFamily(font.family());
        editor_->setFocus();
    });
    // A size from the list, or one typed and ended with Enter (the box keeps its list as it is,
    // and then reports only the line edit's Enter).
    const auto applySize = [this](const QString& text) {
        bool ok = false;
        const double points = QLocale().toDouble(text, &ok);
        if (ok) editor_->applyFontSize(points);
        editor_->setFocus();
    };
    connect(size_, &QComboBox::textActivated, this, applySize);
    connect(size_->lineEdit(), &QLineEdit::returnPressed, this,
            [this, applySize] { applySize(size_->currentText()); });
    return bar;
}

// The family and size boxes show the format at the caret; showing it must not apply it.
void EditTextDialog::showCharFormat(const QTextCharFormat& format) {
    const QFont font = format.font().resolve(editor_->document()->defaultFont());
    {
        const QSignalBlocker blocked(family_);
        family_->setCurrentFont(font);
    }
    const QSignalBlocker blocked(size_);
    size_->setEditText(QLocale().toString(font.pointSizeF()));
}

void EditTextDialog::showEvent(QShowEvent* e) {
    showCharFormat(editor_->currentCharFormat());
    if (!e->spontaneous()) fitToolBar();
    QDialog::showEvent(e);
}

// The dialog opens wide enough for the whole toolbar in the font of the day (a large desktop font
// widens the boxes and the buttons), so that no button hides behind the toolbar's extension
// arrow; never wider than the screen.
void EditTextDialog::fitToolBar() {
    const QMargins margins = layout()->contentsMargins();
    int needed = bar_->sizeHint().width() + margins.left() + margins.right();
    if (const QScreen* s = screen()) needed = std::min(needed, s->availableGeometry().width());
    if (width() < needed) resize(needed, height());
}

void EditTextDialog::setEditorBackground(const QColor& color) {
    editor_->setBackgroundColor(color);
}

QColor EditTextDialog::editorBackground() const {
    return editor_->backgroundColor();
}

}  // namespace qx::ui
