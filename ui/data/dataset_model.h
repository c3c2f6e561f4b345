// The rows of a dataset as a table model: a data link of the dataset whose rows are the dataset's
// records in its current order and filter, read through the dataset's own navigation, with one
// column per configured field.
//
// A dataset shows a window of a few buffered records; a view wants every row. So the model keeps
// a copy: per row the record's bookmark and the text of each column, read in one walk over the
// dataset (controls disabled, the position given back afterwards). Notifications decide how much
// of the copy is renewed:
//   scroll            the cursor moved through the dataset's own navigation: the row of the new
//                     record is looked up by its bookmark and its texts taken again from the
//                     dataset (they were just read from the file); no walk.
//   record change,    the current record's fields changed (an edit, a direct field write): that
//   layout change     row's texts are taken again; no walk.
//   data-set change   anything may have happened (a filter, an order, an append, a delete, a
//                     write, a jump to another record): the rows are read again, once, when
//                     control is back in the event loop, however many such notifications came.
//                     Moves the model makes itself (setCurrentRow) are known and not re-read,
//                     unless the move wrote a pending edit first.
//   active change     opened: read from the first event-loop turn on; closed: no rows at once.
// The walk runs only while the dataset browses with controls enabled; otherwise it waits for the
// next notification. When it finds the same records in the same order, only the texts that
// changed are announced (dataChanged); otherwise the model is reset.
//
// Texts: character fields as stored, without trailing blanks (one-letter flags show as Y and N);
// dates as the dataset's date text; numbers in decimal, right-aligned; a memo as "(MEMO)";
// logical fields as check boxes without text. Windows-1252 bytes become text at this boundary.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "dataset/dataset.h"

namespace qx::ui {

// A column of a grid: the dataset field it shows, its title and its width in pixels (0 or less:
// the grid's default). A date shows in the locale's short form.
struct GridColumn {
    QString field;
    QString title;
    int width = 0;
    // What a blank cell shows instead, greyed (a note without a caption shows the start of its
    // text); called with the dataset on the row. Nothing when empty.
    std::function<QString()> standIn = {};
};

class DataSetModel : public QAbstractTableModel, public ds::DataLink {
    Q_OBJECT

  public:
    explicit DataSetModel(QObject* parent = nullptr);
    ~DataSetModel() override;

    // Binds the model to a dataset (DataLink::setDataSet does the same); null unbinds.
    void bind(ds::DataSet* dataSet) { setDataSet(dataSet); }

    void setColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row of the dataset's current record; -1 when there is none or it is not among the
    // rows read last.
    int currentRow() const { return current_; }
    // Moves the dataset to the record of `row`. A row out of range does nothing; a record that
    // is gone (deleted by another program) leaves the dataset where it was and has the rows
    // read again.
    void setCurrentRow(int row);
    // The bookmark of a row (empty out of range).
    ds::Bookmark bookmarkAt(int row) const;
    // The text of a cell as the model holds it.
    QString textAt(int row, int column) const;

    // Reads the rows now when a read is due and the dataset allows it (the event loop would do
    // it shortly); returns true when the rows are up to date afterwards.
    bool reloadNow();
    // Forces a read now, due or not (same conditions).
    bool reload();
    bool reloadPending() const { return stale_; }
    // How many times the rows were read; for tests and benchmarks.
    int reads() const { return reads_; }

  signals:
    // The dataset's current record is at `row` now (-1: none); also sent after every reset.
    void currentRowChanged(int row);

  protected:
    // DataLink notifications. layoutChanged() here is the link's (fields changed their display
    // or their values through a direct write), not QAbstractItemModel's signal of that name.
    void activeChanged() override;
    void dataSetChanged() override;
    void dataSetScrolled(int distance) override;
    void layoutChanged() override;
    void recordChanged(ds::Field* field) override;
    void editingChanged() override;

  private:
    struct Row {
        ds::Bookmark bookmark;
        QStringList texts;
        QList<int> checks;  // per column: -1 no check box, 0 unchecked, 1 checked
        QList<bool> standIns;  // per column: the text is the column's stand-in
    };

    bool canRead() const;
    void scheduleReload();
    void bindFields();
    Row readActive() const;
    void clearRows();
    // Looks up the current record, renews its texts and tells the views; a record the rows do
    // not hold has them read again unless `mayReload` is false.
    void followCurrent(bool mayReload = true);
    void setCurrent(int row);
    void refreshRow(int row, Row fresh);
    static QByteArray keyOf(const ds::Bookmark& bookmark);

    QList<GridColumn> columns_;
    std::vector<ds::Field*> fields_;  // per column; null for a field the dataset lacks
    std::vector<Row> rows_;
    QHash<QByteArray, int> rowOf_;
    int current_ = -1;
    bool stale_ = false;
    bool reading_ = false;      // the model walks the dataset
    bool positioning_ = false;  // the model moves the dataset to one of its rows
    int changesWhilePositioning_ = 0;
    int reads_ = 0;
    QTimer reloadTimer_;
};

}  // namespace qx::ui
