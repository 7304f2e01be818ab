#pragma once

#include <QMetaType>
#include <QString>

/// One source of the network video runtime as its finder reports it: its name and its URL
/// address, empty texts where it reports none. A plain value; the backend's table of them is
/// keyed by name (NdiBackend::SourceInfo).
struct NdiSourceInfo
{
    QString name;
    QString urlAddress;

    friend bool operator==(const NdiSourceInfo &, const NdiSourceInfo &) = default;
};

Q_DECLARE_METATYPE(NdiSourceInfo)
