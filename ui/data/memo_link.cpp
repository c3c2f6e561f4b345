#include "ui/data/memo_link.h"

#include <QByteArray>
#include <QEvent>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "dataset/qx_dbf.h"
#include "engine/error.h"
#include "ui/widgets/rich_edit.h"

namespace qx::ui {

namespace {

// The memo's block number in the active row (0: empty memo, or no such field).
std::int32_t blockOf(const ds::DataSet& set, const QString& field) {
    std::int32_t block = 0;
    if (const ds::Field* f = set.findField(field.toStdString())) {
        if (!f->getData(&block)) block = 0;
    }
    return block;
}

}  // namespace

MemoLink::MemoLink(RichEdit* editor, const QString& field, QObject* parent)
    : QObject(parent), editor_(editor), watched_(editor), field_(field) {
    editor->installEventFilter(this);
    connect(editor, &QObject::destroyed, this, [this] { watched_ = nullptr; });
    connect(editor, &RichEdit::textEdited, this, [this] {
        if (!busy_) modified_ = true;
    });
    editor->setReadOnly(true);
}

MemoLink::~MemoLink() {
    busy_ = true;
    if (editor_) editor_->removeEventFilter(this);
}

void MemoLink::bind(TQxFileDataSet* dataSet) {
    table_ = dataSet;
    setDataSet(dataSet);
}

// --- reading --------------------------------------------------------------------------------

void MemoLink::load() {
    if (!editor_) return;
    busy_ = true;
    QByteArray text;
    bool record = false;
    try {
        if (active() && table_ && !dataSet()->isEmpty()) {
            loaded_ = dataSet()->bookmark();
            record = !loaded_.empty();
        } else {
            loaded_.clear();
        }
        if (record) {
            const std::unique_ptr<TQxBlobStream> stream =
                table_->CreateBlobStreamByName(field_.toStdString(), TQxBlobStream::bmRead);
            if (stream) text = QByteArray::fromStdString(stream->ReadAll());
        }
    } catch (const std::exception&) {
        // A memo that cannot be read shows as empty; writing it is still possible.
    }
    loadedBlock_ = record ? blockOf(*dataSet(), field_) : 0;
    editor_->loadRtf(text);
    editor_->setReadOnly(!record || !dataSet()->canModify());
    modified_ = false;
    busy_ = false;
}

void MemoLink::reload() {
    load();
}

void MemoLink::follow() {
    if (busy_) return;
    if (active() && modified_) {
        const ds::Bookmark here = dataSet()->bookmark();
        if (!here.empty() && here == loaded_) return;
    }
    load();
}

// --- writing --------------------------------------------------------------------------------

bool MemoLink::save() {
    if (!modified_) return true;
    if (busy_ || !editor_ || !table_ || !active()) return false;
    ds::DataSet& set = *dataSet();
    if (loaded_.size() < sizeof(std::int32_t) || set.bookmark() != loaded_ ||
        set.state() == ds::DataSetState::Insert)
        return false;
    std::int32_t record = 0;  // a table's bookmark is its record number
    std::memcpy(&record, loaded_.data(), sizeof record);
    busy_ = true;
    bool written = false;
    try {
        // The record is locked first, then read again under the lock, and only then is the memo
        // written: the record is written back whole (what another program wrote since the row
        // was read must be in it). A memo that could not be written whole (a full disk) leaves
        // the record alone; the text stays in the editor.
        table_->Go(record);
        if (set.bookmark() == loaded_ && table_->RLock()) {
            table_->Go(record);
            const QByteArray rtf = editor_->saveRtf();
            bool memoWritten = false;
            {
                const std::unique_ptr<TQxBlobStream> stream = table_->CreateBlobStreamByName(
                    field_.toStdString(), TQxBlobStream::bmReadWrite);
                if (stream) {
                    if (!rtf.isEmpty())
                        stream->Write(rtf.constData(), static_cast<std::int32_t>(rtf.size()));
                    memoWritten = stream->Finish();
                }
            }
            if (memoWritten) {
                ClearEngineError();
                table_->ReplaceRec();
                written = EngineErrorCode() == 0;
            }
        }
        table_->UnLock();
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) {
        // Nothing of the attempt stays in the row; the text stays in the editor for the next try.
        try {
            if (set.state() == ds::DataSetState::Edit) set.cancel();
        } catch (const std::exception&) {
        }
    }
    busy_ = false;
    if (written) {
        modified_ = false;
        loaded_ = set.bookmark();
        loadedBlock_ = blockOf(set, field_);
        emit this->written();
    }
    return written;
}

// --- notifications --------------------------------------------------------------------------

void MemoLink::activeChanged() {
    if (!busy_) load();
}

void MemoLink::dataSetChanged() {
    follow();
}

void MemoLink::dataSetScrolled(int) {
    follow();
}

// A field written directly, or an edit begun: the text is read again only when the row now
// stands for another record or holds another memo.
void MemoLink::layoutChanged() {
    recordChanged(nullptr);
}

void MemoLink::recordChanged(ds::Field*) {
    if (busy_ || !active()) return;
    const ds::Bookmark here = dataSet()->bookmark();
    if (here.empty() || here != loaded_) {
        follow();
        return;
    }
    // Same record: another memo written into the row is shown, unless the user's own text is
    // waiting to be written.
    if (!modified_ && blockOf(*dataSet(), field_) != loadedBlock_) load();
}

void MemoLink::checkBrowseMode() {
    if (!busy_) save();
}

bool MemoLink::eventFilter(QObject* watched, QEvent* event) {
    // Compared as a plain object: an editor being destroyed is no RichEdit any more.
    if (event->type() == QEvent::FocusOut && watched == watched_ && !busy_) save();
    return QObject::eventFilter(watched, event);
}

}  // namespace qx::ui
