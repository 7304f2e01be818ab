#pragma once

#include <QList>
#include <QObject>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

// Plays the library on the bus: publishes events as its components do.
class EventSource : public Publisher<MessageCatalog::Event>
{
};

// Records the commands the application sends, in order. Lives in the test's thread, where the
// bus delivers them at once.
class CommandRecorder : public QObject, public Subscriber<MessageCatalog::Command>
{
public:
    CommandRecorder()
    {
        using namespace MessageCatalog;
        subscribe<Command::Fixture>(this, &CommandRecorder::onFixture);
        subscribe<Command::VideoInput>(this, &CommandRecorder::onVideoInput);
        subscribe<Command::NetworkController>(this, &CommandRecorder::onNetworkController);
        subscribe<Command::StateRequest>(this, &CommandRecorder::onStateRequest);
    }

    QList<Message<MessageCatalog::Command::Fixture>> fixture;
    QList<Message<MessageCatalog::Command::VideoInput>> videoInput;
    QList<Message<MessageCatalog::Command::NetworkController>> networkController;
    int stateRequests = 0;

private:
    void onFixture(const Message<MessageCatalog::Command::Fixture> &message)
    {
        fixture.append(message);
    }
    void onVideoInput(const Message<MessageCatalog::Command::VideoInput> &message)
    {
        videoInput.append(message);
    }
    void onNetworkController(const Message<MessageCatalog::Command::NetworkController> &message)
    {
        networkController.append(message);
    }
    void onStateRequest(const Message<MessageCatalog::Command::StateRequest> &)
    {
        ++stateRequests;
    }
};
