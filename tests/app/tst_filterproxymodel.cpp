/*
 * Checks how FilterProxyModel orders and filters rows, using a small source model whose role names
 * can be controlled and counted. The natural text comparison is tested directly as a static
 * function, then sorting by the type of the value, then filtering by a pattern on a role chosen by
 * name. Sort results are mapped back to source rows, so an expected order is a list of the
 * positions in which the values were appended. The last test counts role name lookups to keep
 * sorting and filtering cheap.
 */
#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "app/models/filterproxymodel.h"

using namespace Qt::StringLiterals;

namespace {

// The numbers only have to differ from each other and from Qt's own roles; the proxy finds them
// through the names "value" and "ip".
constexpr int kValueRole = Qt::UserRole + 1;
constexpr int kIpRole = Qt::UserRole + 2;

// A one-column table whose roles carry the names the proxy looks for.
class NamedRolesModel : public QStandardItemModel
{
public:
    // Without the value role, rows carry their value under Qt::DisplayRole, which this model gives
    // no name.
    explicit NamedRolesModel(bool withValueRole = true)
        : m_withValueRole(withValueRole)
    {
    }

    QHash<int, QByteArray> roleNames() const override
    {
        // Counted for rolesAreLookedUpOnce(); the counter is mutable because roleNames() is const.
        ++roleNameLookups;
        QHash<int, QByteArray> names { { kIpRole, "ip" } };
        if (m_withValueRole)
            names.insert(kValueRole, "value");
        return names;
    }

    // Hides the overloads of the base class, hence the qualified call at the end.
    void appendRow(const QVariant &value, const QString &ip = QString())
    {
        auto *item = new QStandardItem; // owned by the model
        item->setData(value, m_withValueRole ? kValueRole : int(Qt::DisplayRole));
        item->setData(ip, kIpRole);
        QStandardItemModel::appendRow(item);
    }

    mutable int roleNameLookups = 0;

private:
    bool m_withValueRole;
};

} // namespace

class tst_FilterProxyModel : public QObject
{
    Q_OBJECT

private slots:
    void naturalOrder_data();
    void naturalOrder();
    void sortsByTypeOfValue_data();
    void sortsByTypeOfValue();
    void sortsByDisplayWithoutValueRole();
    void filtersByNamedRole();
    void rolesAreLookedUpOnce();
};

void tst_FilterProxyModel::naturalOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");

    QTest::newRow("numbers by value") << u"Fixture 2"_s << u"Fixture 10"_s << true;
    QTest::newRow("numbers by value, reversed") << u"fixture 10"_s << u"Fixture 2"_s << false;
    // Both numbers are 1, so the length decides: "a1" has two characters, "a01" three.
    QTest::newRow("leading zero: shorter first") << u"a1"_s << u"a01"_s << true;
    QTest::newRow("leading zero, reversed") << u"a01"_s << u"a1"_s << false;
    QTest::newRow("empty before text") << QString() << u"x"_s << true;
    QTest::newRow("text not before empty") << u"x"_s << QString() << false;
    QTest::newRow("empty not before itself") << QString() << QString() << false;
    // False in both directions means the two texts rank as equal.
    QTest::newRow("case ignored") << u"abc"_s << u"ABC"_s << false;
    QTest::newRow("case ignored, reversed") << u"ABC"_s << u"abc"_s << false;
    QTest::newRow("digits against letters as text") << u"10"_s << u"a"_s << true;
    // 99999999999 does not fit an int and counts as 0, which is less than 5. In the next row both
    // sides are 0 and the shorter text goes first.
    QTest::newRow("eleven digits count as 0") << u"x99999999999"_s << u"x5"_s << true;
    QTest::newRow("eleven digits equal to 0") << u"x0"_s << u"x99999999999"_s << true;
    QTest::newRow("int maximum fits") << u"x2147483647"_s << u"x5"_s << false;
    QTest::newRow("later chunk decides") << u"a2b3"_s << u"a2b10"_s << true;
    QTest::newRow("prefix first") << u"Fixture"_s << u"Fixture 1"_s << true;
    // U+0663 is a digit to Unicode, so it forms a number, but it converts to 0 and 0 < 1. Compared
    // as text it would come after "1" and the result would be false.
    QTest::newRow("non-ASCII digits convert to 0") << u"x\u0663"_s << u"x1"_s << true;
}

void tst_FilterProxyModel::naturalOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(FilterProxyModel::naturalLessThan(a, b), less);
}

