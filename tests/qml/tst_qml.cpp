#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

#include "uitestharness.h"

using namespace Qt::StringLiterals;

// Gives every QML test the application's real registrations, as the program has them.
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { m_harness = std::make_unique<UiTestHarness>(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(u"QT_VERSION"_s, QString::fromLatin1(qVersion()));
    }
    void cleanupTestCase() { m_harness->tearDown(); }

private:
    std::unique_ptr<UiTestHarness> m_harness;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml, Setup)

#include "tst_qml.moc"
