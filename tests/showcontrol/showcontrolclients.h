#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <optional>

#include "app/showcontrol/osccodec.h"

// The far ends of the show control for tests, on loopback: an OSC desk and an HTTP client. The
// servers run in the test's thread, so every wait keeps its event loop running.

class OscDesk
{
public:
    OscDesk() { m_socket.bind(QHostAddress::LocalHost, 0); }

    void send(const QByteArray &datagram, quint16 port)
    {
        m_socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
    }
    void send(const OscMessage &message, quint16 port) { send(OscCodec::encode(message), port); }

    // The messages of the datagrams that arrive until there are count of them.
    QList<OscMessage> receive(int count, int timeoutMs = 5000)
    {
        // A short count is the caller's to compare.
        (void)QTest::qWaitFor(
                [this, count] {
                    drain();
                    return m_received.size() >= count;
                },
                timeoutMs);
        return std::exchange(m_received, {});
    }

    // What came back before the answer to a message sent now: datagrams are handled in order,
    // so once that answer is in, anything earlier would be too.
    QList<OscMessage> receiveAll(quint16 port)
    {
        send(OscMessage { "/probe", {} }, port);
        (void)QTest::qWaitFor(
                [this] {
                    drain();
                    return !m_received.isEmpty()
                            && m_received.constLast().arguments.value(0).bytes == "/probe";
                },
                5000);
        QList<OscMessage> received = std::exchange(m_received, {});
        if (!received.isEmpty() && received.constLast().arguments.value(0).bytes == "/probe")
            received.removeLast();
        else
            received.append(OscMessage { "/no-answer-to-the-probe", {} });
        return received;
    }

private:
    void drain()
    {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray datagram(m_socket.pendingDatagramSize(), Qt::Uninitialized);
            m_socket.readDatagram(datagram.data(), datagram.size());
            if (const auto decoded = OscCodec::decode(datagram))
                m_received.append(*decoded);
        }
    }

    QUdpSocket m_socket;
    QList<OscMessage> m_received;
};

struct HttpReply
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// One request on a connection of its own; status 0 when no whole answer came.
inline HttpReply httpRequest(quint16 port, const QByteArray &method, const QByteArray &path,
                             const QByteArray &body = {},
                             const QList<QByteArray> &extraHeaders = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:"
            + QByteArray::number(port) + "\r\n";
    for (const QByteArray &header : extraHeaders)
        request += header + "\r\n";
    if (!body.isEmpty() || method == "PUT" || method == "POST")
        request += "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);

    HttpReply reply;
    QByteArray received;
    qsizetype headerEnd = -1;
    qsizetype length = 0;
    bool closed = false;
    const bool complete = QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                closed = socket.state() == QAbstractSocket::UnconnectedState;
                if (headerEnd < 0 && (headerEnd = received.indexOf("\r\n\r\n")) >= 0) {
                    const QList<QByteArray> lines = received.first(headerEnd).split('\n');
                    reply.status = lines.value(0).split(' ').value(1).toInt();
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const qsizetype colon = lines[i].indexOf(':');
                        if (colon > 0)
                            reply.headers.insert(lines[i].first(colon).trimmed().toLower(),
                                                 lines[i].sliced(colon + 1).trimmed());
                    }
                    length = reply.headers.value("content-length", "0").toLongLong();
                }
                return closed || (headerEnd >= 0 && received.size() - headerEnd - 4 >= length);
            },
            5000);
    if (!complete || headerEnd < 0 || received.size() - headerEnd - 4 < length)
        return {};
    reply.body = received.sliced(headerEnd + 4, length);
    return reply;
}
