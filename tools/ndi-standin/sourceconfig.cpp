/*
 * Supplies the sources to play, either a built-in list or one read from JSON. Parsing is all or
 * nothing: entries are checked in order and the first unusable one ends it with a reason and no
 * list, so a caller can keep what it had. Absent members keep the defaults of SourceConfig, and
 * unknown members are ignored.
 */
#include "sourceconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

using namespace Qt::StringLiterals;

namespace NdiStandin {

// Size, rate and state are left at the defaults of SourceConfig: 1920 x 1080, 60 fps, live.
QList<SourceConfig> defaultSources()
{
    return {
        { u"VENDREL-TEST.local (Static A)"_s, u"127.0.0.1:5961"_s, Pattern::A },
        { u"VENDREL-TEST.local (Static B)"_s, u"127.0.0.1:5962"_s, Pattern::B },
        { u"VENDREL-TEST.local (Motion)"_s, u"127.0.0.1:5963"_s, Pattern::Motion },
    };
}

namespace {

// Lets a check store its reason and return the empty result in one statement; error may be null.
std::optional<QList<SourceConfig>> fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

// Reads an optional integer member within [1, kMaxSide]; false when present and unusable.
bool readSide(const QJsonObject &entry, QLatin1StringView key, int *side)
{
    const QJsonValue value = entry.value(key);
    if (value.isUndefined())
        return true;
    // A value that is not a number becomes -1 and fails the range test. 1080 passes, while 0, 1.5
    // and 8193 do not. The cast to int comes after the test, so it cannot overflow.
    const double number = value.toDouble(-1.0);
    if (!value.isDouble() || number < 1.0 || number > kMaxSide || std::floor(number) != number)
        return false;
    *side = int(number);
    return true;
}

} // namespace

std::optional<QList<SourceConfig>> parseSourceConfig(QByteArrayView json, QString *error)
{
    QJsonParseError parseError;
    // Wraps the caller's bytes without copying them, which works because the document is parsed
    // before this call returns.
    const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), json.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(error, parseError.errorString());
    if (!document.isObject())
        return fail(error, u"the top level is not an object"_s);
    const QJsonValue list = document.object().value("sources"_L1);
    if (!list.isArray())
        return fail(error, u"\"sources\" is not an array"_s);

    QList<SourceConfig> sources;
    const QJsonArray array = list.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Counts from 0, so the second entry is reported as "source 1: ".
        const QString where = u"source %1: "_s.arg(i);
        if (!array.at(i).isObject())
            return fail(error, where + u"not an object"_s);
        const QJsonObject entry = array.at(i).toObject();
        SourceConfig source;

        const QJsonValue name = entry.value("name"_L1);
        if (!name.isString() || name.toString().isEmpty())
            return fail(error, where + u"\"name\" is missing or empty"_s);
        source.name = name.toString();

        const QJsonValue url = entry.value("url"_L1);
        if (!url.isUndefined() && !url.isString())
            return fail(error, where + u"\"url\" is not a text"_s);
        // An undefined value converts to an empty string, so a source without a URL gets an empty
        // one.
        source.url = url.toString();

        const QJsonValue pattern = entry.value("pattern"_L1);
        if (!pattern.isUndefined()) {
            // Anything but a string gives empty text here and so ends in the error branch.
            const QString text = pattern.toString();
            if (text == "a"_L1)
                source.pattern = Pattern::A;
            else if (text == "b"_L1)
                source.pattern = Pattern::B;
            else if (text == "motion"_L1)
                source.pattern = Pattern::Motion;
            else
                return fail(error, where + u"\"pattern\" is not a, b or motion"_s);
        }

        if (!readSide(entry, "width"_L1, &source.width)
            || !readSide(entry, "height"_L1, &source.height))
            return fail(error, where + u"\"width\" or \"height\" is not a whole number in 1..%1"_s.arg(kMaxSide));

        const QJsonValue fps = entry.value("fps"_L1);
        if (!fps.isUndefined()) {
            const double rate = fps.toDouble(-1.0);
            // Zero has to be refused because receivers divide by the rate to get the frame period.
            if (!fps.isDouble() || !(rate > 0.0) || rate > kMaxFps)
                return fail(error, where + u"\"fps\" is not a number in (0, %1]"_s.arg(kMaxFps));
            source.fps = rate;
        }

        const QJsonValue state = entry.value("state"_L1);
        if (!state.isUndefined()) {
            const QString text = state.toString();
            if (text == "live"_L1)
                source.state = SourceState::Live;
            else if (text == "stalled"_L1)
                source.state = SourceState::Stalled;
            else if (text == "absent"_L1)
                source.state = SourceState::Absent;
            else
                return fail(error, where + u"\"state\" is not live, stalled or absent"_s);
        }
        sources.append(source);
    }
    return sources;
}

} // namespace NdiStandin