void tst_FilterProxyModel::sortsByTypeOfValue_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QList<int>>("order"); // source rows in ascending order

    const QDateTime noon(QDate(2024, 1, 1), QTime(12, 0));
    QTest::newRow("bool") << QVariantList { true, false } << QList<int> { 1, 0 };
    QTest::newRow("int") << QVariantList { 3, -1, 2 } << QList<int> { 1, 2, 0 };
    // 4000000000 is above the int maximum; read as a signed int it would turn negative and wrongly
    // sort first.
    QTest::newRow("unsigned int") << QVariantList { 4000000000u, 1u } << QList<int> { 1, 0 };
    QTest::newRow("64-bit") << QVariantList { qint64(1) << 40, qint64(-1) }
                            << QList<int> { 1, 0 };
    QTest::newRow("float") << QVariantList { 2.5f, 0.5f } << QList<int> { 1, 0 };
    QTest::newRow("double") << QVariantList { 2.5, -0.5 } << QList<int> { 1, 0 };
    QTest::newRow("natural text")
            << QVariantList { u"Fixture 10"_s, u"Fixture 2"_s } << QList<int> { 1, 0 };
    QTest::newRow("date-time") << QVariantList { noon, noon.addSecs(-1) } << QList<int> { 1, 0 };
    QTest::newRow("date") << QVariantList { QDate(2024, 5, 1), QDate(2023, 1, 1) }
                          << QList<int> { 1, 0 };
    // Rows 2 and 1 share x = 10 and are ordered by y, 50 before 60; row 0 with x = 20 comes last
    // although its y is the smallest.
    QTest::newRow("point by x then y")
            << QVariantList { QPoint(20, 0), QPoint(10, 60), QPoint(10, 50) }
            << QList<int> { 2, 1, 0 };
    // Plain text order, not natural order: "10" goes before "9" because '1' is less than '9'.
    QTest::newRow("unsigned 64-bit as text")
            << QVariantList { quint64(9), quint64(10) } << QList<int> { 1, 0 };
    // The invalid value in row 1 leads, then 0 from row 2, then 1 from row 0.
    QTest::newRow("missing values first")
            << QVariantList { 1, QVariant(), 0 } << QList<int> { 1, 2, 0 };
}

void tst_FilterProxyModel::sortsByTypeOfValue()
{
    QFETCH(QVariantList, values);
    QFETCH(QList<int>, order);

    NamedRolesModel source;
    for (const QVariant &value : values)
        source.appendRow(value);
    FilterProxyModel proxy(false);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&source);
    proxy.sort(0);

    QList<int> sorted;
    // Source rows are compared instead of values, which also works for rows that have no value.
    for (int row = 0; row < proxy.rowCount(); ++row)
        sorted.append(proxy.mapToSource(proxy.index(row, 0)).row());
    QCOMPARE(sorted, order);
}

void tst_FilterProxyModel::sortsByDisplayWithoutValueRole()
{
    // With no "value" role the sort falls back to the display text, still in natural order: 9
    // before 10.
    NamedRolesModel source(false);
    source.appendRow(u"peer 10"_s);
    source.appendRow(u"peer 9"_s);
    FilterProxyModel proxy(false);
    proxy.setSourceModel(&source);
    proxy.sort(0);
    QCOMPARE(proxy.index(0, 0).data().toString(), u"peer 9"_s);
    proxy.setSearchString(u"10"_s); // no "value" role: the filter keeps everything
    QCOMPARE(proxy.rowCount(), 2);
}

void tst_FilterProxyModel::filtersByNamedRole()
{
    NamedRolesModel source;
    source.appendRow(u"Fixture A"_s, u"10.0.0.1"_s);
    source.appendRow(u"old fix"_s, u"10.0.0.2"_s);
    source.appendRow(u"Lamp"_s, u"192.168.0.1"_s);
    FilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&source);
    QSignalSpy searchChanged(&proxy, &FilterProxyModel::searchStringChanged);

    // Matches "Fixture A" and "old fix": case is ignored and the match may be anywhere in the
    // text.
    proxy.setSearchString(u"Fix"_s);
    QCOMPARE(proxy.rowCount(), 2);
    QCOMPARE(searchChanged.size(), 1);

    proxy.setSearchString(u"("_s); // not a pattern: the filter stays
    QCOMPARE(proxy.searchString(), u"Fix"_s);
    QCOMPARE(proxy.rowCount(), 2);
    QCOMPARE(searchChanged.size(), 1);

    // The pattern "Fix" stays in force and is applied to the addresses at once; none contains it.
    proxy.setRoleName(u"ip"_s);
    QCOMPARE(proxy.rowCount(), 0);
    proxy.setSearchString(u"^10\\."_s);
    QCOMPARE(proxy.rowCount(), 2);

    // A role name the source does not have switches the filter off, so all three rows return
    // although the pattern is still set.
    proxy.setRoleName(u"nosuchrole"_s);
    QCOMPARE(proxy.rowCount(), 3);
    proxy.setRoleName(u"value"_s);
    proxy.setSearchString(QString());
    QCOMPARE(proxy.rowCount(), 3);
}

// Sorting and filtering ask for the rows' values many times; the role names behind them are
// looked up once, not per comparison (a table's names are a fresh hash at every call).
void tst_FilterProxyModel::rolesAreLookedUpOnce()
{
    NamedRolesModel source;
    // 37 and 200 have no common factor, so this yields each number from 0 to 199 once in mixed
    // order: 0, 37, 74 and so on.
    for (int i = 0; i < 200; ++i)
        source.appendRow(u"Fixture %1"_s.arg((i * 37) % 200), u"10.0.0.%1"_s.arg(i));
    FilterProxyModel proxy(false);
    proxy.setSourceModel(&source);
    // Taken after the source is attached, so lookups made while attaching do not count.
    const int before = source.roleNameLookups;
    proxy.sort(0);
    proxy.setSearchString(u"Fixture 1"_s);
    // The pattern also keeps 10 to 19 and 100 to 199; natural order puts "Fixture 1" in front of
    // them.
    QCOMPARE(proxy.index(0, 0).data(kValueRole).toString(), u"Fixture 1"_s);
    QCOMPARE(source.roleNameLookups - before, 1);
}

QTEST_GUILESS_MAIN(tst_FilterProxyModel)
#include "tst_filterproxymodel.moc"
