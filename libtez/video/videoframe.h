#pragma once

#include <QImage>
#include <QMetaType>
#include <QtGlobal>

#include <chrono>

/// One received video frame as it goes from a video input to its stream and the fixture jobs.
/// A plain value, passed by copy between threads; every copy shares the one image. The image's
/// pixels may belong to the video runtime (NdiReceiver wraps its buffer without copying) and go
/// back to it only when the last copy is gone, so holders release their copies promptly.
struct VideoFrame
{
    int inputIndex = 0;
    QImage image; ///< ARGB32: bytes blue, green, red, alpha in memory
    quint64 reserved0 = 0;
    quint64 reserved1 = 0;
    qint64 timestamp = 0; ///< as the runtime reports it, in 100 ns units
    std::chrono::steady_clock::time_point receivedAt; ///< when it was taken from the runtime

    friend bool operator==(const VideoFrame &, const VideoFrame &) = default;
};

Q_DECLARE_METATYPE(VideoFrame)
