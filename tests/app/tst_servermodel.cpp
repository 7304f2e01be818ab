/*
 * Feeds a ServerModel with peer reports from the bus and reads the result back through its columns
 * and roles. A report describes the own server and the peers seen at that moment; the model puts
 * the own server in row 0, keeps a row for each peer it has met and marks those absent from the
 * latest report as offline. The last test bypasses the bus and adds servers directly, because it
 * needs ids wider than a report can carry.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "app/models/server.h"
#include "app/models/servermodel.h"
#include "busprobe.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// The own id equals the master's, as for a server that is itself the master. It is negative on
// purpose: as 32 bits, -5 is 0xfffffffb, which reveals any widening that copies the sign upwards.
Message<Event::PeerController> report(const QList<PeerState> &peers)
{
    Message<Event::PeerController> message;
    message.payload.stateName = u"Master"_s;
    message.payload.ownId = -5;
    message.payload.masterId = -5;
    message.payload.peers = peers;
    message.payload.interfaceAddress = u"10.0.0.1"_s;
    message.payload.hostName = u"own"_s;
    return message;
}

const PeerState kPeerA { 11, u"10.0.0.2"_s, u"a"_s };
const PeerState kPeerB { 12, u"10.0.0.3"_s, u"b"_s };

// Reads column 2 of every row, own server first, so that one comparison covers the online state of
// the whole table.
QList<bool> onlineColumn(const ServerModel &model)
{
    QList<bool> online;
    for (int row = 0; row < model.rowCount(); ++row)
        online.append(model.index(row, 2).data().toBool());
    return online;
}

// Makes indexes the model never hands out itself, to see what data() does beyond the columns.
class ProbedServerModel : public ServerModel
{
public:
    // createIndex() is protected and checks no range, whereas index() gives an invalid index for a
    // column outside the table.
    [[nodiscard]] QModelIndex rawIndex(int row, int column) const
    {
        return createIndex(row, column);
    }
};

} // namespace

class tst_ServerModel : public QObject
{
    Q_OBJECT

private slots:
    void ownRowFirstThenPeers();
    void peersGoOfflineAndComeBack();
    void idTextKeepsEveryBit_data();
    void idTextKeepsEveryBit();
};

void tst_ServerModel::ownRowFirstThenPeers()
{
    ProbedServerModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    EventSource library;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    library.publish(report({ kPeerA, kPeerB }));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 0).data().toString(), u"own"_s);
    QCOMPARE(model.index(1, 0).data().toString(), u"a"_s);
    QCOMPARE(model.index(2, 1).data().toString(), u"10.0.0.3"_s);
    QCOMPARE(onlineColumn(model), QList<bool>({ true, true, true }));
    // The report's 32 bits are the id's low 32 bits: no upper bits are made up from the sign.
    QCOMPARE(model.index(0, 4).data().toULongLong(), quint64(0xfffffffb));
    QCOMPARE(model.index(0, 0).data(ServerModel::IdRole).toULongLong(), quint64(0xfffffffb));
    QCOMPARE(model.index(0, 0).data(ServerModel::IdTextRole).toString(), u"0xfffffffb"_s);
    QCOMPARE(model.index(0, 3).data().toString(), u"Master"_s);
    QVERIFY(model.index(1, 0).data(ServerModel::DeviceRole).toString().isEmpty());
    // The type is checked too, since toBool() above would also accept a number or a text.
    QCOMPARE(model.index(0, 2).data().typeId(), QMetaType::Bool);
    // The display role of a column beyond the last one is nothing, not a role's value.
    QCOMPARE(model.data(model.rawIndex(0, 5)), QVariant());

    QVERIFY(!changed.isEmpty());
    // The last change announced spans rows 0 to 2 and columns 0 to 4, the whole table.
    QCOMPARE(changed.last().at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changed.last().at(1).toModelIndex(), model.index(2, 4));
}

void tst_ServerModel::peersGoOfflineAndComeBack()
{
    ServerModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    EventSource library;
    library.publish(report({ kPeerA, kPeerB }));

    // Peer a is missing from this report. Its row stays and turns offline, so b keeps row 2 and
    // does not move up.
    library.publish(report({ kPeerB }));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(onlineColumn(model), QList<bool>({ true, false, true }));

    Message<Event::PeerController> later = report({ kPeerA });
    // The id is still 11, and the id is what ties a peer to its row: the new address and host name
    // replace the old ones in row 1 and no fourth row appears.
    later.payload.peers.first().address = u"10.0.0.9"_s;
    later.payload.peers.first().hostName = u"a2"_s;
    later.payload.stateName = u"HotBackup"_s;
    library.publish(later);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(onlineColumn(model), QList<bool>({ true, true, false }));
    QCOMPARE(model.index(1, 0).data().toString(), u"a2"_s);
    QCOMPARE(model.index(1, 1).data().toString(), u"10.0.0.9"_s);
    QCOMPARE(model.index(0, 3).data().toString(), u"HotBackup"_s);

    // -1 and 3 lie just outside rows 0 to 2 and give null.
    QCOMPARE(model.get(-1), nullptr);
    QCOMPARE(model.get(3), nullptr);
    QCOMPARE(qobject_cast<Server *>(model.get(1))->name(), u"a2"_s);
}

void tst_ServerModel::idTextKeepsEveryBit_data()
{
    QTest::addColumn<quint64>("id");
    QTest::addColumn<QString>("text");
    // At least eight hexadecimal digits are written, so 255 (0xff) gets six leading zeros; longer
    // ids are neither cut nor padded.
    QTest::newRow("255, padded to the 32 bits a report carries") << quint64(255)
                                                                 << u"0x000000ff"_s;
    QTest::newRow("48-bit, from a MAC address") << quint64(0x8e07e3ee6f68)
                                                << u"0x8e07e3ee6f68"_s;
    // A double, and so a number in QML, holds whole numbers exactly only up to 2^53. The text
    // carries such an id without losing its low digits.
    QTest::newRow("beyond 2^53") << quint64(0xfedcba9876543211) << u"0xfedcba9876543211"_s;
}

void tst_ServerModel::idTextKeepsEveryBit()
{
    QFETCH(quint64, id);
    QFETCH(QString, text);
    ServerModel model;
    // No report has come in, so there is no own row and the added server is row 0.
    model.addServer(id, new Server(u"peer"_s, u"10.0.0.2"_s, id, &model));
    QCOMPARE(model.index(0, 0).data(ServerModel::IdTextRole).toString(), text);
    QCOMPARE(model.index(0, 4).data().toULongLong(), id);
    QVERIFY(model.roleNames().contains(ServerModel::IdTextRole));
}

QTEST_GUILESS_MAIN(tst_ServerModel)
#include "tst_servermodel.moc"
