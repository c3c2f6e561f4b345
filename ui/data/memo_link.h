// A rich-text editor bound to a memo field: a data link that shows the current record's memo
// (RTF, or the plain text of an old note) in a RichEdit and writes what the user typed back into
// that record.
//
// The text is read when the dataset comes to another record or re-reads its rows. It is written
// when the user has changed it (textEdited) and then either the editor loses the focus, or the
// dataset is about to move (the check-browse-mode notification every navigation sends first), or
// save() is called. Writing goes through the dataset under the record's lock: RLock, a read-write
// stream on the memo field (a new memo; its block number goes into the record buffer), ReplaceRec,
// UnLock. A refused lock writes nothing — not even the memo, whose old blocks a write stream would
// give up — and the editor keeps the text, marked changed, for the next try.
//
// The editor keeps the user's text while it is changed and the dataset still stands on the record
// it came from (a refresh reads the same record again). A record change the link was not warned of
// — the table moved directly, without navigation — takes the text that was not yet written with
// it, as with any data-aware editor; callers that move the table directly call save() first.
//
// With no record (closed or empty dataset) the editor is empty and read-only. The link goes before
// its editor does (it watches the editor's focus).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

#include "dataset/dataset.h"

namespace qx {
class TQxFileDataSet;
}

namespace qx::ui {

class RichEdit;

class MemoLink : public QObject, public ds::DataLink {
    Q_OBJECT

  public:
    MemoLink(RichEdit* editor, const QString& field, QObject* parent = nullptr);
    ~MemoLink() override;

    void bind(TQxFileDataSet* dataSet);
    TQxFileDataSet* table() const { return table_; }
    RichEdit* editor() const { return editor_; }
    const QString& field() const { return field_; }

    // The user changed the text since it was read or written.
    bool modified() const { return modified_; }
    // Writes the text into its record when it was changed; false when the record could not be
    // written (lock refused, or the dataset no longer stands on it). True when there was nothing
    // to write.
    bool save();
    // Reads the current record's text again, dropping changes not yet written.
    void reload();

  signals:
    // The text went into its record, which the dataset stands on.
    void written();

  protected:
    void activeChanged() override;
    void dataSetChanged() override;
    void dataSetScrolled(int distance) override;
    void layoutChanged() override;
    void recordChanged(ds::Field* field) override;
    void checkBrowseMode() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Shows the current record's text unless the editor holds unwritten changes to it.
    void follow();
    void load();

    QPointer<RichEdit> editor_;
    QObject* watched_;  // the editor, for its focus events
    QString field_;
    TQxFileDataSet* table_ = nullptr;
    ds::Bookmark loaded_;           // the record the editor's text belongs to
    std::int32_t loadedBlock_ = 0;  // and the memo block it was read from
    bool modified_ = false;
    bool busy_ = false;  // loading or saving: the link's own doings are not news
};

}  // namespace qx::ui
