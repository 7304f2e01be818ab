// tezscreengrab: keeps a PNG of an X display's screen up to date, for looking at an application
// that runs on a display nobody watches (the demo under Xvfb).
//
// Usage: tezscreengrab <file.png> [interval in ms, default 2000]

#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool ok = arguments.size() == 2 || arguments.size() == 3;
    const int intervalMs = arguments.size() == 3 ? arguments.at(2).toInt(&ok) : 2000;
    if (!ok || intervalMs <= 0) {
        QTextStream(stderr) << "usage: tezscreengrab <file.png> [interval in ms]" << Qt::endl;
        return 2;
    }
    const QString path = arguments.at(1);

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, [path] {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        // Written beside and renamed, so a viewer never reads half a picture.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && screen->grabWindow(0).save(&file, "PNG"))
            file.commit();
    });
    timer.start(intervalMs);
    return app.exec();
}
