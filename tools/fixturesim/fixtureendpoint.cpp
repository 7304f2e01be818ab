/*
 * Plays one fixture over a single UDP socket that both receives and sends. Arriving datagrams are
 * read into one reused buffer, parsed, and passed to handle(), which separates status requests
 * from pixel data. A request may move the fixture and is answered at once or after a delay; pixel
 * data goes through the checker and may be kept for a snapshot. Both paths, and the sending
 * methods, update the counters in m_stats. open() has to succeed before anything can arrive.
 */
#include "fixtureendpoint.h"

#include <QImage>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcFixtureSim, "fixturesim.endpoint")

namespace {

const QHostAddress kGroupAddress(u"239.84.69.90"_s);
constexpr quint16 kGroupPort = 7000;
// Large enough for any UDP datagram over IPv4.
constexpr qsizetype kMaxDatagramSize = 65536;

} // namespace

FixtureEndpoint::FixtureEndpoint(
    int index, const SimFixture &fixture, const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_fixture(fixture)
    , m_settings(settings)
    , m_checker(settings.check)
    , m_socket(new QUdpSocket(this))
    , m_receiveBuffer(kMaxDatagramSize, Qt::Uninitialized)
{
    connect(m_socket, &QUdpSocket::readyRead, this, &FixtureEndpoint::readPendingDatagrams);
}

bool FixtureEndpoint::open(QString *error)
{
    if (!m_socket->bind(m_fixture.address, m_settings.dataPort)) {
        *error = u"fixture %1: cannot bind %2 port %3: %4"_s.arg(m_index)
                     .arg(m_fixture.address.toString())
                     .arg(m_settings.dataPort)
                     .arg(m_socket->errorString());
        return false;
    }
    // An invalid interface is not a failure here: the endpoint opens and sendPresence() later
    // returns early. The setting is verified by reading it back, and a mismatch only logs a
    // warning, so status traffic still works without presence.
    if (m_settings.multicastInterface.isValid()) {
        m_socket->setMulticastInterface(m_settings.multicastInterface);
        if (m_socket->multicastInterface().index() != m_settings.multicastInterface.index())
            qCWarning(lcFixtureSim)
                << "fixture" << m_index << "could not set multicast interface"
                << m_settings.multicastInterface.name() << m_socket->errorString();
    }
    // A frame reaches every fixture at once; a larger buffer rides out a busy event loop.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    return true;
}

void FixtureEndpoint::sendPresence()
{
    if (m_presenceMuted || !m_settings.multicastInterface.isValid())
        return;
    const QByteArray packet = SimPackets::presencePacket(m_fixture, m_settings.presenceVersion);
    // Only a write of the whole packet counts as sent; the -1 of a failed write ends up in
    // sendErrors.
    if (m_socket->writeDatagram(packet, kGroupAddress, kGroupPort) != packet.size()) {
        ++m_stats.sendErrors;
        qCDebug(lcFixtureSim) << "fixture" << m_index << "presence not sent"
                              << m_socket->errorString();
        return;
    }
    ++m_stats.presenceSent;
}

bool FixtureEndpoint::writeSnapshot(const QString &path, QString *error) const
{
    if (m_lastPixels.isEmpty()) {
        *error = u"fixture %1 received no pixels"_s.arg(m_index);
        return false;
    }
    // The image wraps m_lastPixels without copying it. The stride is given explicitly because the
    // rows are packed, whereas QImage would otherwise assume rows aligned to 4 bytes: a row 10
    // pixels wide has 30 bytes here, not 32.
    const QImage image(reinterpret_cast<const uchar *>(m_lastPixels.constData()),
        m_lastPixelsSize.width(), m_lastPixelsSize.height(), m_lastPixelsSize.width() * 3,
        QImage::Format_RGB888);
    if (!image.save(path, "PNG")) {
        *error = u"cannot write %1"_s.arg(path);
        return false;
    }
    return true;
}

void FixtureEndpoint::readPendingDatagrams()
{
    Q_ASSERT(thread() == QThread::currentThread());
    while (m_socket->hasPendingDatagrams()) {
        QHostAddress sender;
        const qint64 size
            = m_socket->readDatagram(m_receiveBuffer.data(), m_receiveBuffer.size(), &sender);
        // A failed read returns -1, which must reach neither the unsigned byte counter nor
        // first().
        if (size < 0)
            break;
        m_stats.bytes += quint64(size);
        const auto packet = SimPackets::parseData(QByteArrayView(m_receiveBuffer).first(size));
        if (!packet) {
            ++m_stats.malformed;
            continue;
        }
        handle(*packet, sender);
    }
}

void FixtureEndpoint::handle(const SimPackets::DataPacket &packet, const QHostAddress &sender)
{
    ++m_stats.packets;
    m_stats.lastEchoedSequence = packet.sequence;
    if (packet.statusRequest) {
        ++m_stats.statusRequests;
        const std::array<quint16, 3> placement {packet.x, packet.y, packet.rotationCode};
        // The empty optional differs from any placement, so the first request is always announced,
        // even one for 0, 0, 0. This comes before the mute check, so a fixture with muted status
        // still reports placements.
        if (placement != m_lastRequestedPlacement) {
            m_lastRequestedPlacement = placement;
            emit placementRequested(m_index, packet.x, packet.y, packet.rotationCode);
        }
        if (!m_statusMuted)
            answerStatusRequest(packet, sender);
        return;
    }

    ++m_stats.frames;
    const auto now = std::chrono::steady_clock::now();
    // frames is already incremented, so 1 means the first pixel data; it is announced even if its
    // sender id equals the initial lastSender of 0. If sender 5 is followed 40 ms later by sender
    // 9, the signal carries 5, 9 and 40.
    if (packet.senderId != m_stats.lastSender || m_stats.frames == 1) {
        const quint64 previous = m_stats.frames == 1 ? 0 : m_stats.lastSender;
        const qint64 gapMs = previous == 0
            ? -1
            : std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastFrameAt).count();
        m_stats.lastSender = packet.senderId;
        emit senderChanged(m_index, previous, packet.senderId, gapMs);
    }
    // Set only after the gap is computed, which needs the arrival time of the previous frame.
    m_lastFrameAt = now;
    const PixelChecker::Result result
        = m_checker.check(packet, m_fixture.absolute, m_fixture.resolution);
    switch (result.verdict) {
    case PixelChecker::Verdict::Unchecked:
        break;
    case PixelChecker::Verdict::MatchesA:
        ++m_stats.framesA;
        break;
    case PixelChecker::Verdict::MatchesB:
        ++m_stats.framesB;
        break;
    case PixelChecker::Verdict::Mismatch:
        ++m_stats.mismatches;
        m_stats.wrongPixels += quint64(result.wrongPixels);
        break;
    }
    // writeSnapshot() reads height rows of width * 3 bytes, so only a block of exactly that size
    // is kept: 120 bytes for 10 x 4 pixels. A frame of another size leaves the earlier pixels in
    // place.
    if (m_settings.keepPixels
        && packet.pixels.size()
            == qsizetype(m_fixture.resolution.width()) * m_fixture.resolution.height() * 3) {
        m_lastPixels.assign(packet.pixels);
        m_lastPixelsSize = m_fixture.resolution;
    }
}

