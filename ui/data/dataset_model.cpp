#include "ui/data/dataset_model.h"

#include <QGuiApplication>
#include <QPalette>
#include <exception>
#include <utility>

#include "ui/services/ansi.h"
#include "ui/services/datetime.h"

namespace qx::ui {

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {
    reloadTimer_.setSingleShot(true);
    reloadTimer_.setInterval(0);
    connect(&reloadTimer_, &QTimer::timeout, this, [this] { reloadNow(); });
}

DataSetModel::~DataSetModel() {
    // The link leaves the dataset in ~DataLink; nothing may be told to this half-destroyed model.
    reading_ = true;
}

void DataSetModel::setColumns(const QList<GridColumn>& columns) {
    beginResetModel();
    columns_ = columns;
    rows_.clear();
    rowOf_.clear();
    current_ = -1;
    bindFields();
    endResetModel();
    if (active()) scheduleReload();
    emit currentRowChanged(current_);
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return row.texts.value(column);
        case Qt::ForegroundRole:
            if (!row.standIns.value(column)) return {};
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        case Qt::CheckStateRole:
            if (row.checks.value(column, -1) < 0) return {};
            return row.checks.value(column) != 0 ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole: {
            const ds::Field* field = static_cast<std::size_t>(column) < fields_.size()
                                         ? fields_[static_cast<std::size_t>(column)]
                                         : nullptr;
            const bool number = field && (field->type() == ds::FieldType::Integer ||
                                          field->type() == ds::FieldType::Float);
            return QVariant::fromValue(
                Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
        }
        default:
            return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal)
        return section < columnCount() ? QVariant(columns_[section].title) : QVariant();
    return section < rowCount() ? QVariant(section + 1) : QVariant();
}

ds::Bookmark DataSetModel::bookmarkAt(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows_[static_cast<std::size_t>(row)].bookmark;
}

QString DataSetModel::textAt(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows_[static_cast<std::size_t>(row)].texts.value(column);
}

// --- reading --------------------------------------------------------------------------------

bool DataSetModel::canRead() const {
    return active() && !reading_ && dataSet()->state() == ds::DataSetState::Browse &&
           !dataSet()->controlsDisabled();
}

void DataSetModel::scheduleReload() {
    stale_ = true;
    if (!reloadTimer_.isActive()) reloadTimer_.start();
}

void DataSetModel::bindFields() {
    fields_.assign(static_cast<std::size_t>(columns_.size()), nullptr);
    if (!active()) return;
    for (qsizetype i = 0; i < columns_.size(); ++i)
        fields_[static_cast<std::size_t>(i)] =
            dataSet()->findField(columns_[i].field.toStdString());
}

DataSetModel::Row DataSetModel::readActive() const {
    Row row;
    row.bookmark = dataSet()->bookmark();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const ds::Field* field = fields_[i];
        QString text;
        int check = -1;
        bool standIn = false;
        if (field) {
            try {
                if (field->type() == ds::FieldType::Boolean)
                    check = field->asBoolean() ? 1 : 0;
                else if (field->type() == ds::FieldType::Date)
                    text = field->isNull()
                               ? QString()
                               : FormatListDate(
                                     QDate(1899, 12, 30)
                                         .addDays(static_cast<qint64>(field->asDateTime())));
                else
                    text = FromAnsi(field->text());
            } catch (const std::exception&) {
                // A value the field cannot show (a damaged date, say) shows as nothing.
            }
        }
        const GridColumn& column = columns_[static_cast<qsizetype>(i)];
        if (check < 0 && column.standIn && text.trimmed().isEmpty()) {
            try {
                text = column.standIn();
                standIn = !text.isEmpty();
            } catch (const std::exception&) {
            }
        }
        row.texts.append(text);
        row.checks.append(check);
        row.standIns.append(standIn);
    }
    return row;
}

bool DataSetModel::reloadNow() {
    return stale_ ? reload() : true;
}

