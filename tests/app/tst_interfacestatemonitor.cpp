#include <QTest>

#include <support/testnetwork.h>

#include "app/models/interfacestatemonitor.h"

using namespace Qt::StringLiterals;
using Snapshot = InterfaceStateMonitor::Snapshot;

Q_DECLARE_METATYPE(InterfaceStateMonitor::Snapshot)

class tst_InterfaceStateMonitor : public QObject
{
    Q_OBJECT

private slots:
    void describe_data();
    void describe();
    void followsTheSystemInterface();
};

void tst_InterfaceStateMonitor::describe_data()
{
    QTest::addColumn<Snapshot>("snapshot");
    QTest::addColumn<QString>("text");

    const QHostAddress v4(u"10.0.0.1"_s);
    const QHostAddress v6(u"fe80::1"_s);
    QTest::newRow("nothing chosen") << Snapshot {} << QString();
    QTest::newRow("absent") << Snapshot { u"eth1"_s, false, false, false, {} }
                            << u"eth1: not present, waiting"_s;
    QTest::newRow("down") << Snapshot { u"eth1"_s, true, false, false, { v4 } }
                          << u"eth1: link down"_s;
    QTest::newRow("up without carrier") << Snapshot { u"eth1"_s, true, true, false, { v4 } }
                                        << u"eth1: link down"_s;
    QTest::newRow("link, IPv6 only") << Snapshot { u"eth1"_s, true, true, true, { v6 } }
                                     << u"eth1: no IPv4 address, waiting"_s;
    QTest::newRow("link, no address") << Snapshot { u"eth1"_s, true, true, true, {} }
                                      << u"eth1: no IPv4 address, waiting"_s;
    QTest::newRow("connected") << Snapshot { u"eth1"_s, true, true, true, { v6, v4 } }
                               << u"eth1: connected"_s;
}

void tst_InterfaceStateMonitor::describe()
{
    QFETCH(Snapshot, snapshot);
    QFETCH(QString, text);
    QCOMPARE(InterfaceStateMonitor::describe(snapshot), text);
}

// A real interface of a test host loses its address and its link and gets them back; the text
// follows each change, and only changes are announced.
void tst_InterfaceStateMonitor::followsTheSystemInterface()
{
    TEZ_REQUIRE_TEST_NETWORK();
    TestSupport::TestNetwork network;
    QVERIFY2(network.build({ { u"host"_s, u"eth1"_s, u"198.18.9.1/24"_s, {} } }),
             qPrintable(network.errorString()));
    QVERIFY(network.enter(u"host"_s));

    InterfaceStateMonitor monitor;
    QStringList texts;
    connect(&monitor, &InterfaceStateMonitor::stateTextChanged, this,
            [&] { texts.append(monitor.stateText()); });
    monitor.setInterfaceName(u"eth1"_s);
    QTRY_COMPARE(monitor.stateText(), u"eth1: connected"_s);

    QVERIFY2(network.ip(u"host"_s, { u"addr"_s, u"flush"_s, u"dev"_s, u"eth1"_s }),
             qPrintable(network.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(monitor.stateText(), u"eth1: no IPv4 address, waiting"_s, 5000);
    QVERIFY2(network.ip(u"host"_s, { u"link"_s, u"set"_s, u"eth1"_s, u"down"_s }),
             qPrintable(network.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(monitor.stateText(), u"eth1: link down"_s, 5000);
    QVERIFY2(network.ip(u"host"_s, { u"link"_s, u"set"_s, u"eth1"_s, u"up"_s }),
             qPrintable(network.errorString()));
    QVERIFY2(network.ip(u"host"_s, { u"addr"_s, u"add"_s, u"198.18.9.1/24"_s, u"dev"_s, u"eth1"_s }),
             qPrintable(network.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(monitor.stateText(), u"eth1: connected"_s, 5000);
    for (qsizetype i = 1; i < texts.size(); ++i)
        QVERIFY2(texts.at(i) != texts.at(i - 1), qPrintable(texts.join(u", "_s)));

    monitor.setInterfaceName(u"eth9"_s);
    QCOMPARE(monitor.stateText(), u"eth9: not present, waiting"_s);
    monitor.setInterfaceName(QString());
    QCOMPARE(monitor.stateText(), QString());
}

QTEST_GUILESS_MAIN(tst_InterfaceStateMonitor)
#include "tst_interfacestatemonitor.moc"
