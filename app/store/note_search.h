// Finding notes by the words of their caption and text.
//
// Matching works on folded text: decomposed (NFD), the combining marks dropped and the case folded,
// so that "cafe" finds "Café" and "CAFÉ" alike. A query is split into words at blanks; a note
// matches when every word stands somewhere in its caption or its text (each word anywhere, in
// either; a word never spans the two).
//
// Folding a note means reading its memo and turning the RTF into plain text, far too slow to do on
// every keystroke for a thousand notes: a NoteSearch keeps the folded texts of one table's notes
// by record number, and reads a note again only when it may have changed. refresh walks the table
// and reads again the notes whose memo block number or caption differ from those it holds; the
// program's own saves are named to it (forget), and the next refresh reads those whatever they
// compare like. A memo written anew goes to a new place while the old one is still in use, so its
// block number changes; only a note that another program wrote twice between two refreshes, the
// second time into the blocks the first gave back, could keep its number and caption.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/store/note_store.h"

namespace qx::app {

// `text` folded for matching.
QString FoldForSearch(QStringView text);

// The folded words of a query; none for a query of blanks.
QStringList SearchWords(const QString& query);

// True when `folded` holds every word (true for no words).
bool ContainsAllWords(QStringView folded, const QStringList& words);

// Where `words` (folded) stand in `text` (not folded): ranges (start, length) in `text`'s own
// positions, ordered and not overlapping. A range takes in the combining marks after its last
// character.
std::vector<std::pair<int, int>> FindWords(const QString& text, const QStringList& words);

// Record numbers as a set: element r is true for record r (element 0 unused).
using RecordSet = std::vector<bool>;

inline bool Contains(const RecordSet& set, std::int32_t record) {
    return record > 0 && static_cast<std::size_t>(record) < set.size() &&
           set[static_cast<std::size_t>(record)];
}

class NoteSearch {
  public:
    // The notes of `table` in `folder` (which ends in '/'). Nothing is read before refresh.
    NoteSearch(NoteTable table, std::string folder);
    ~NoteSearch();
    NoteSearch(const NoteSearch&) = delete;
    NoteSearch& operator=(const NoteSearch&) = delete;

    // Brings the texts up to date with the table file, through a component of its own: the
    // notes new to it and those whose memo block number or caption changed are read again, the
    // records gone (deleted) are forgotten. False when the table cannot be read; what was held
    // stays.
    bool refresh();
    // Record `record` was written: the next refresh reads it again, whatever it compares like.
    void forget(std::int32_t record);
    // Holds `caption` (Windows-1252, as the table gives it) and `text` (plain) as record
    // `record`'s, its memo at `memoBlock`.
    void put(std::int32_t record, std::int32_t memoBlock, const std::string& caption,
             const QString& text);

    bool holds(std::int32_t record) const;
    bool matches(std::int32_t record, const QStringList& words) const;
    // The records that match `words`.
    RecordSet matching(const QStringList& words) const;

    // How many memos were read since the start: a refresh that found nothing changed reads none.
    int memoReads() const { return memoReads_; }

  private:
    struct Entry {
        bool held = false;
        std::int32_t memoBlock = 0;
        std::string caption;
        QString folded;  // the caption, a line break, the text
    };
    Entry* entry(std::int32_t record);
    // Reads the texts of the component's current record into `e`.
    void read(TQxDbf& table, Entry& e);
    static std::int32_t memoBlockOf(TQxDbf& table);

    NoteTable table_;
    std::string folder_;
    std::unique_ptr<TQxDbf> reader_;
    std::vector<Entry> entries_;  // by record number - 1
    int memoReads_ = 0;
};

}  // namespace qx::app
