#include "historyview/HistoryTable.h"

namespace historyview {

HistoryTable::HistoryTable(QObject* parent)
    : QAbstractTableModel(parent), m_columns(history::historyColumnNames()) {}

void HistoryTable::setRows(std::vector<history::HistoryRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int HistoryTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HistoryTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant HistoryTable::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return history::historyFields(m_rows.at(std::size_t(index.row()))).value(index.column());
}

QVariant HistoryTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_columns.value(section);
}

} // namespace historyview

#include "moc_HistoryTable.cpp"
