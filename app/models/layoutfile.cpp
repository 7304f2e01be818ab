/*
 * Translates between the bytes of a layout document and a list of entries, strict about values but
 * tolerant of fields it does not know. Reading checks the document as a whole first and gives up
 * on the first fault there; after that each entry is judged alone, so a bad one costs only itself
 * and leaves a problem text. Unknown fields are collected at both levels and writing starts from
 * them, which lets them survive a read and a rewrite. Nothing is kept between calls.
 */
#include "layoutfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kVersionKey = u"version"_s;
const QString kFixturesKey = u"fixtures"_s;
// Must name each key that parseEntry() reads and serialize() writes; a key left out here would
// also be collected as an unknown field.
const QStringList kEntryKeys { u"id"_s,       u"name"_s, u"width"_s, u"height"_s, u"x"_s,
                               u"y"_s,        u"rotation"_s, u"zoom"_s, u"stream"_s };

// The value as a finite number, if it is one.
std::optional<double> finiteNumber(const QJsonValue &value)
{
    // QJsonValue holds every JSON number as isDouble(), whole ones included; a number in quotes is
    // a string and is refused.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// An integral number within [minimum, maximum]; missing gives fallback.
std::optional<int> integerField(const QJsonObject &object, const QString &key, int minimum,
                                int maximum, std::optional<int> fallback)
{
    // Passing an empty fallback makes the field required, since the caller then sees a missing
    // value and a bad one alike. A JSON null is not undefined, so it is refused rather than
    // replaced by the fallback.
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return fallback;
    const std::optional<double> number = finiteNumber(value);
    // 54.0 passes and 54.5 does not. The range has to be checked before the cast below, because
    // converting a double that does not fit an int is undefined.
    if (!number || std::trunc(*number) != *number || *number < minimum || *number > maximum)
        return std::nullopt;
    return int(*number);
}

std::optional<float> realField(const QJsonObject &object, const QString &key, float fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return fallback;
    const std::optional<double> number = finiteNumber(value);
    // Checked while still a double: a value such as 1e300 is finite here but has no finite float.
    if (!number || std::abs(*number) > std::numeric_limits<float>::max())
        return std::nullopt;
    return float(*number);
}

// The double whose shortest text is the float's own shortest text, so that 0.1f is written as
// 0.1 and reads back as exactly 0.1f.
double toJsonNumber(float value)
{
    // to_chars without a precision writes the shortest text that reads back as the same float, and
    // 32 characters are ample for that. A plain widening of 0.1f would put 0.10000000149011612
    // into the file.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double result = value;
    std::from_chars(text, written.ptr, result);
    return result;
}

// On failure fills problem and returns nothing; on success leaves problem untouched. parse()
// relies on this, as it tells the two apart by whether the text is empty.
std::optional<LayoutEntry> parseEntry(const QJsonValue &value, QString *problem)
{
    static const QRegularExpression idPattern(u"^0[xX][0-9a-fA-F]{16}$"_s);
    if (!value.isObject()) {
        *problem = u"not an object"_s;
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    LayoutEntry entry;
    // toString() gives an empty text for a missing id or one that is not a string, so the pattern
    // refuses those as well.
    const QString idText = object.value(u"id"_s).toString();
    if (!idPattern.match(idText).hasMatch()) {
        *problem = u"no id of the form 0x and 16 hex digits"_s;
        return std::nullopt;
    }
    // The pattern has guaranteed 16 hex digits after the prefix, which always fit 64 bits, so the
    // conversion needs no check of its own.
    entry.id = idText.sliced(2).toULongLong(nullptr, 16);
    if (entry.id == 0) {
        *problem = u"id 0"_s;
        return std::nullopt;
    }
    // From here on the id is known and can be named in the problem texts; the earlier ones are
    // placed only by the number that parse() puts in front.
    const QString where = LayoutFile::idText(entry.id) + u": "_s;
    const QJsonValue name = object.value(u"name"_s);
    if (!name.isUndefined() && !name.isString()) {
        *problem = where + u"name is not a text"_s;
        return std::nullopt;
    }
    // A missing name is accepted and becomes an empty one.
    entry.name = name.toString();

    constexpr int kMaxInt = std::numeric_limits<int>::max();
    constexpr int kMinInt = std::numeric_limits<int>::min();
    // The fallbacks come from the freshly made entry, so a file without a size gets the defaults
    // of LayoutEntry, 54 x 36.
    const auto width = integerField(object, u"width"_s, 0, 65535, entry.resolution.width());
    const auto height = integerField(object, u"height"_s, 0, 65535, entry.resolution.height());
    // No fallback: an entry without a position is refused, while size, stream, rotation and zoom
    // may be missing.
    const auto x = integerField(object, u"x"_s, kMinInt, kMaxInt, std::nullopt);
    const auto y = integerField(object, u"y"_s, kMinInt, kMaxInt, std::nullopt);
    const auto stream = integerField(object, u"stream"_s, 0, 255, 0);
    const auto rotation = realField(object, u"rotation"_s, 0.0f);
    const auto zoom = realField(object, u"zoom"_s, 1.0f);
    if (!width || !height) {
        *problem = where + u"width and height must be whole numbers from 0 to 65535"_s;
        return std::nullopt;
    }
    if (!x || !y) {
        *problem = where + u"x and y must be whole numbers"_s;
        return std::nullopt;
    }
    if (!stream) {
        *problem = where + u"stream must be a whole number from 0 to 255"_s;
        return std::nullopt;
    }
    if (!rotation || !zoom) {
        *problem = where + u"rotation and zoom must be numbers"_s;
        return std::nullopt;
    }
    entry.resolution = QSize(*width, *height);
    entry.placement.position = QPoint(*x, *y);
    entry.placement.rotation = *rotation;
    entry.placement.zoom = *zoom;
    entry.stream = *stream;
    for (auto field = object.begin(); field != object.end(); ++field) {
        if (!kEntryKeys.contains(field.key()))
            entry.unknownFields.insert(field.key(), field.value());
    }
    return entry;
}

} // namespace

QString LayoutFile::idText(quint64 id)
{
    // Padded with zeros to the full width, so id 255 becomes 0x00000000000000ff and matches the
    // pattern that parseEntry() demands.
    return u"0x%1"_s.arg(id, 16, 16, QChar(u'0'));
}

LayoutFile::Contents LayoutFile::parse(QByteArrayView bytes)
{
    Contents contents;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        contents.error = u"not valid JSON (%1 at offset %2)"_s.arg(parseError.errorString())
                                 .arg(parseError.offset);
        return contents;
    }
    if (!document.isObject()) {
        contents.error = u"not a JSON object"_s;
        return contents;
    }
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(kVersionKey);
    // Any other version ends the read before the fixtures are looked at, since their fields could
    // mean something else there.
    if (!version.isDouble() || version.toDouble() != kVersion) {
        contents.error = version.isUndefined()
                ? u"no version"_s
                : u"version %1, only %2 is known"_s.arg(version.toVariant().toString())
                          .arg(kVersion);
        return contents;
    }
    const QJsonValue fixtures = root.value(kFixturesKey);
    if (!fixtures.isArray()) {
        contents.error = u"no list of fixtures"_s;
        return contents;
    }
    // Holds the ids of accepted entries only, so a refused entry does not block a later one with
    // the same id.
    QSet<quint64> seen;
    const QJsonArray list = fixtures.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString problem;
        const std::optional<LayoutEntry> entry = parseEntry(list.at(i), &problem);
        // The first of two equal ids wins. Setting the problem text sends the second down the same
        // path as an unreadable entry, although it was parsed.
        if (entry && seen.contains(entry->id))
            problem = idText(entry->id) + u": listed twice"_s;
        if (!problem.isEmpty()) {
            // Counted from 1, so the first element of the list is reported as fixture 1.
            contents.entryProblems.append(u"fixture %1: %2"_s.arg(i + 1).arg(problem));
            continue;
        }
        seen.insert(entry->id);
        contents.entries.append(*entry);
    }
    for (auto field = root.begin(); field != root.end(); ++field) {
        // These two are left out because serialize() writes its own.
        if (field.key() != kVersionKey && field.key() != kFixturesKey)
            contents.unknownFields.insert(field.key(), field.value());
    }
    return contents;
}

QByteArray LayoutFile::serialize(const QList<LayoutEntry> &entries,
                                 const QJsonObject &unknownFields)
{
    QJsonArray list;
    for (const LayoutEntry &entry : entries) {
        // Unknown fields go in first, so that a known key inserted afterwards replaces a field of
        // the same name.
        QJsonObject object = entry.unknownFields;
        object.insert(u"id"_s, idText(entry.id));
        object.insert(u"name"_s, entry.name);
        object.insert(u"width"_s, entry.resolution.width());
        object.insert(u"height"_s, entry.resolution.height());
        object.insert(u"x"_s, entry.placement.position.x());
        object.insert(u"y"_s, entry.placement.position.y());
        object.insert(u"rotation"_s, toJsonNumber(entry.placement.rotation));
        object.insert(u"zoom"_s, toJsonNumber(entry.placement.zoom));
        object.insert(u"stream"_s, entry.stream);
        list.append(object);
    }
    // The same order as for the entries: version and list are set last and override whatever the
    // caller passed under those keys.
    QJsonObject root = unknownFields;
    root.insert(kVersionKey, kVersion);
    root.insert(kFixturesKey, list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
