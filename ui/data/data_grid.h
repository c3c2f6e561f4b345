// The data grid: a table view over a DataSetModel, set up as the program's grids are — column
// titles, resizable columns, row lines, whole-row selection that stays visible when the grid has
// no focus, Tab moving on to the next control, no row header, no editing in place, no automatic
// append. Its current row and the dataset's current record follow each other.
//
// Its one keyboard command of its own is Ctrl+Delete: when the grid is not read-only and the
// dataset can be modified, it asks "Delete Record ?" (OK/Cancel) and on OK deletes the current
// record through the dataset; on a record that shows as deleted it asks "Restore Record ?" and
// restores it instead.
//
// A double click anywhere on the grid (on a row or not) is reported by doubleClickedAnywhere.
#pragma once

#include <QList>
#include <QTableView>

namespace qx::ui {

class DataSetModel;

class DataGrid : public QTableView {
    Q_OBJECT

  public:
    explicit DataGrid(QWidget* parent = nullptr);

    // Shows the model's rows with its columns' widths (a width of 0 or less keeps the default).
    // The grid does not own the model.
    void setDataModel(DataSetModel* model);
    DataSetModel* dataModel() const { return model_; }

    void setReadOnly(bool on) { readOnly_ = on; }
    bool readOnly() const { return readOnly_; }

    // The keyboard command: what Ctrl+Delete does. False when nothing was deleted or restored.
    bool deleteOrRestoreCurrent();

  signals:
    void doubleClickedAnywhere();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void applyWidths(const QList<int>& widths);
    void showRow(int row);

    DataSetModel* model_ = nullptr;
    bool readOnly_ = false;
    bool following_ = false;  // the grid moves to the dataset's row; not to be sent back
    QList<int> widthsBeforeReset_;
};

}  // namespace qx::ui
