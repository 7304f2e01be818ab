/*
 * Turns JSON bodies into typed changes, or into a text saying why a body is refused. Each public
 * reader gives object() the field names it accepts and then checks the values, returning at the
 * first error, so a caller never gets a partly filled change. The read helpers return an error
 * text, or nothing on success, and leave their target empty when the field is absent; that keeps
 * "not asked for" apart from false or 0.
 */
#include "requestbody.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "testpatterns.h"
#include "videolossoutputs.h"

using namespace Qt::StringLiterals;

namespace RequestBody {

namespace {

// The body as an object holding only the allowed fields, or why not.
Result<QJsonObject> object(QByteArrayView body, const QSet<QString> &allowed, bool emptyIsObject)
{
    // Comes before the parser, so an overlong body costs no parsing; exactly 65536 bytes still
    // pass.
    if (body.size() > kMaximumSize)
        return u"body too large"_s;
    // White space alone counts as empty. Without the flag such a body goes on to the parser, which
    // refuses it as malformed.
    if (emptyIsObject && body.trimmed().isEmpty())
        return QJsonObject {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return u"malformed JSON: "_s + error.errorString();
    // An array is well-formed JSON too, so the parser does not stop it.
    if (!document.isObject())
        return u"the body must be a JSON object"_s;
    const QJsonObject fields = document.object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // A misspelt field is reported this way instead of being silently left out of the change.
        if (!allowed.contains(it.key()))
            return u"unknown field \"%1\""_s.arg(it.key());
    }
    return fields;
}

std::optional<QString> readBool(const QJsonObject &fields, const QString &name,
                                std::optional<bool> &target)
{
    if (!fields.contains(name))
        return std::nullopt;
    const QJsonValue value = fields.value(name);
    // Nothing is converted: null, 1 and "true" are all refused.
    if (!value.isBool())
        return u"\"%1\" must be true or false"_s.arg(name);
    target = value.toBool();
    return std::nullopt;
}

std::optional<QString> readNumber(const QJsonObject &fields, const QString &name, double minimum,
                                  double maximum, std::optional<double> &target)
{
    if (!fields.contains(name))
        return std::nullopt;
    const QJsonValue value = fields.value(name);
    if (!value.isDouble())
        return u"\"%1\" must be a number"_s.arg(name);
    const double number = value.toDouble();
    // Both ends belong to the range. NaN would pass the two comparisons, as each is false for it,
    // so finiteness is tested as well.
    if (!std::isfinite(number) || number < minimum || number > maximum)
        return u"\"%1\" must be from %2 to %3"_s.arg(name).arg(minimum).arg(maximum);
    target = number;
    return std::nullopt;
}

std::optional<QString> readPattern(const QJsonObject &fields, const QString &name,
                                   std::optional<QString> &target)
{
    if (!fields.contains(name))
        return std::nullopt;
    const QJsonValue value = fields.value(name);
    if (!value.isString())
        return u"\"%1\" must be a text"_s.arg(name);
    if (!TestPatterns::isName(value.toString()))
        return u"\"%1\" must be one of %2"_s.arg(name, TestPatterns::names().join(u", "_s));
    target = value.toString();
    return std::nullopt;
}

} // namespace

Result<OutputChange> output(QByteArrayView body)
{
    // Built on the first call and only read afterwards; C++ makes the initialization of a local
    // static thread-safe.
    static const QSet<QString> allowed { u"blackout"_s, u"intensity"_s, u"freeze"_s, u"test"_s,
                                         u"fade"_s };
    const Result<QJsonObject> read = object(body, allowed, false);
    if (const QString *error = std::get_if<QString>(&read))
        return *error;
    const QJsonObject &fields = std::get<QJsonObject>(read);
    OutputChange change;
    std::optional<double> fade;
    if (auto error = readBool(fields, u"blackout"_s, change.blackout))
        return *error;
    if (auto error = readNumber(fields, u"intensity"_s, 0.0, 1.0, change.intensity))
        return *error;
    if (auto error = readBool(fields, u"freeze"_s, change.freeze))
        return *error;
    if (auto error = readPattern(fields, u"test"_s, change.test))
        return *error;
    if (auto error = readNumber(fields, u"fade"_s, 0.0, OutputChange::kMaximumFadeSeconds, fade))
        return *error;
    // The one fade goes to whichever level is present: {"intensity": 0.5, "fade": 3} fades the
    // intensity over 3 seconds and leaves the blackout fade at 0. Presence counts, not the value,
    // so {"blackout": false, "fade": 2} is accepted, while a fade of 0 without either level is
    // refused.
    if (fade) {
        if (!change.blackout && !change.intensity)
            return u"\"fade\" needs \"blackout\" or \"intensity\""_s;
        change.blackoutFadeSeconds = change.blackout ? *fade : 0.0;
        change.intensityFadeSeconds = change.intensity ? *fade : 0.0;
    }
    return change;
}

Result<FixtureChange> fixture(QByteArrayView body, quint64 fixtureId)
{
    static const QSet<QString> allowed { u"test"_s, u"muted"_s };
    const Result<QJsonObject> read = object(body, allowed, false);
    if (const QString *error = std::get_if<QString>(&read))
        return *error;
    const QJsonObject &fields = std::get<QJsonObject>(read);
    FixtureChange change;
    // The id comes from the caller; a field for it in the body would be refused as unknown.
    change.fixtureId = fixtureId;
    if (auto error = readPattern(fields, u"test"_s, change.test))
        return *error;
    if (auto error = readBool(fields, u"muted"_s, change.muted))
        return *error;
    return change;
}

Result<FixtureChange> identify(QByteArrayView body, quint64 fixtureId)
{
    static const QSet<QString> allowed { u"seconds"_s };
    const Result<QJsonObject> read = object(body, allowed, true);
    if (const QString *error = std::get_if<QString>(&read))
        return *error;
    FixtureChange change;
    change.fixtureId = fixtureId;
    if (auto error = readNumber(std::get<QJsonObject>(read), u"seconds"_s, 0.0,
                                FixtureChange::kMaximumIdentifySeconds, change.identifySeconds))
        return *error;
    // Only an absent field gets the default. A 0 in the body is a present value and stays.
    if (!change.identifySeconds)
        change.identifySeconds = FixtureChange::kDefaultIdentifySeconds;
    return change;
}

Result<SourceRequest> source(QByteArrayView body)
{
    static const QSet<QString> allowed { u"source"_s };
    const Result<QJsonObject> read = object(body, allowed, true);
    if (const QString *error = std::get_if<QString>(&read))
        return *error;
    const QJsonObject &fields = std::get<QJsonObject>(read);
    // Absence is not the same as null: {"source": null} goes on to the comparisons and is refused.
    if (!fields.contains(u"source"_s))
        return SourceRequest::Switch;
    const QJsonValue value = fields.value(u"source"_s);
    // Comparing JSON values checks type and text in one step, so a number or "Primary" matches
    // neither name.
    if (value == QJsonValue(u"primary"_s))
        return SourceRequest::Primary;
    if (value == QJsonValue(u"secondary"_s))
        return SourceRequest::Secondary;
    return u"\"source\" must be \"primary\" or \"secondary\""_s;
}

Result<QMap<QString, QString>> settings(QByteArrayView body)
{
    static const QSet<QString> allowed { u"ethernetInterface"_s, u"primarySource"_s,
                                         u"secondarySource"_s, u"videoLossOutput"_s };
    const Result<QJsonObject> fields = object(body, allowed, false);
    if (const QString *error = std::get_if<QString>(&fields))
        return *error;
    // From here on the name object means these fields and hides the function above.
    const QJsonObject &object = std::get<QJsonObject>(fields);
    if (object.isEmpty())
        return u"no setting named"_s;
    QMap<QString, QString> values;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return u"\"%1\" must be a text"_s.arg(it.key());
        const QString value = it.value().toString();
        if (it.key() == u"videoLossOutput"_s) {
            if (!VideoLossOutputs::isName(value))
                return u"\"videoLossOutput\" must be \"hold\", \"black\" or \"test\""_s;
            values.insert(it.key(), value);
            // The name is one of a fixed set, so the limits on length and characters below have
            // nothing to add.
            continue;
        }
        const bool isInterface = it.key() == u"ethernetInterface"_s;
        const qsizetype maximum = isInterface ? 64 : 4096;
        // The size counts UTF-16 units, so a character outside the basic plane counts as two.
        if (value.isEmpty() || value.size() > maximum)
            return u"\"%1\" must have 1 to %2 characters"_s.arg(it.key()).arg(maximum);
        const auto isControl = [](QChar c) { return c.category() == QChar::Other_Control; };
        // This category includes tabs and line breaks, so an accepted value has neither.
        if (std::any_of(value.cbegin(), value.cend(), isControl))
            return u"\"%1\" must not hold control characters"_s.arg(it.key());
        values.insert(it.key(), value);
    }
    // Reached only when every field has passed, so a caller never stores half of a refused body.
    return values;
}

} // namespace RequestBody
