/*
 * Turns maps of named values handed over by QML into typed event messages and publishes them on
 * the bus. Fixture events share one helper, and the action in the header tells appearance, report
 * and departure apart; statistics and interface state travel as messages of their own. Peer rows
 * and preview frames bypass the bus and go straight to the server model and the StreamHandler
 * singleton. A key absent from a map takes the default written beside it, so a report carries
 * nothing over from the one before.
 */
#include "fixturefeed.h"

#include <QImage>
#include <QVideoFrame>

#include "app/models/device.h"
#include "app/models/devicemodel.h"
#include "app/models/server.h"
#include "app/models/servermodel.h"
#include "app/models/streamhandler.h"

using namespace MessageCatalog;
using namespace Qt::StringLiterals;

namespace {

// Leaves the rest of the payload at its defaults, which is enough for actions 1 and 2; report()
// fills in the remaining fields for action 0.
Message<Event::Fixture> fixtureEvent(qint32 action, qint64 id)
{
    Message<Event::Fixture> message;
    message.header.action = action;
    message.payload.fixtureId = id;
    return message;
}

} // namespace

void FixtureFeed::add(qint64 id, const QVariantMap &fields)
{
    // The announcement goes out first because a report is meant for a fixture that is already
    // known.
    publish(fixtureEvent(1, id));
    report(id, fields);
}

void FixtureFeed::addPeer(QAbstractItemModel *peerModel, const QString &hexId,
                          const QString &name, const QString &ip)
{
    auto *servers = qobject_cast<ServerModel *>(peerModel);
    Q_ASSERT(servers);
    // Base 16 takes the digits with or without a 0x prefix: "1f" and "0x1f" both give 31. Text
    // that does not parse gives 0.
    const quint64 id = hexId.toULongLong(nullptr, 16);
    servers->addServer(id, new Server(name, ip, id, servers));
}

void FixtureFeed::report(qint64 id, const QVariantMap &fields)
{
    Message<Event::Fixture> message = fixtureEvent(0, id);
    auto &payload = message.payload;
    // The defaults derive from the id so that fixtures stay distinct: id 7 becomes "Fixture 7" at
    // 10.0.0.7.
    payload.name = fields.value(u"name"_s, u"Fixture %1"_s.arg(id)).toString();
    payload.ipAddress = fields.value(u"ip"_s, u"10.0.0.%1"_s.arg(id)).toString();
    // Two hexadecimal digits, padded with a zero: id 10 ends in 0a. Padding never shortens, so the
    // default is a well-formed address for ids 0 to 255.
    payload.mac = fields.value(u"mac"_s, u"02:00:00:00:00:%1"_s.arg(id, 2, 16, QChar(u'0')))
                          .toString();
    payload.resolution = fields.value(u"resolution"_s, QSize(54, 36)).toSize();
    // The cast keeps the low 8 bits, so only -128 to 127 arrive unchanged.
    payload.streamIndex = qint8(fields.value(u"streamIndex"_s, 0).toInt());
    payload.lostPacketCount = fields.value(u"lostPacketCount"_s, 0).toLongLong();
    payload.latencyAvgMs = fields.value(u"latencyAvgMs"_s, 0.0).toDouble();
    payload.latencyVarMs = fields.value(u"latencyVarMs"_s, 0.0).toDouble();
    payload.osVersion = u"os 1"_s;
    payload.softwareVersion = u"sw 1"_s;
    payload.useAppSettings = fields.value(u"useAppSettings"_s, true).toBool();
    payload.reportedSettings = FixtureSettings {
        QPoint(fields.value(u"x"_s, 0).toInt(), fields.value(u"y"_s, 0).toInt()),
        fields.value(u"rotation"_s, 0.0).toFloat(), fields.value(u"zoom"_s, 1.0).toFloat()
    };
    // Read from keys of their own, so a test can make these settings differ from the reported
    // ones. Zoom has no console key and stays 1.0.
    payload.fixtureSettings = FixtureSettings {
        QPoint(fields.value(u"consoleX"_s, 0).toInt(), fields.value(u"consoleY"_s, 0).toInt()),
        fields.value(u"consoleRotation"_s, 0.0).toFloat(), 1.0f
    };
    publish(message);
}

void FixtureFeed::offline(qint64 id)
{
    publish(fixtureEvent(2, id));
}

void FixtureFeed::statistics(qint64 id, const QVariantMap &fields)
{
    Message<Event::FixtureStatistics> message;
    auto &payload = message.payload;
    payload.fixtureId = id;
    payload.roundTripSamples = fields.value(u"roundTripSamples"_s, 0).toInt();
    payload.roundTripMeanMs = fields.value(u"roundTripMeanMs"_s, 0.0).toDouble();
    payload.roundTripDeviationMs = fields.value(u"roundTripDeviationMs"_s, 0.0).toDouble();
    payload.statusRequestsSent = fields.value(u"statusRequestsSent"_s, 0).toLongLong();
    payload.statusRequestsUnanswered = fields.value(u"statusRequestsUnanswered"_s, 0).toLongLong();
    payload.datagramsWrittenPerSecond =
            fields.value(u"datagramsWrittenPerSecond"_s, 0.0).toDouble();
    payload.datagramsFailedPerSecond = fields.value(u"datagramsFailedPerSecond"_s, 0.0).toDouble();
    publish(message);
}

void FixtureFeed::networkState(const QVariantMap &fields)
{
    Message<Event::NetworkState> message;
    auto &payload = message.payload;
    payload.interfaceName = fields.value(u"interfaceName"_s).toString();
    // An empty map describes an interface that exists with its link up, but is neither bound nor
    // joined.
    payload.exists = fields.value(u"exists"_s, true).toBool();
    payload.linkUp = fields.value(u"linkUp"_s, true).toBool();
    payload.address = fields.value(u"address"_s).toString();
    payload.groupBound = fields.value(u"groupBound"_s, false).toBool();
    payload.statusBound = fields.value(u"statusBound"_s, false).toBool();
    payload.joined = fields.value(u"joined"_s, false).toBool();
    payload.problem = fields.value(u"problem"_s).toString();
    payload.stateText = fields.value(u"stateText"_s).toString();
    publish(message);
}

void FixtureFeed::clear(QAbstractItemModel *fixtureModel)
{
    // Null or a model of another type leaves everything as it is.
    auto *model = qobject_cast<DeviceModel *>(fixtureModel);
    if (!model)
        return;
    // Rows move up as the first one goes, so row 0 is taken each time. The loop ends only because
    // removeDevice() shortens the model before it returns.
    while (model->rowCount() > 0)
        model->removeDevice(qobject_cast<Device *>(model->get(0)));
}

void FixtureFeed::showFrame(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // QImage does not initialise its pixels; the fill gives the frame defined content.
    image.fill(QColor(40, 40, 40));
    StreamHandler::instance()->processVideoFrame(0, true, QVideoFrame(image));
}

void FixtureFeed::clearFrame()
{
    // A default-constructed QVideoFrame is invalid and holds no picture. The other arguments match
    // showFrame(), so it takes the same route as the frame it replaces.
    StreamHandler::instance()->processVideoFrame(0, true, QVideoFrame());
}

QUrl FixtureFeed::scratchFile(const QString &name) const
{
    // Only names the file, without creating it. The name must be relative: QTemporaryDir answers
    // an absolute one with an empty path.
    return QUrl::fromLocalFile(m_scratch.filePath(name));
}
