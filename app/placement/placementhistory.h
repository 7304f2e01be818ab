#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/models/fixturerecord.h"

class DeviceModel;
class QJSEngine;
class QQmlEngine;
class QUndoStack;

/// The undo history of the fixture layout, application-wide: every gesture and command that
/// moves or turns fixtures, Import and Forget, one step each, up to kLimit steps. Undo and
/// redo write the recorded requests back through the fixture model, which keeps them in the
/// layout and sends them, as any edit does. Fixtures are found by id, so steps survive sorting
/// and filtering of the list. The model's own actions (Import, Forget, Arrange) reach it through
/// DeviceModel::layoutActionDone().
///
/// Lives in the main thread.
class PlacementHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    Q_PROPERTY(int position READ position NOTIFY changed)
    Q_PROPERTY(QString undoText READ undoText NOTIFY changed)
    Q_PROPERTY(QString redoText READ redoText NOTIFY changed)

public:
    static constexpr int kLimit = 200;

    /// devices outlives the history.
    explicit PlacementHistory(DeviceModel *devices, QObject *parent = nullptr);

    bool canUndo() const;
    bool canRedo() const;
    /// How many steps are in force.
    int position() const;
    QString undoText() const;
    QString redoText() const;

    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void clear();

    /// Records an action that is already applied as one step. Fixtures it left as they were
    /// are dropped; an action that changed nothing adds no step. With merge, the step extends
    /// the newest one while that was recorded with merge too and nothing sealed it since.
    void record(const QString &text, const FixtureChanges &changes, bool merge = false);
    /// Ends merging: the next step stands on its own.
    void seal();

Q_SIGNALS:
    void changed();

private:
    DeviceModel *m_devices;
    QUndoStack *m_stack; // child
    quint64 m_mergeSerial = 1;
};

/// The application's placement history as the QML singleton "PlacementHistory". A foreign type, so
/// that the engine takes the application's object (QmlSingleton) instead of making one of its own.
struct PlacementHistorySingleton
{
    Q_GADGET
    QML_FOREIGN(PlacementHistory)
    QML_NAMED_ELEMENT(PlacementHistory)
    QML_SINGLETON

public:
    static PlacementHistory *create(QQmlEngine *, QJSEngine *engine);
};
