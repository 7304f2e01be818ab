/*
 * Drives EthernetInterfaceModel through hand-built interface lists and, in one test, through a
 * real scan, and checks what it lists, selects, stores and sends. A fill goes in through
 * addInterfaces(); the results are read back as row labels, the current index, the Settings entry
 * and the commands a CommandRecorder has collected. An EventSource plays the library in the other
 * direction by publishing network states to the model. The tests share the application's Settings,
 * so these are moved to a temporary directory once and cleared before each test.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/models/ethernetinterfacemodel.h"
#include "app/settings.h"
#include "busprobe.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;
using Interface = EthernetInterfaceModel::Interface;

// Test data columns are stored through the meta-type system, so addColumn<Interface>() and QFETCH
// need this. It specializes a Qt template and therefore has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(EthernetInterfaceModel::Interface)

namespace {

// Default flags of the helper below, so that a test row names flags only where they matter to it.
constexpr QNetworkInterface::InterfaceFlags kUp =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning;

// Builds an interface without asking the system. The addresses keep the order given, which the
// "first IPv4 address" row depends on.
Interface ethernet(const QString &name, const QStringList &addresses,
                   QNetworkInterface::InterfaceFlags flags = kUp,
                   QNetworkInterface::InterfaceType type = QNetworkInterface::Ethernet)
{
    // Filled by position: type comes before flags here, the reverse of this function's parameters.
    Interface interface { name, type, flags, {} };
    for (const QString &address : addresses)
        interface.addresses.append(QHostAddress(address));
    return interface;
}

// Collects the labels in row order through the model's public role, so a comparison with a list
// checks text, order and number of rows at once.
QStringList names(const EthernetInterfaceModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row).data(AbstractComboBoxModel::NameRole).toString());
    return names;
}

} // namespace

class tst_EthernetInterfaceModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void listsEthernetInterfaces_data();
    void listsEthernetInterfaces();
    void firstFillSelectsRememberedInterface_data();
    void firstFillSelectsRememberedInterface();
    void rememberedInterfaceWithoutAddressIsChosen();
    void everyChoiceIsSent();
    void scanListsNoLoopbackAndNoDuplicates();
    void stateComesFromTheLibrary();
    void choiceGoesAgainWhenTheLibraryMissedIt();

private:
    // Holds the redirected settings; as a member it lives as long as the test object and removes
    // the directory when destroyed.
    QTemporaryDir m_dir;
};

void tst_EthernetInterfaceModel::initTestCase()
{
    // QVERIFY leaves the function on failure, so the settings are never pointed at a directory
    // that could not be made.
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
}

// Qt Test calls this before every test function and every data row. Without it an interface stored
// by one row would be the remembered one in the next and change which entry gets selected.
void tst_EthernetInterfaceModel::init()
{
    clearSettings();
}

void tst_EthernetInterfaceModel::listsEthernetInterfaces_data()
{
    QTest::addColumn<Interface>("interface");
    QTest::addColumn<QString>("shown"); // empty: not listed

    QTest::newRow("ethernet") << ethernet(u"eth0"_s, { u"10.0.0.2"_s }) << u"eth0 (10.0.0.2)"_s;
    QTest::newRow("first IPv4 address")
            << ethernet(u"eth0"_s, { u"fe80::1"_s, u"10.0.0.3"_s, u"10.0.0.4"_s })
            << u"eth0 (10.0.0.3)"_s;
    // The empty flags mean neither up nor running; the label is the same as for an interface that
    // is up.
    QTest::newRow("down still listed")
            << ethernet(u"eth0"_s, { u"10.0.0.2"_s }, {}) << u"eth0 (10.0.0.2)"_s;
    QTest::newRow("IPv6 only") << ethernet(u"eth0"_s, { u"fe80::1"_s })
                               << u"eth0 (no IPv4 address)"_s;
    QTest::newRow("no address") << ethernet(u"eth0"_s, {}) << u"eth0 (no IPv4 address)"_s;
    QTest::newRow("loopback")
            << ethernet(u"lo"_s, { u"127.0.0.1"_s }, kUp | QNetworkInterface::IsLoopBack,
                        QNetworkInterface::Loopback)
            << QString();
    // Read this with the next row: an interface of type Ethernet is left out when IsLoopBack is
    // its only flag, and listed when the kUp flags are set as well.
    QTest::newRow("ethernet with the loopback flag alone")
            << ethernet(u"eth9"_s, { u"127.0.0.1"_s }, QNetworkInterface::IsLoopBack)
            << QString();
    QTest::newRow("ethernet with loopback among other flags")
            << ethernet(u"eth9"_s, { u"127.0.0.1"_s }, kUp | QNetworkInterface::IsLoopBack)
            << u"eth9 (127.0.0.1)"_s;
    // Flags and address would pass for a listed interface, so the type alone keeps this one out.
    QTest::newRow("wifi") << ethernet(u"wlan0"_s, { u"10.0.0.5"_s }, kUp, QNetworkInterface::Wifi)
                          << QString();
}

void tst_EthernetInterfaceModel::listsEthernetInterfaces()
{
    QFETCH(Interface, interface);
    QFETCH(QString, shown);
    EthernetInterfaceModel model;
    // Attached before the fill, so that it sees the rows being inserted; a breach of the item
    // model rules is reported as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addInterfaces({ interface });
    QCOMPARE(names(model), shown.isEmpty() ? QStringList() : QStringList { shown });
    // Nothing is remembered here, so a listed interface is selected as the first row, while an
    // empty list has no current index.
    QCOMPARE(model.currentIndex(), shown.isEmpty() ? -1 : 0);
}

void tst_EthernetInterfaceModel::firstFillSelectsRememberedInterface_data()
{
    // The index is the row expected after the fill, in a list of eth0 and eth1. An empty name
    // falls back to row 0, but a name that is not in the list gives -1 and not the first row.
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<int>("index");
    QTest::newRow("remembered") << u"eth1"_s << 1;
    QTest::newRow("nothing remembered") << QString() << 0;
    QTest::newRow("remembered one is gone") << u"eth7"_s << -1;
}

void tst_EthernetInterfaceModel::firstFillSelectsRememberedInterface()
{
    QFETCH(QString, remembered);
    QFETCH(int, index);
    // Has to be stored before the fill, because the first fill decides the selection from it.
    Settings::instance()->setEthernetInterface(remembered);

    EthernetInterfaceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Created before the fill, since the selection made by the fill is what sends the command.
    CommandRecorder commands;
    const QList<Interface> interfaces { ethernet(u"eth0"_s, { u"10.0.0.2"_s }),
                                        ethernet(u"eth1"_s, { u"10.1.0.2"_s }) };
    model.addInterfaces(interfaces);
    // The same list a second time must add no rows and send nothing: the checks below still expect
    // two names and one command.
    model.addInterfaces(interfaces); // "Scan" again
    QCOMPARE(names(model), QStringList({ u"eth0 (10.0.0.2)"_s, u"eth1 (10.1.0.2)"_s }));
    QCOMPARE(model.currentIndex(), index);
    if (index < 0) {
        // Not listed, but still the user's choice: the library follows it and waits for it.
        QCOMPARE(commands.networkController.size(), 1);
        QCOMPARE(commands.networkController.first().payload.interfaceName, remembered);
        QCOMPARE(Settings::instance()->getEthernetInterface(), remembered);
        return;
    }
    // With nothing remembered this is eth0, so the last check also shows that the automatic choice
    // is written to the settings, which were empty before.
    const QString chosen = interfaces.at(index).name;
    QCOMPARE(commands.networkController.size(), 1);
    QCOMPARE(commands.networkController.first().payload.interfaceName, chosen);
    QCOMPARE(commands.networkController.first().header.action, MessageCatalog::Action::Apply);
    QCOMPARE(Settings::instance()->getEthernetInterface(), chosen);
}

// The remembered interface has no address yet at start: it is chosen all the same, so that the
// library follows it, and its entry says so until a scan finds the address.
void tst_EthernetInterfaceModel::rememberedInterfaceWithoutAddressIsChosen()
{
    Settings::instance()->setEthernetInterface(u"tz0"_s);
    EthernetInterfaceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CommandRecorder commands;
    model.addInterfaces({ ethernet(u"eth0"_s, { u"10.0.0.2"_s }), ethernet(u"tz0"_s, {}) });
    QCOMPARE(names(model), QStringList({ u"eth0 (10.0.0.2)"_s, u"tz0 (no IPv4 address)"_s }));
    QCOMPARE(model.currentIndex(), 1);
    QCOMPARE(commands.networkController.size(), 1);
    QCOMPARE(commands.networkController.first().payload.interfaceName, u"tz0"_s);

    // Starts after the first fill, so it counts only what the second one changes. The tz0 label is
    // the only one that differs, and the row is updated in place, which keeps index 1 selected.
    QSignalSpy renamed(&model, &QAbstractItemModel::dataChanged);
    model.addInterfaces({ ethernet(u"eth0"_s, { u"10.0.0.2"_s }),
                          ethernet(u"tz0"_s, { u"10.7.0.1"_s }) });
    QCOMPARE(names(model), QStringList({ u"eth0 (10.0.0.2)"_s, u"tz0 (10.7.0.1)"_s }));
    QCOMPARE(renamed.size(), 1);
    QCOMPARE(model.currentIndex(), 1);
    // The library follows the interface by name; an address is no new choice.
    QCOMPARE(commands.networkController.size(), 1);
}

void tst_EthernetInterfaceModel::everyChoiceIsSent()
{
    EthernetInterfaceModel model;
    model.addInterfaces({ ethernet(u"eth0"_s, { u"10.0.0.2"_s }),
                          ethernet(u"eth1"_s, { u"10.1.0.2"_s }) });
    // Created after the fill, so the selection made by the fill is not among the recorded
    // commands.
    CommandRecorder commands;
    model.setCurrentIndex(1);
    model.setCurrentIndex(0);
    model.setCurrentIndex(5); // outside the list: nothing to send
    // Row 0 was also the last choice sent, yet it is expected again: eth1, eth0, eth0. The model
    // may not drop a choice for being equal to the previous command.
    model.setCurrentIndex(0);
    QStringList sent;
    for (const auto &command : std::as_const(commands.networkController))
        sent.append(command.payload.interfaceName);
    QCOMPARE(sent, QStringList({ u"eth1"_s, u"eth0"_s, u"eth0"_s }));
}

void tst_EthernetInterfaceModel::scanListsNoLoopbackAndNoDuplicates()
{
    // The machine's own interfaces, enumerated only: choosing one sends a bus command, never a
    // packet.
    EthernetInterfaceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Two scans in a row have to give the same number of rows; this relies on the machine's
    // interfaces staying the same between them.
    model.scan();
    const int rows = model.rowCount();
    model.scan();
    QCOMPARE(model.rowCount(), rows);

    QStringList ethernetNames;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (interface.type() == QNetworkInterface::Ethernet)
            ethernetNames.append(interface.name());
    }
    // Checks one direction only: what is listed must be Ethernet. An Ethernet interface missing
    // from the list does not fail, and on a machine with none the loop does not run.
    for (int row = 0; row < rows; ++row) {
        const QString value = model.index(row).data(AbstractComboBoxModel::ValueRole).toString();
        QVERIFY2(ethernetNames.contains(value), qPrintable(value));
        QVERIFY(value != u"lo"_s);
    }
}

// The state shown is the library's own, whatever the model knows of the system.
void tst_EthernetInterfaceModel::stateComesFromTheLibrary()
{
    EthernetInterfaceModel model;
    QSignalSpy changed(&model, &EthernetInterfaceModel::interfaceStateChanged);
    model.addInterfaces({ ethernet(u"tz0"_s, { u"10.7.0.1"_s }) });
    // The model already knows the name and address of tz0, but reports no state until the library
    // has published one.
    QCOMPARE(model.interfaceState(), QString());

    EventSource library;
    Message<MessageCatalog::Event::NetworkState> state;
    state.payload.interfaceName = u"tz0"_s;
    // The interface exists, but the bound and joined flags are not set, which is why
    // interfaceConnected() is expected to be false below.
    state.payload.exists = true;
    state.payload.stateText = u"tz0: not listening (ports taken)"_s;
    state.payload.problem = u"another controller on this host already uses the Tez ports"_s;
    library.publish(state);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.interfaceState(), u"tz0: not listening (ports taken)"_s);
    QCOMPARE(model.interfaceProblem(), state.payload.problem);
    QVERIFY(!model.interfaceConnected());

    // The message is reused, so name and exists carry over. With all three flags set and the
    // problem cleared the interface counts as connected, and the old problem text must be gone.
    state.payload.groupBound = state.payload.statusBound = state.payload.joined = true;
    state.payload.problem.clear();
    state.payload.stateText = u"tz0: connected"_s;
    library.publish(state);
    QCOMPARE(model.interfaceState(), u"tz0: connected"_s);
    QCOMPARE(model.interfaceProblem(), QString());
    QVERIFY(model.interfaceConnected());
}

// A choice sent before the library was up is lost: the library's first state names no interface,
// and the model sends its choice again, once.
void tst_EthernetInterfaceModel::choiceGoesAgainWhenTheLibraryMissedIt()
{
    Settings::instance()->setEthernetInterface(u"tz0"_s);
    EthernetInterfaceModel model;
    CommandRecorder commands;
    model.addInterfaces({ ethernet(u"tz0"_s, { u"10.7.0.1"_s }) });
    QCOMPARE(commands.networkController.size(), 1);

    EventSource library;
    Message<MessageCatalog::Event::NetworkState> state;
    library.publish(state);
    QCOMPARE(commands.networkController.size(), 2);
    QCOMPARE(commands.networkController.last().payload.interfaceName, u"tz0"_s);
    // A new text makes this more than a repeat of the first state. It still names no interface,
    // but the choice has already been sent again, so the count stays at 2.
    state.payload.stateText = u"waiting"_s;
    library.publish(state);
    QCOMPARE(commands.networkController.size(), 2);

    // The library now names the chosen interface, so there is nothing left to send.
    state.payload.interfaceName = u"tz0"_s;
    state.payload.stateText = u"tz0: connected"_s;
    library.publish(state);
    QCOMPARE(commands.networkController.size(), 2);
}

QTEST_GUILESS_MAIN(tst_EthernetInterfaceModel)
#include "tst_ethernetinterfacemodel.moc"
