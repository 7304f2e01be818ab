#include "modelstack.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

#include "filterproxymodel.h"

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
