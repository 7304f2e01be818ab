#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QString>

// Points the application's settings store at an INI file under directory, away from the user's
// own store, with the application's identity; its per-user data (the layout file) goes under
// directory too. Call before the first Settings object is made.
inline void isolateSettings(const QString &directory)
{
    qputenv("XDG_DATA_HOME", directory.toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Brelo Systems"));
    QCoreApplication::setApplicationName(QStringLiteral("vendrel"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, directory);
}

// Empties the store between tests.
inline void clearSettings()
{
    QSettings store(QSettings::UserScope);
    store.clear();
    store.sync();
}
