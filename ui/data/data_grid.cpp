/*
 * Keeps a table view's current row and a dataset's current record in step. A row picked in the
 * view goes through the selection model's signal to the model's setCurrentRow, which moves the
 * dataset; the model answers with currentRowChanged, and showRow moves the view. following_ is set
 * during that last step so that the grid's own move is not sent back to the dataset. Column widths
 * are saved before a model reset and put back after it.
 */
#include "ui/data/data_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <algorithm>
#include <exception>

#include "dataset/qx_dataset.h"
#include "platform/ui_hooks.h"
#include "ui/data/dataset_model.h"
#include "ui/services/ansi.h"

namespace qx::ui {

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    // The selected row shows also while another control has the focus.
    QPalette colours = palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);
}

void DataGrid::setDataModel(DataSetModel* model) {
    // Without this the previous model would go on calling showRow and the reset handlers.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    setModel(model);
    if (!model) return;
    connect(model, &DataSetModel::currentRowChanged, this, &DataGrid::showRow);
    // A reset forgets the sections' sizes; the user's widths come back.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        widthsBeforeReset_.clear();
        for (int i = 0; i < horizontalHeader()->count(); ++i)
            widthsBeforeReset_.append(columnWidth(i));
    });
    // Widths are kept by position, so they are reused only when the number of columns is
    // unchanged: three saved widths and four columns now give the configured widths instead.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (widthsBeforeReset_.size() == model_->columnCount())
            applyWidths(widthsBeforeReset_);
        else
            applyWidths({});
    });
    // This must come after setModel, which installs a new selection model; a connection made
    // earlier would listen to the old one.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!following_ && model_ && current.isValid())
                    model_->setCurrentRow(current.row());
            });
    applyWidths({});
    showRow(model->currentRow());
}

void DataGrid::applyWidths(const QList<int>& widths) {
    if (!model_) return;
    const QList<GridColumn>& columns = model_->columns();
    for (int i = 0; i < columns.size(); ++i) {
        // A column beyond the end of the list takes its configured width, so an empty list resets
        // them all.
        const int width = i < widths.size() ? widths[i] : columns[i].width;
        setColumnWidth(i, width > 0 ? width : horizontalHeader()->defaultSectionSize());
    }
}

void DataGrid::showRow(int row) {
    if (!model_ || !selectionModel()) return;
    following_ = true;
    if (row < 0 || row >= model_->rowCount()) {
        selectionModel()->clear();
    } else {
        // Keeps the user's column while the row changes. No current cell gives column -1, which
        // becomes 0; column 5 of a three-column model becomes 2. The inner max keeps the upper
        // bound from falling below 0 when there are no columns.
        const int column =
            std::clamp(currentIndex().column(), 0, std::max(0, model_->columnCount() - 1));
        const QModelIndex at = model_->index(row, column);
        selectionModel()->setCurrentIndex(
            at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(at);
    }
    following_ = false;
}

bool DataGrid::deleteOrRestoreCurrent() {
    if (readOnly_ || !model_ || !model_->dataSet() || !model_->dataSet()->active()) return false;
    ds::DataSet& set = *model_->dataSet();
    if (!set.canModify() || set.isEmpty()) return false;
    auto* table = dynamic_cast<TQxDataSet*>(&set);
    // Only a TQxDataSet can report a deleted record here, so any other dataset takes the delete
    // branch, and table is never null in the restore branch.
    const bool deleted = table && table->ActiveDeleted();
    platform::UiHooks& ui = platform::uiHooks();
    try {
        if (!deleted) {
            if (!ui.confirm(ToAnsi(tr("Delete Record ?")), "")) return false;
            if (table)
                table->SetActiveDeleted(true);
            else
                set.deleteRecord();
        } else {
            if (!ui.confirm(ToAnsi(tr("Restore Record ?")), "")) return false;
            table->SetActiveDeleted(false);
        }
    } catch (const std::exception& e) {
        ui.messageBox(e.what(), "", platform::MessageIcon::Warning);
        return false;
    }
    return true;
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        deleteOrRestoreCurrent();
        // Accepted even when the user declines or nothing can be deleted, so the key does not
        // travel on to the parent widget.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit doubleClickedAnywhere();
}

}  // namespace qx::ui
