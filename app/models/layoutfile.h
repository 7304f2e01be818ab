#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "layoutentry.h"

/// The layout file's format, version 1: a JSON object
/// {"version": 1, "fixtures": [{"id": "0x" and 16 hex digits, "name", "width", "height", "x",
/// "y", "rotation", "zoom", "stream"}, ...]}. Reading and writing only; no file access.
class LayoutFile
{
public:
    static constexpr int kVersion = 1;

    /// What a read found: the fixtures that could be read in file order, one problem text per
    /// fixture that could not, the top-level fields this program does not know, and the reason
    /// when the document as a whole could not be read (then nothing else is filled).
    struct Contents
    {
        QList<LayoutEntry> entries;
        QStringList entryProblems;
        QJsonObject unknownFields;
        QString error;
    };

    [[nodiscard]] static Contents parse(QByteArrayView bytes);
    [[nodiscard]] static QByteArray serialize(const QList<LayoutEntry> &entries,
                                              const QJsonObject &unknownFields = {});

    /// "0x" and 16 lower-case hex digits.
    [[nodiscard]] static QString idText(quint64 id);
};
