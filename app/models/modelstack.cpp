/*
 * Puts a filter proxy on a table model and one selection model on the proxy, and passes the
 * selection model's signals on as its own. A caller's row list is turned into index ranges that
 * are applied in one step, after which the current row is set separately. Row numbers hold only
 * until the proxy sorts or filters again.
 */
#include "modelstack.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

#include <algorithm>

#include "filterproxymodel.h"

// sourceModel must not be null. A selection model passed in has to work on the same proxy, since
// selectRows() builds its indexes from m_proxyModel.
ModelStack::ModelStack(QAbstractItemModel *sourceModel, bool dynamicSort,
                       FilterProxyModel *proxyModel, QItemSelectionModel *selectionModel,
                       QObject *parent)
    : QObject(parent)
    , m_sourceModel(sourceModel)
    , m_proxyModel(proxyModel ? proxyModel : new FilterProxyModel(false, this))
    , m_selectionModel(selectionModel ? selectionModel
                                      : new QItemSelectionModel(m_proxyModel, this))
{
    m_sourceModel->setParent(this);
    m_proxyModel->setDynamicSortFilter(dynamicSort);
    m_proxyModel->setSourceModel(m_sourceModel);

    connect(m_selectionModel, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { Q_EMIT currentRowChanged(current.row()); });
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this,
            &ModelStack::selectionChanged);
}

int ModelStack::currentRow() const
{
    return m_selectionModel->currentIndex().row();
}

void ModelStack::selectRows(const QList<int> &rows, int currentRow)
{
    const int count = m_proxyModel->rowCount();
    QList<int> sorted;
    for (const int row : rows) {
        if (row >= 0 && row < count)
            sorted.append(row);
    }
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QItemSelection selection;
    // Runs of neighbouring rows become one range each.
    for (qsizetype i = 0; i < sorted.size();) {
        // Rows 5, 2, 3, 3, 9 with a count of 8 have become 2, 3, 5 here and give the ranges 2 to 3
        // and 5 to 5.
        const int first = sorted.at(i);
        int last = first;
        while (++i < sorted.size() && sorted.at(i) == last + 1)
            last = sorted.at(i);
        selection.select(m_proxyModel->index(first, 0), m_proxyModel->index(last, 0));
    }
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate keeps the selection just made.
    if (currentRow >= 0 && currentRow < count)
        m_selectionModel->setCurrentIndex(m_proxyModel->index(currentRow, 0),
                                          QItemSelectionModel::NoUpdate);
}
