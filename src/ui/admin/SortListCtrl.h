#pragma once
// CSortListCtrl: a report list whose rows sort by a column when its header is clicked. Texts
// compare byte by byte in their Shift_JIS form (the shorter first when one begins the other), so
// fixed-width dates and numbers written as text sort in their order. Each column keeps its own
// direction: a header click sorts that column the other way round from its last sort (a column
// never sorted counts as ascending, so its first click sorts descending).

#include <QTreeWidget>

class CSortListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    enum Direction { Ascending = 0, Descending = 1 };

    explicit CSortListCtrl(QWidget* parent = nullptr);

    // Adds a row of column texts; the texts are compared in their Shift_JIS form.
    QTreeWidgetItem* AddRow(const QStringList& texts);
    // Sorts the rows by `column` in `direction` and keeps that direction for the column.
    void SortByColumn(int column, Direction direction);
    int SortColumn() const { return m_sortColumn; }
    Direction ColumnDirection(int column) const;

private:
    void OnHeaderClicked(int column);

    int m_sortColumn = -1;
};
