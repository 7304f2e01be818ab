/*
 * Gives show control tests both ends of the message bus. LibraryStandIn publishes fixture, output
 * and video events for the code under test to react to, and CommandProbe subscribes to three kinds
 * of command and keeps what arrives. A test typically publishes the state it needs, triggers the
 * show control and compares the recorded text, calling clear() between steps.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

#include "app/showcontrol/fixtureid.h"

// Plays the library on the bus: publishes events as its components do.
class LibraryStandIn : public Publisher<MessageCatalog::Event>
{
public:
    // A fixture as the pool announces it and then reports it.
    void addFixture(quint64 id, const QString &name, const QString &address)
    {
        using namespace MessageCatalog;
        Message<Event::Fixture> added;
        // The announcement carries the id alone; name, address and resolution follow in the second
        // message.
        added.header.action = Action::Added;
        // The payload's id is signed. An id with its top bit set turns negative but keeps its
        // bits, and onFixtureOutput() casts it back before formatting.
        added.payload.fixtureId = qint64(id);
        publish(added);
        Message<Event::Fixture> state;
        state.header.action = Action::Apply;
        state.payload.fixtureId = qint64(id);
        state.payload.name = name;
        state.payload.ipAddress = address;
        state.payload.resolution = QSize(96, 64);
        publish(state);
    }

    void removeFixture(quint64 id)
    {
        using namespace MessageCatalog;
        Message<Event::Fixture> removed;
        removed.header.action = Action::Removed;
        // Converted as in addFixture(), so that both name the same fixture.
        removed.payload.fixtureId = qint64(id);
        publish(removed);
    }

    // The caller supplies the whole payload, while the header keeps its defaults.
    void publishOutput(const MessagePayload<MessageCatalog::Event::Output> &payload)
    {
        Message<MessageCatalog::Event::Output> message;
        message.payload = payload;
        publish(message);
    }

    void publishPrimaryOnAir(bool primaryOnAir)
    {
        Message<MessageCatalog::Event::VideoState> message;
        message.payload.primaryOnAir = primaryOnAir;
        // Live in both cases: false stands for a primary input that has a signal but is not on
        // air.
        message.payload.primaryState = MessagePayload<MessageCatalog::Event::VideoState>::Live;
        publish(message);
    }
};

// Records the commands the show control sends, each as a line of text so that tables can name
// what they expect: "output blackout=1/2s intensity=0.5/0s freeze=0 test=grid",
// "fixture 0x... test=red muted=1 identify=5", "failover". Lives in the test's thread, where
// the bus delivers them at once.
class CommandProbe : public QObject, public Subscriber<MessageCatalog::Command>
{
public:
    CommandProbe()
    {
        using namespace MessageCatalog;
        subscribe<Command::Output>(this, &CommandProbe::onOutput);
        subscribe<Command::FixtureOutput>(this, &CommandProbe::onFixtureOutput);
        subscribe<Command::VideoInput>(this, &CommandProbe::onVideoInput);
    }

    // One line per command of any of the three kinds, in order of arrival.
    QStringList lines;
    // Whole copies of the output commands alone, for checks the text cannot express, such as
    // fields whose set flag is off. Indexes match those in lines only while no other kind of
    // command has arrived.
    QList<Message<MessageCatalog::Command::Output>> output;

    // Two commands read as "failover; output freeze=1"; none gives an empty string.
    QString text() const { return lines.join(u"; "); }
    void clear()
    {
        lines.clear();
        output.clear();
    }

private:
    void onOutput(const Message<MessageCatalog::Command::Output> &message)
    {
        output.append(message);
        const auto &p = message.payload;
        QString line = QStringLiteral("output");
        // A field appears only when its set flag is raised, so a command that changes nothing
        // leaves a bare "output". The order of these checks fixes the order in the text that tests
        // compare with.
        if (p.setBlackout)
            line += QStringLiteral(" blackout=%1/%2s")
                            .arg(int(p.blackout))
                            .arg(p.blackoutFadeSeconds);
        if (p.setIntensity)
            line += QStringLiteral(" intensity=%1/%2s")
                            .arg(p.intensity)
                            .arg(p.intensityFadeSeconds);
        if (p.setFreeze)
            line += QStringLiteral(" freeze=%1").arg(int(p.freeze));
        // An empty test name still prints " test=", which keeps it apart from a command that
        // leaves the test alone.
        if (p.setTest)
            line += QStringLiteral(" test=") + p.test;
        lines.append(line);
    }
    void onFixtureOutput(const Message<MessageCatalog::Command::FixtureOutput> &message)
    {
        const auto &p = message.payload;
        QString line = QStringLiteral("fixture ") + FixtureId::format(quint64(p.fixtureId));
        if (p.setTest)
            line += QStringLiteral(" test=") + p.test;
        if (p.setMuted)
            line += QStringLiteral(" muted=%1").arg(int(p.muted));
        // Identify has no set flag; 0 means it was not asked for and leaves no trace in the line.
        if (p.identifySeconds != 0.0)
            line += QStringLiteral(" identify=%1").arg(p.identifySeconds);
        lines.append(line);
    }
    void onVideoInput(const Message<MessageCatalog::Command::VideoInput> &message)
    {
        // A command without failover is recorded too, so an unexpected one shows up in the
        // comparison.
        lines.append(message.payload.initiateFailover ? QStringLiteral("failover")
                                                      : QStringLiteral("video input"));
    }
};
