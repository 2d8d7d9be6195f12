/*
 * Paints the file list itself instead of storing text in items. Each row's cells are drawn from a
 * Tlistdata record borrowed through setRecords, using the header's column sizes. setRowHeight and
 * setFailedRows change the row height and the text colour. A delegate reports the chosen height to
 * the tree, and drawRow does all the painting of background, text and separator line.
 */
#include "update/update_list_view.h"

#include "update/window_layout.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace
{

// Rows have no content of their own, so their height comes from here alone.
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    RowHeightDelegate(const UpdateListView *view)
        : QStyledItemDelegate(const_cast<UpdateListView *>(view)), m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // A height of 0 or less keeps the style's own hint.
        if (m_view->rowHeight() > 0)
            size.setHeight(m_view->rowHeight());
        return size;
    }

private:
    const UpdateListView *m_view;
};

} // namespace

UpdateListView::UpdateListView(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setIndentation(0);
    // With uniform heights the tree takes one row's hint for all rows, so the delegate's height
    // applies to every row.
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setItemDelegate(new RowHeightDelegate(this));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

void UpdateListView::setRecords(const QList<Tlistdata> *records)
{
    // The view only borrows the list; the caller keeps it alive while rows are painted from it.
    m_records = records;
    viewport()->update();
}

void UpdateListView::setRowHeight(int height)
{
    m_rowHeight = height;
    // A delayed relayout makes the tree ask the delegate for sizes again, so the new height takes
    // effect.
    scheduleDelayedItemsLayout();
}

void UpdateListView::setFailedRows(const QSet<int> &rows)
{
    m_failedRows = rows;
    viewport()->update();
}

QString UpdateListView::cellText(const Tlistdata &record, int column)
{
    switch (column) {
    case 0:
        return window_layout::trimmedCellText(record.nob);
    case 1:
        return window_layout::trimmedCellText(record.filename);
    case 2:
        return window_layout::trimmedCellText(record.size1);
    case 3:
        return window_layout::trimmedCellText(record.uptime);
    default:
        return QString();
    }
}

void UpdateListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const int row = index.row();
    const int left = -horizontalOffset();
    // The row's band spans the header's full length and is shifted by the horizontal scroll, so
    // the background and line cover every column, including columns scrolled out of view.
    const QRect bounds(left, option.rect.top(), header()->length(), option.rect.height());
    const bool focused = currentIndex().isValid() && currentIndex().row() == row;

    painter->save();
    painter->fillRect(bounds, focused ? focusedRowColour() : QColor(Qt::white));
    // Rows without a matching record get only the background and the line.
    if (m_records && row >= 0 && row < m_records->size()) {
        const Tlistdata &record = m_records->at(row);
        painter->setFont(font());
        painter->setPen(m_failedRows.contains(row) ? failedTextColour() : palette().color(QPalette::Text));
        for (int column = 0; column < header()->count(); ++column) {
            const QRect cell(header()->sectionViewportPosition(column), bounds.top(),
                             header()->sectionSize(column), bounds.height());
            // Each cell's text is cut to its column width with an ellipsis, so long names never
            // spill into the next column.
            const QString text = painter->fontMetrics().elidedText(cellText(record, column), Qt::ElideRight,
                                                                   cell.width(), Qt::TextSingleLine);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
    }
    // The separator is drawn last, over the row's bottom pixel row, and restore then returns the
    // painter's pen and font to the caller.
    painter->setPen(rowLineColour());
    painter->drawLine(bounds.left(), bounds.bottom(), bounds.right(), bounds.bottom());
    painter->restore();
}
