#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace TestSupport {

/// The socket a service manager listens on for its services' notifications ("READY=1" and
/// the like): a Unix datagram socket bound to a path, or to an abstract name after "@".
/// Closed on destruction.
class NotifySocket
{
public:
    explicit NotifySocket(const QByteArray &name)
    {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address {};
        if (m_socket < 0 || std::size_t(name.size()) >= sizeof(address.sun_path))
            return;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0';
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size()));
        m_bound = ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    }
    ~NotifySocket()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    [[nodiscard]] bool isBound() const { return m_bound; }

    /// The notifications that arrived since the last call, oldest first; never waits.
    [[nodiscard]] QList<QByteArray> receive() const
    {
        QList<QByteArray> messages;
        char buffer[4096];
        ssize_t size;
        while ((size = ::recv(m_socket, buffer, sizeof(buffer), MSG_DONTWAIT)) >= 0)
            messages.append(QByteArray(buffer, size));
        return messages;
    }

private:
    int m_socket = -1;
    bool m_bound = false;
};

} // namespace TestSupport