bool DataSetModel::reload() {
    if (!canRead()) {
        if (active()) stale_ = true;
        return false;
    }
    reloadTimer_.stop();
    ds::DataSet& set = *dataSet();
    std::vector<Row> rows;
    reading_ = true;
    set.disableControls();
    try {
        bindFields();
        const ds::Bookmark here = set.bookmark();
        const bool atTop = set.bof();
        const bool atEnd = set.eof();
        set.first();
        while (!set.eof()) {
            Row row = readActive();
            // A cursor that does not move any more would never reach the end.
            if (!rows.empty() && row.bookmark == rows.back().bookmark) break;
            rows.push_back(std::move(row));
            set.next();
        }
        // Back where the dataset stood, with its ends as they were.
        if (here.empty() || atTop) {
            set.first();
        } else if (atEnd) {
            set.last();
        } else {
            try {
                set.gotoBookmark(here);
            } catch (const std::exception&) {
                set.first();
            }
        }
    } catch (const std::exception&) {
        // A table that fails under the walk shows the rows read so far; the next notification
        // tries again.
    }
    try {
        set.enableControls();
    } catch (const std::exception&) {
    }
    reading_ = false;
    stale_ = false;
    ++reads_;

    bool same = rows.size() == rows_.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].bookmark == rows_[i].bookmark;
    if (same) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            refreshRow(static_cast<int>(i), std::move(rows[i]));
        followCurrent(false);
        return true;
    }
    beginResetModel();
    rows_ = std::move(rows);
    rowOf_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rowOf_.insert(keyOf(rows_[i].bookmark), static_cast<int>(i));
    current_ = -1;
    endResetModel();
    followCurrent(false);
    // The views lost their current row with the reset; they get it again even when it is none.
    if (current_ < 0) emit currentRowChanged(-1);
    return true;
}

void DataSetModel::clearRows() {
    if (rows_.empty() && current_ < 0) return;
    beginResetModel();
    rows_.clear();
    rowOf_.clear();
    endResetModel();
    setCurrent(-1);
}

QByteArray DataSetModel::keyOf(const ds::Bookmark& bookmark) {
    return QByteArray(reinterpret_cast<const char*>(bookmark.data()),
                      static_cast<qsizetype>(bookmark.size()));
}

// --- following the dataset ------------------------------------------------------------------

void DataSetModel::setCurrent(int row) {
    if (row == current_) return;
    current_ = row;
    emit currentRowChanged(row);
}

void DataSetModel::refreshRow(int row, Row fresh) {
    Row& held = rows_[static_cast<std::size_t>(row)];
    if (held.texts == fresh.texts && held.checks == fresh.checks && held.standIns == fresh.standIns)
        return;
    held.texts = std::move(fresh.texts);
    held.checks = std::move(fresh.checks);
    held.standIns = std::move(fresh.standIns);
    if (columnCount() > 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DataSetModel::followCurrent(bool mayReload) {
    if (!active()) {
        setCurrent(-1);
        return;
    }
    ds::DataSet& set = *dataSet();
    // A new row stands for no record yet; the rows follow once it is posted or dropped.
    if (set.state() == ds::DataSetState::Insert) return;
    const ds::Bookmark mark = set.bookmark();
    if (mark.empty()) {
        setCurrent(-1);
        return;
    }
    const auto found = rowOf_.constFind(keyOf(mark));
    if (found == rowOf_.constEnd()) {
        // A record the rows do not hold: appended since, or shown by a new filter or order. Rows
        // just read settle it: the dataset stands on a record its filter hides (Go may put it
        // there), and reading again would find the same.
        setCurrent(-1);
        if (mayReload) scheduleReload();
        return;
    }
    refreshRow(*found, readActive());
    setCurrent(*found);
}

void DataSetModel::setCurrentRow(int row) {
    if (row < 0 || row >= rowCount() || row == current_ || !active() || reading_) return;
    ds::DataSet& set = *dataSet();
    positioning_ = true;
    changesWhilePositioning_ = 0;
    bool moved = true;
    try {
        set.gotoBookmark(rows_[static_cast<std::size_t>(row)].bookmark);
    } catch (const std::exception&) {
        moved = false;
    }
    positioning_ = false;
    // The move itself re-reads the rows once; more means the move posted an edit first (or a
    // bound editor wrote its text), which may have changed what the rows are.
    if (changesWhilePositioning_ > 1) scheduleReload();
    if (!moved) {
        // The record is gone; the check for it moved the table's cursor, so the dataset takes
        // its rows from there again, and the rows are read anew.
        try {
            set.resync();
        } catch (const std::exception&) {
        }
        scheduleReload();
    }
    const int before = current_;
    followCurrent();
    // A move that did not happen sends the views back to where the dataset is.
    if (current_ == before) emit currentRowChanged(current_);
}

// --- notifications --------------------------------------------------------------------------

void DataSetModel::activeChanged() {
    if (reading_) return;
    reloadTimer_.stop();
    stale_ = false;
    clearRows();
    bindFields();
    if (active()) scheduleReload();
}

void DataSetModel::dataSetChanged() {
    if (reading_) return;
    if (positioning_)
        ++changesWhilePositioning_;
    else
        scheduleReload();
    followCurrent();
}

void DataSetModel::dataSetScrolled(int) {
    if (reading_) return;
    followCurrent();
}

void DataSetModel::layoutChanged() {
    if (reading_) return;
    followCurrent();
}

void DataSetModel::recordChanged(ds::Field*) {
    if (reading_) return;
    followCurrent();
}

void DataSetModel::editingChanged() {
    if (reading_) return;
    if (stale_ && !editing()) scheduleReload();
}

}  // namespace qx::ui
