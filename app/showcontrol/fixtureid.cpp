/*
 * Converts fixture ids between 64-bit numbers and fixed-width hexadecimal text; what format()
 * writes, parse() reads back unchanged.
 */
#include "fixtureid.h"

using namespace Qt::StringLiterals;

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

namespace FixtureId {

std::optional<quint64> parse(QStringView text)
{
    if (text.startsWith(u"0x"_s, Qt::CaseInsensitive))
        text = text.sliced(2);
    // Short forms such as "0x1f" are refused, not padded. Sixteen digits of four bits fill the 64
    // exactly, so the shift below loses nothing.
    if (text.size() != 16)
        return std::nullopt;
    quint64 id = 0;
    for (const QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        id = (id << 4) | quint64(digit);
    }
    return id;
}

QString format(quint64 id)
{
    return u"0x"_s + u"%1"_s.arg(id, 16, 16, QChar(u'0'));
}

} // namespace FixtureId
