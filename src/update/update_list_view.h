#pragma once

#include "update/tlistdata.h"

#include <QList>
#include <QSet>
#include <QTreeWidget>

// The report-style list of files to update. Its rows carry no text of their own: each row is
// painted from its record, 24 pixels high, the focused row in a light yellow, with a faint line
// under every row. Rows of files that failed in the last run are drawn in red.
class UpdateListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit UpdateListView(QWidget *parent = nullptr);

    // The records the rows are painted from; the list outlives the view's use of it.
    void setRecords(const QList<Tlistdata> *records);
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }
    void setFailedRows(const QSet<int> &rows);
    QSet<int> failedRows() const { return m_failedRows; }

    static QColor focusedRowColour() { return QColor(255, 241, 197); }
    static QColor rowLineColour() { return QColor(242, 242, 242); }
    static QColor failedTextColour() { return QColor(204, 0, 0); }

    // The text a cell shows: the record's field for the column, trimmed; empty past the fourth.
    static QString cellText(const Tlistdata &record, int column);

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;

private:
    const QList<Tlistdata> *m_records = nullptr;
    QSet<int> m_failedRows;
    int m_rowHeight = 0;
};
