#pragma once

#include "history/HistoryStore.h"

#include <QAbstractTableModel>
#include <vector>

namespace historyview {

// The rows of the run history as a table, with the columns --history prints; each cell is made
// when it is shown, so that a hundred thousand runs fill the table at once.
class HistoryTable : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit HistoryTable(QObject* parent = nullptr);

    void setRows(std::vector<history::HistoryRow> rows);
    const std::vector<history::HistoryRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<history::HistoryRow> m_rows;
    QStringList m_columns;
};

} // namespace historyview