void FixtureEndpoint::answerStatusRequest(
    const SimPackets::DataPacket &packet, const QHostAddress &sender)
{
    // Must happen before sendStatus(), which builds the packet from m_fixture. A muted fixture
    // does not get here and keeps its placement.
    if (m_fixture.useAppSettings) {
        m_fixture.x = packet.x;
        m_fixture.y = packet.y;
        m_fixture.rotationCode = packet.rotationCode;
    }
    // A delayed packet is built when the timer fires, so it uses the placement and sequence number
    // of that moment. The sender is captured by value because the reference does not live that
    // long, and the context object drops the call if the endpoint is destroyed first.
    if (m_settings.statusDelayMs > 0) {
        // Precise: the delay is what a round trip measurement is checked against.
        QTimer::singleShot(m_settings.statusDelayMs, Qt::PreciseTimer, this,
            [this, sender] { sendStatus(sender); });
        return;
    }
    sendStatus(sender);
}

void FixtureEndpoint::sendStatus(const QHostAddress &sender)
{
    // The first status carries 1, and after 65535 the number wraps to 0. A failed send uses up its
    // number too.
    ++m_sequence;
    const QByteArray status = SimPackets::statusPacket(m_fixture, m_sequence);
    if (m_socket->writeDatagram(status, sender, m_settings.statusPort) != status.size()) {
        ++m_stats.sendErrors;
        qCDebug(lcFixtureSim) << "fixture" << m_index << "status not sent"
                              << m_socket->errorString();
        return;
    }
    ++m_stats.statusSent;
}
