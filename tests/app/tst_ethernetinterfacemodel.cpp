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

Q_DECLARE_METATYPE(EthernetInterfaceModel::Interface)

namespace {

constexpr QNetworkInterface::InterfaceFlags kUp =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning;

Interface ethernet(const QString &name, const QStringList &addresses,
                   QNetworkInterface::InterfaceFlags flags = kUp,
                   QNetworkInterface::InterfaceType type = QNetworkInterface::Ethernet)
{
    Interface interface { name, type, flags, {} };
    for (const QString &address : addresses)
        interface.addresses.append(QHostAddress(address));
    return interface;
}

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
    void listsEthernetWithIpv4_data();
    void listsEthernetWithIpv4();
    void firstFillSelectsRememberedInterface_data();
    void firstFillSelectsRememberedInterface();
    void everyChoiceIsSent();
    void scanListsNoLoopbackAndNoDuplicates();
    void stateFollowsTheChosenInterface();

private:
    QTemporaryDir m_dir;
};

void tst_EthernetInterfaceModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
}

void tst_EthernetInterfaceModel::init()
{
    clearSettings();
}

void tst_EthernetInterfaceModel::listsEthernetWithIpv4_data()
{
    QTest::addColumn<Interface>("interface");
    QTest::addColumn<QString>("shown"); // empty: not listed

    QTest::newRow("ethernet") << ethernet(u"eth0"_s, { u"10.0.0.2"_s }) << u"eth0 (10.0.0.2)"_s;
    QTest::newRow("first IPv4 address")
            << ethernet(u"eth0"_s, { u"fe80::1"_s, u"10.0.0.3"_s, u"10.0.0.4"_s })
            << u"eth0 (10.0.0.3)"_s;
    QTest::newRow("down still listed")
            << ethernet(u"eth0"_s, { u"10.0.0.2"_s }, {}) << u"eth0 (10.0.0.2)"_s;
    QTest::newRow("IPv6 only") << ethernet(u"eth0"_s, { u"fe80::1"_s }) << QString();
    QTest::newRow("no address") << ethernet(u"eth0"_s, {}) << QString();
    QTest::newRow("loopback")
            << ethernet(u"lo"_s, { u"127.0.0.1"_s }, kUp | QNetworkInterface::IsLoopBack,
                        QNetworkInterface::Loopback)
            << QString();
    QTest::newRow("ethernet with the loopback flag alone")
            << ethernet(u"eth9"_s, { u"127.0.0.1"_s }, QNetworkInterface::IsLoopBack)
            << QString();
    QTest::newRow("ethernet with loopback among other flags")
            << ethernet(u"eth9"_s, { u"127.0.0.1"_s }, kUp | QNetworkInterface::IsLoopBack)
            << u"eth9 (127.0.0.1)"_s;
    QTest::newRow("wifi") << ethernet(u"wlan0"_s, { u"10.0.0.5"_s }, kUp, QNetworkInterface::Wifi)
                          << QString();
}

void tst_EthernetInterfaceModel::listsEthernetWithIpv4()
{
    QFETCH(Interface, interface);
    QFETCH(QString, shown);
    EthernetInterfaceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addInterfaces({ interface });
    QCOMPARE(names(model), shown.isEmpty() ? QStringList() : QStringList { shown });
    QCOMPARE(model.currentIndex(), shown.isEmpty() ? -1 : 0);
}

void tst_EthernetInterfaceModel::firstFillSelectsRememberedInterface_data()
{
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
    Settings::instance()->setEthernetInterface(remembered);

    EthernetInterfaceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CommandRecorder commands;
    const QList<Interface> interfaces { ethernet(u"eth0"_s, { u"10.0.0.2"_s }),
                                        ethernet(u"eth1"_s, { u"10.1.0.2"_s }) };
    model.addInterfaces(interfaces);
    model.addInterfaces(interfaces); // "Scan" again
    QCOMPARE(names(model), QStringList({ u"eth0 (10.0.0.2)"_s, u"eth1 (10.1.0.2)"_s }));
    QCOMPARE(model.currentIndex(), index);
    if (index < 0) {
        QCOMPARE(commands.networkController.size(), 0);
        QCOMPARE(Settings::instance()->getEthernetInterface(), remembered);
        return;
    }
    const QString chosen = interfaces.at(index).name;
    QCOMPARE(commands.networkController.size(), 1);
    QCOMPARE(commands.networkController.first().payload.interfaceName, chosen);
    QCOMPARE(commands.networkController.first().header.action, MessageCatalog::Action::Apply);
    QCOMPARE(Settings::instance()->getEthernetInterface(), chosen);
}

void tst_EthernetInterfaceModel::everyChoiceIsSent()
{
    EthernetInterfaceModel model;
    model.addInterfaces({ ethernet(u"eth0"_s, { u"10.0.0.2"_s }),
                          ethernet(u"eth1"_s, { u"10.1.0.2"_s }) });
    CommandRecorder commands;
    model.setCurrentIndex(1);
    model.setCurrentIndex(0);
    model.setCurrentIndex(5); // outside the list: nothing to send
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
    model.scan();
    const int rows = model.rowCount();
    model.scan();
    QCOMPARE(model.rowCount(), rows);

    QStringList ethernetNames;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (interface.type() == QNetworkInterface::Ethernet)
            ethernetNames.append(interface.name());
    }
    for (int row = 0; row < rows; ++row) {
        const QString value = model.index(row).data(AbstractComboBoxModel::ValueRole).toString();
        QVERIFY2(ethernetNames.contains(value), qPrintable(value));
        QVERIFY(value != u"lo"_s);
    }
}

// The state shown is that of the chosen interface, and before any is listed (one without an
// IPv4 address is not) that of the remembered one. Names no system has, so the texts are fixed.
void tst_EthernetInterfaceModel::stateFollowsTheChosenInterface()
{
    Settings::instance()->setEthernetInterface(u"tezgone7"_s);
    EthernetInterfaceModel model;
    QSignalSpy changed(&model, &EthernetInterfaceModel::interfaceStateChanged);
    QCOMPARE(model.interfaceState(), QString());
    model.addInterfaces({ ethernet(u"tezgone7"_s, { u"fe80::7"_s }) });
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.interfaceState(), u"tezgone7: not present, waiting"_s);
    QCOMPARE(changed.size(), 1);

    // Listed later, another interface is not chosen by itself: the remembered one still is.
    model.addInterfaces({ ethernet(u"tezgone8"_s, { u"10.0.0.8"_s }) });
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.interfaceState(), u"tezgone7: not present, waiting"_s);
    model.setCurrentIndex(0);
    QCOMPARE(model.interfaceState(), u"tezgone8: not present, waiting"_s);
    QCOMPARE(changed.size(), 2);
}

QTEST_GUILESS_MAIN(tst_EthernetInterfaceModel)
#include "tst_ethernetinterfacemodel.moc"
