#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <libtez/messaging/messagecatalog.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/tez_export.h>
// Complete, not forward-declared: the meta-object of the slots taking a VideoInput * must see
// the whole type in every translation unit that moc combines.
#include <libtez/video/videoinput.h>

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcVideoBackend)

/// The provider of video inputs and of the list of sources they can take. Lives in the backend
/// thread.
class TEZ_EXPORT VideoBackend : public QObject,
                                public Subscriber<MessageCatalog::Command>,
                                public Publisher<MessageCatalog::Event>
{
    Q_OBJECT

public:
    explicit VideoBackend(QObject *parent = nullptr);
    ~VideoBackend() override = 0;

    /// The input with this index, made on first request; its thread is not started.
    virtual VideoInput *createInput(int index) = 0;

public Q_SLOTS:
    virtual void setSourceList(int inputIndex, QList<QString> sources) = 0;
    virtual void removeVideoInput(VideoInput *input) = 0;
};
