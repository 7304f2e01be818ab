#pragma once

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include "abstractcomboboxmodel.h"

class QTimer;

/// The video sources the library has found, for the primary or (isSecondary) the secondary
/// source box. Asks the library for its list every 5 s until the first non-empty list; the first
/// fill selects the remembered source (or the first one), a remembered source listed later is
/// selected when it appears while nothing is chosen, and every choice is sent to the video
/// input and remembered in the settings.
///
/// Besides the runtime's sources it lists media sources with their kind ("File: ...",
/// "Camera: ...", "Screen: ...", "Stream: ..."): the capture devices and screens the library
/// reports, the last ten files and streams chosen (in either box) and the remembered ones. The
/// last two rows are always the actions "Open Media File..." and "Open Network Stream...",
/// which the view runs (chooseFile(), chooseStream()) instead of selecting them.
///
/// The box's source is watched by the video input whether on air or standing by: its state
/// (opening, live, stalled, cannot play) and, when it cannot play, the reason in the backend's
/// words follow the input's own reports (Event::VideoState).
///
/// Lives in the main thread, where the bus delivers its events.
class AvailableSourceModel : public AbstractComboBoxModel,
                             public Subscriber<MessageCatalog::Event>,
                             public Publisher<MessageCatalog::Command>
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isSecondary READ isSecondary WRITE setIsSecondary NOTIFY isSecondaryChanged)
    Q_PROPERTY(SourceState sourceState READ sourceState NOTIFY sourceStateChanged)
    Q_PROPERTY(QString sourceReason READ sourceReason NOTIFY sourceStateChanged)

public:
    static constexpr int kPollIntervalMs = 5000;
    static constexpr int kRecentCount = 10;

    enum class EntryAction {
        None,
        OpenFile,
        OpenStream,
    };
    Q_ENUM(EntryAction)

    /// The state of the box's source as the video input reports it.
    enum class SourceState {
        NotChosen,
        Opening, ///< no frame yet
        Live,
        Stalled, ///< it delivered, then stopped
        Failed, ///< it cannot play; sourceReason says why
    };
    Q_ENUM(SourceState)

    explicit AvailableSourceModel(QObject *parent = nullptr);

    bool isSecondary() const { return m_isSecondary; }
    void setIsSecondary(bool value);

    /// "HOST.domain (NAME)" shows as "HOST (NAME)"; any other name shows unchanged.
    static QString displayName(const QString &sourceName);
    /// A media source's entry name: its kind, then the file name, the URL or the description
    /// (for capture devices and screens, when given).
    static QString mediaDisplayName(const QString &source, const QString &description = {});

    SourceState sourceState() const { return m_sourceState; }
    /// Why the source cannot play, whole; empty unless the state is Failed.
    QString sourceReason() const { return m_sourceReason; }

    /// The action of the entry at row, or None for a source.
    Q_INVOKABLE AvailableSourceModel::EntryAction actionAt(int row) const;
    /// Chooses a local media file (from the file dialog) and keeps it among the recent ones.
    Q_INVOKABLE void chooseFile(const QUrl &file);
    /// Whether chooseStream() takes the URL (surrounding blanks aside).
    Q_INVOKABLE bool isStreamUrl(const QString &url) const;
    /// Chooses a network stream by URL (rtsp, srt, udp, rtp, http, https); false, choosing
    /// nothing, for anything else.
    Q_INVOKABLE bool chooseStream(const QString &url);

public Q_SLOTS:
    void onIndexChanged() override;
    void onMessageReceived(const Message<MessageCatalog::Event::VideoBackend> &message);
    void onVideoState(const Message<MessageCatalog::Event::VideoState> &message);

Q_SIGNALS:
    void isSecondaryChanged();
    void sourceStateChanged();

private:
    void poll();
    /// Adds an entry for a media or runtime source before the action rows, unless listed.
    void addSource(const QString &value, const QString &name);
    void addRecentSources();
    /// Chooses value (adding it if needed) and puts it first among the recent files and streams.
    void chooseMediaSource(const QString &value);
    void restoreChoice(bool firstFill);
    /// Tells the video input the box's current source.
    void sendChoice();
    void setSourceState(SourceState state, const QString &reason);
    [[nodiscard]] int sourceRows() const;

    bool m_listed = false; // a list with sources has come from the library
    SourceState m_sourceState = SourceState::NotChosen;
    QString m_sourceReason;

    QString m_currentSource; // the value last sent to the library
    bool m_isSecondary = false;
    QTimer *m_pollTimer; // a child
};
