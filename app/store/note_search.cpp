#include "app/store/note_search.h"

#include <QChar>
#include <QRegularExpression>
#include <algorithm>
#include <exception>

#include "ui/rtf/rtf.h"
#include "ui/services/ansi.h"

namespace qx::app {

namespace {

bool isMark(QChar c) {
    switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
    }
}

bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

QString FoldForSearch(QStringView text) {
    // Most notes are plain ASCII, where folding is lower case.
    if (isAscii(text)) return text.toString().toLower();
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (!isMark(c)) kept.append(c);
    // Qt folds case one character to one: the sharp s, which folds to "ss", is done here.
    return kept.toCaseFolded().replace(QChar(0x00DF), QStringLiteral("ss"));
}

QStringList SearchWords(const QString& query) {
    QStringList words;
    for (const QString& word :
         query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (QString folded = FoldForSearch(word); !folded.isEmpty()) words.append(folded);
    return words;
}

bool ContainsAllWords(QStringView folded, const QStringList& words) {
    return std::all_of(words.begin(), words.end(),
                       [folded](const QString& word) { return folded.contains(word); });
}

std::vector<std::pair<int, int>> FindWords(const QString& text, const QStringList& words) {
    // The text folded one character (or surrogate pair) at a time, with the position each folded
    // character came from. Folding whole texts and single characters agrees: what decomposition
    // reorders are combining marks, and those are dropped.
    QString folded;
    std::vector<int> origin;
    folded.reserve(text.size());
    origin.reserve(static_cast<std::size_t>(text.size()));
    for (int i = 0; i < text.size();) {
        const int width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString part = FoldForSearch(QStringView(text).mid(i, width));
        folded += part;
        origin.insert(origin.end(), static_cast<std::size_t>(part.size()), i);
        i += width;
    }
    std::vector<std::pair<int, int>> found;  // start and end in `text`
    for (const QString& word : words) {
        if (word.isEmpty()) continue;
        for (qsizetype at = folded.indexOf(word); at >= 0;
             at = folded.indexOf(word, at + word.size())) {
            const int start = origin[static_cast<std::size_t>(at)];
            int end = origin[static_cast<std::size_t>(at + word.size() - 1)] + 1;
            if (end < text.size() && text[end - 1].isHighSurrogate()) ++end;
            while (end < text.size() && isMark(text[end])) ++end;
            found.emplace_back(start, end);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::pair<int, int>> ranges;
    for (const auto& [start, end] : found) {
        if (!ranges.empty() && start <= ranges.back().first + ranges.back().second) {
            auto& last = ranges.back();
            last.second = std::max(last.second, end - last.first);
        } else {
            ranges.emplace_back(start, end - start);
        }
    }
    return ranges;
}

// --- NoteSearch -----------------------------------------------------------------------------

NoteSearch::NoteSearch(NoteTable table, std::string folder)
    : table_(table), folder_(std::move(folder)) {}

NoteSearch::~NoteSearch() {
    if (!reader_) return;
    try {
        reader_->close();
    } catch (const std::exception&) {
    }
}

NoteSearch::Entry* NoteSearch::entry(std::int32_t record) {
    if (record < 1) return nullptr;
    const auto index = static_cast<std::size_t>(record - 1);
    if (index >= entries_.size()) entries_.resize(index + 1);
    return &entries_[index];
}

bool NoteSearch::holds(std::int32_t record) const {
    return record >= 1 && static_cast<std::size_t>(record) <= entries_.size() &&
           entries_[static_cast<std::size_t>(record - 1)].held;
}

std::int32_t NoteSearch::memoBlockOf(TQxDbf& table) {
    const ds::Field* memo = table.findField(FieldName(NoteField::Text));
    std::int32_t block = 0;
    if (!memo || !memo->getData(&block)) return 0;
    return block;
}

void NoteSearch::put(std::int32_t record, std::int32_t memoBlock, const std::string& caption,
                     const QString& text) {
    Entry* e = entry(record);
    if (!e) return;
    e->held = true;
    e->memoBlock = memoBlock;
    e->caption = caption;
    e->folded = FoldForSearch(ui::FromAnsi(caption).trimmed()) + u'\n' + FoldForSearch(text);
}

void NoteSearch::read(TQxDbf& table, Entry& e) {
    e.held = true;
    e.memoBlock = memoBlockOf(table);
    e.caption = ReadNote(table).caption;
    // A memo that cannot be read leaves the note findable by its caption.
    const QString text = ui::PlainTextOfRtf(QByteArray::fromStdString(ReadMemo(table)));
    ++memoReads_;
    e.folded = FoldForSearch(ui::FromAnsi(e.caption).trimmed()) + u'\n' + FoldForSearch(text);
}

void NoteSearch::forget(std::int32_t record) {
    if (holds(record)) entries_[static_cast<std::size_t>(record - 1)].held = false;
}

bool NoteSearch::refresh() {
    try {
        if (!reader_) {
            auto reader = std::make_unique<TQxDbf>();
            ConfigureNoteTable(*reader, table_, folder_);
            reader->name = table_ == NoteTable::Trash ? "QxTrashSearch" : "QxNotesSearch";
            reader->open();
            if (!reader->active()) return false;
            reader->SetOrderTo(0);
            reader_ = std::move(reader);
        } else {
            reader_->refresh();
        }
        std::vector<bool> seen(entries_.size() + 1);
        for (reader_->GoTop(); !reader_->AtEof();) {
            const std::int32_t record = reader_->recNo();
            Entry* e = entry(record);
            if (!e) break;
            if (seen.size() <= static_cast<std::size_t>(record)) seen.resize(record + 1u);
            seen[static_cast<std::size_t>(record)] = true;
            if (!e->held || e->memoBlock != memoBlockOf(*reader_) ||
                e->caption != ReadNote(*reader_).caption)
                read(*reader_, *e);
            if (reader_->Skip(1) == 0) break;
        }
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (i + 1 >= seen.size() || !seen[i + 1]) entries_[i] = Entry{};
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool NoteSearch::matches(std::int32_t record, const QStringList& words) const {
    return holds(record) &&
           ContainsAllWords(entries_[static_cast<std::size_t>(record - 1)].folded, words);
}

RecordSet NoteSearch::matching(const QStringList& words) const {
    RecordSet set(entries_.size() + 1);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].held && ContainsAllWords(entries_[i].folded, words)) set[i + 1] = true;
    return set;
}

}  // namespace qx::app
