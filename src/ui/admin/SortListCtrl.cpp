#include "ui/admin/SortListCtrl.h"

#include "ui/common/WidgetText.h"

#include <QHeaderView>

#include <algorithm>
#include <cstring>

namespace {

// Where a row keeps the Shift_JIS form of each column's text.
constexpr int kSjisRole = Qt::UserRole;
// Where the header keeps each column's direction.
constexpr int kDirectionRole = Qt::UserRole;

QByteArray SjisKey(const QString& text)
{
    std::string bytes;
    if (!ToSjis(text, bytes)) {
        // No code page 932 form (not from the store): its UTF-8 still orders it consistently.
        return text.toUtf8();
    }
    return QByteArray::fromStdString(bytes);
}

// Unsigned byte order; a text that is the beginning of the other comes first.
bool BytesLess(const QByteArray& a, const QByteArray& b)
{
    const int common = static_cast<int>(std::min(a.size(), b.size()));
    const int order = std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(common));
    return order != 0 ? order < 0 : a.size() < b.size();
}

}  // namespace

CSortListCtrl::CSortListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CSortListCtrl::OnHeaderClicked);
}

QTreeWidgetItem* CSortListCtrl::AddRow(const QStringList& texts)
{
    auto* item = new QTreeWidgetItem(this, texts);
    for (int column = 0; column < texts.size(); ++column) {
        item->setData(column, kSjisRole, SjisKey(texts[column]));
        item->setTextAlignment(column, Qt::Alignment(headerItem()->textAlignment(column)));
    }
    return item;
}

CSortListCtrl::Direction CSortListCtrl::ColumnDirection(int column) const
{
    return headerItem()->data(column, kDirectionRole).toInt() == Descending ? Descending : Ascending;
}

void CSortListCtrl::SortByColumn(int column, Direction direction)
{
    m_sortColumn = column;
    headerItem()->setData(column, kDirectionRole, static_cast<int>(direction));
    const QList<QTreeWidgetItem*> selected = selectedItems();
    QList<QTreeWidgetItem*> rows;
    while (topLevelItemCount() > 0) {
        rows.append(takeTopLevelItem(0));
    }
    // Stable: rows with equal texts keep their current order.
    std::stable_sort(rows.begin(), rows.end(), [column, direction](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const QByteArray left = a->data(column, kSjisRole).toByteArray();
        const QByteArray right = b->data(column, kSjisRole).toByteArray();
        return direction == Ascending ? BytesLess(left, right) : BytesLess(right, left);
    });
    addTopLevelItems(rows);
    for (QTreeWidgetItem* item : selected) {
        item->setSelected(true);
    }
}

void CSortListCtrl::OnHeaderClicked(int column)
{
    SortByColumn(column, ColumnDirection(column) == Ascending ? Descending : Ascending);
}
