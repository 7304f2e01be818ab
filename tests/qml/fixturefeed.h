#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>

#include <QAbstractItemModel>

/// Plays the library for the user interface tests: announces fixtures and their reports on
/// the bus, as the fixture pool does, and shows preview frames, as the video input does.
///
/// Lives in the main thread, where the bus delivers at once.
class FixtureFeed : public QObject, public Publisher<MessageCatalog::Event>
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// A fixture appears (action 1) and reports itself (action 0). report holds payload fields
    /// by name: name, ip, mac, resolution (size), x, y, rotation, zoom, useAppSettings,
    /// latencyAvgMs, latencyVarMs, lostPacketCount, streamIndex, consoleX, consoleY,
    /// consoleRotation.
    Q_INVOKABLE void add(qint64 id, const QVariantMap &report);
    /// A further report of a known fixture, with the same fields.
    Q_INVOKABLE void report(qint64 id, const QVariantMap &report);
    /// The fixture went away (action 2).
    Q_INVOKABLE void offline(qint64 id);
    /// What the controller measured of the fixture, by payload field name: roundTripSamples,
    /// roundTripMeanMs, roundTripDeviationMs, statusRequestsSent, statusRequestsUnanswered,
    /// datagramsWrittenPerSecond, datagramsFailedPerSecond (0 where not given).
    Q_INVOKABLE void statistics(qint64 id, const QVariantMap &fields);
    /// The library's state of its interface, by payload field name: interfaceName, exists,
    /// linkUp, address, groupBound, statusBound, joined, problem, stateText.
    Q_INVOKABLE void networkState(const QVariantMap &fields);
    /// Removes every row of the fixture model, so that a test starts from none.
    Q_INVOKABLE void clear(QAbstractItemModel *fixtureModel);
    /// Adds a controller row with a 64-bit id given as hexadecimal text to the peer table (the
    /// library's reports carry only 32 bits of it).
    Q_INVOKABLE void addPeer(QAbstractItemModel *peerModel, const QString &hexId,
                             const QString &name, const QString &ip);
    /// Shows one frame of the given size in the preview (a dark grey frame), from the primary
    /// input.
    Q_INVOKABLE void showFrame(int width, int height);
    /// The preview has no video any more.
    Q_INVOKABLE void clearFrame();
    /// A file of that name in a folder of the feed's own, removed with the feed.
    Q_INVOKABLE QUrl scratchFile(const QString &name) const;

private:
    QTemporaryDir m_scratch;
};
