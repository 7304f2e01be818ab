#pragma once

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

#include "abstractcomboboxmodel.h"

class QTimer;

/// The video sources the library has found, for the primary or (isSecondary) the secondary
/// source box. Asks the library for its list every 5 s until the first non-empty list; the first
/// fill selects the remembered source (or the first one), and every choice is sent to the video
/// input and remembered in the settings.
///
/// Lives in the main thread, where the bus delivers its events.
class AvailableSourceModel : public AbstractComboBoxModel,
                             public Subscriber<MessageCatalog::Event>,
                             public Publisher<MessageCatalog::Command>
{
    Q_OBJECT
    Q_PROPERTY(bool isSecondary READ isSecondary WRITE setIsSecondary NOTIFY isSecondaryChanged)

public:
    static constexpr int kPollIntervalMs = 5000;

    explicit AvailableSourceModel(QObject *parent = nullptr);

    bool isSecondary() const { return m_isSecondary; }
    void setIsSecondary(bool value);

    /// "HOST.domain (NAME)" shows as "HOST (NAME)"; any other name shows unchanged.
    static QString displayName(const QString &sourceName);

public Q_SLOTS:
    void onIndexChanged() override;
    void onMessageReceived(const Message<MessageCatalog::Event::VideoBackend> &message);

Q_SIGNALS:
    void isSecondaryChanged();

private:
    void poll();

    QString m_currentSource; // the value last sent to the library
    bool m_isSecondary = false;
    QTimer *m_pollTimer; // a child
};
