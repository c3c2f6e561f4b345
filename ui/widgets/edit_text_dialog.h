// "Edit Note Text": the note's text in a larger editor of its own, with a format toolbar, for
// edits too big for the note window. RichEdit::execEditDialog fills it and takes the text back on
// OK.
#pragma once

#include <QColor>
#include <QDialog>

class QComboBox;
class QFontComboBox;
class QTextCharFormat;
class QToolBar;

namespace qx::ui {

class RichEdit;

class EditTextDialog : public QDialog {
    Q_OBJECT

  public:
    explicit EditTextDialog(QWidget* parent = nullptr);

    RichEdit* editor() const { return editor_; }
    QComboBox* fontSizeBox() const { return size_; }
    QToolBar* toolBar() const { return bar_; }
    QFontComboBox* fontFamilyBox() const { return family_; }

    // The colour behind the text; the note window gives it the note's colour.
    void setEditorBackground(const QColor& color);
    QColor editorBackground() const;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    QToolBar* createToolBar();
    void showCharFormat(const QTextCharFormat& format);
    void fitToolBar();

    RichEdit* editor_;
    QToolBar* bar_ = nullptr;
    QFontComboBox* family_;
    QComboBox* size_;
};

}  // namespace qx::ui
