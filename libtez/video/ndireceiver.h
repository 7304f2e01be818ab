#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

#include <libtez/video/framereceiver.h>
#include <libtez/video/ndisourceinfo.h>

class ReceiverLink;

/// Receives one source of the network video runtime: the runtime's receiver, made once the
/// source is listed with an address, connected to that address (again when it changes). Each
/// frame is handed on as an image that wraps the runtime's buffer (no copy); the buffer goes
/// back to the runtime in whichever thread lets go of the last copy of its image, at once, even
/// long after this receiver has gone, and the runtime's receiver is destroyed only once every
/// buffer is back.
///
/// A FrameReceiver: made, used and destroyed in the input's loop thread.
class NdiReceiver : public FrameReceiver
{
public:
    /// receiverName: the name the runtime's receiver gets ("TEZ Input 1").
    explicit NdiReceiver(QByteArray receiverName);
    ~NdiReceiver() override;

    /// The source's entry in the runtime's table, once per turn; nothing while it is not listed.
    void follow(const std::optional<NdiSourceInfo> &listed);

    [[nodiscard]] std::optional<Frame> capture(int timeoutMs) override;
    /// Everything queued, so that a cut starts with the newest frame rather than old ones.
    [[nodiscard]] bool skip() override;
    [[nodiscard]] QString failure() const override { return m_failure; }

private:
    [[nodiscard]] bool isConnected() const { return m_receiver && !m_connectedAddress.isEmpty(); }

    const QByteArray m_receiverName;
    void *m_receiver = nullptr; // the runtime's receiver handle; its link destroys it
    std::shared_ptr<ReceiverLink> m_link;
    QString m_connectedAddress;
    QString m_failure;
};
