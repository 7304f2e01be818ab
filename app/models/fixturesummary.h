#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QTimer;

/// What the fixture list says about the fixtures as a whole: how many there are, how many are
/// online, how many take pixels from beyond the edge of the current frame, and which names
/// more than one fixture shares. Reads any model with the fixture model's roles; recounts at
/// most once per event-loop turn, however many rows changed in it, so that a group drag of
/// hundreds of fixtures costs one pass.
///
/// Lives in the main thread, with its model.
class FixtureSummary : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *model READ model WRITE setModel NOTIFY modelChanged)
    /// The size of the current frame in pixels; without a frame (an empty size) no fixture
    /// counts as outside.
    Q_PROPERTY(QSize frameSize READ frameSize WRITE setFrameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(int total READ total NOTIFY countsChanged)
    Q_PROPERTY(int online READ online NOTIFY countsChanged)
    Q_PROPERTY(int outsideFrame READ outsideFrame NOTIFY countsChanged)
    Q_PROPERTY(QStringList duplicateNames READ duplicateNames NOTIFY duplicateNamesChanged)

public:
    explicit FixtureSummary(QObject *parent = nullptr);

    QAbstractItemModel *model() const { return m_model; }
    void setModel(QAbstractItemModel *model);
    QSize frameSize() const { return m_frameSize; }
    void setFrameSize(QSize size);

    int total() const { return m_total; }
    int online() const { return m_online; }
    int outsideFrame() const { return m_outsideFrame; }
    QStringList duplicateNames() const { return m_duplicateNames; }

    /// Whether a fixture placed at position (the top-left corner of its outline, 4 pixels
    /// outside its window), with a window of that resolution turned by rotation degrees about
    /// its centre, takes any pixel from outside a frame of frameSize: those pixels are black.
    static bool reachesOutside(QPoint position, QSize resolution, qreal rotation,
                               QSize frameSize);

Q_SIGNALS:
    void modelChanged();
    void frameSizeChanged();
    void countsChanged();
    void duplicateNamesChanged();

private:
    void scheduleCount();
    void count();

    QPointer<QAbstractItemModel> m_model;
    QSize m_frameSize;
    QTimer *m_recount; // child
    int m_total = 0;
    int m_online = 0;
    int m_outsideFrame = 0;
    QStringList m_duplicateNames;
};
