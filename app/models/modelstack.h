#pragma once

#include <QAbstractItemModel>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QObject>

#include "filterproxymodel.h"

/// A table model with its sorting and searching proxy and one selection model over the proxy,
/// so that every view of the table shares one order, one filter and one selection. All rows
/// and indexes its users see are the proxy's. Owns the table model (its parent).
///
/// Lives in the main thread.
class ModelStack : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *sourceModel READ sourceModel CONSTANT)
    Q_PROPERTY(FilterProxyModel *proxyModel READ proxyModel CONSTANT)
    Q_PROPERTY(QItemSelectionModel *selectionModel READ selectionModel CONSTANT)
    Q_PROPERTY(int currentRow READ currentRow NOTIFY currentRowChanged)

public:
    /// Creates the proxy and the selection model, as children, when none are given.
    ModelStack(QAbstractItemModel *sourceModel, bool dynamicSort,
               FilterProxyModel *proxyModel = nullptr,
               QItemSelectionModel *selectionModel = nullptr, QObject *parent = nullptr);

    QAbstractItemModel *sourceModel() const { return m_sourceModel; }
    FilterProxyModel *proxyModel() const { return m_proxyModel; }
    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    /// The proxy row of the current index, -1 when nothing is current.
    int currentRow() const;
    /// Makes exactly these proxy rows the selection, in one change of the selection model (one
    /// selectionChanged, whatever the number of rows), and currentRow the current row unless it
    /// is negative. A gesture over hundreds of rows thus costs its views one update, not one
    /// per row.
    Q_INVOKABLE void selectRows(const QList<int> &rows, int currentRow);

Q_SIGNALS:
    void currentRowChanged(int row);
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

private:
    QAbstractItemModel *m_sourceModel;
    FilterProxyModel *m_proxyModel;
    QItemSelectionModel *m_selectionModel;
};
