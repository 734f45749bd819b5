/*
 * Turns escaped or raw bytes into text and makes control characters visible. decoded() and
 * decodedLink() share one decoder, which gathers neighbouring %XX escapes into bytes, reads those
 * as UTF-8 and copies back the original escape text of what it cannot or may not decode. The two
 * differ only in the test they pass for ASCII bytes. The remaining functions do not use the
 * decoder: they check or rewrite text character by character, or map bytes through a table.
 */
#include "core/RemoteName.h"

#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>

namespace {

int hexValue(QChar c)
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

bool isEscapeAt(const QString &s, qsizetype i)
{
    // Both digits must lie inside the text: "%4" at its end is no escape.
    return i + 2 < s.size() && s.at(i) == u'%' && hexValue(s.at(i + 1)) >= 0 &&
           hexValue(s.at(i + 2)) >= 0;
}

bool keepsNothing(uchar)
{
    return false;
}

bool changesTheLink(uchar b)
{
    // A decoded "%" could form a new escape: "%2541" would become "%41", which names "A".
    return b < 0x20 || b == 0x7F || b == '/' || b == '\\' || b == '?' || b == '#' || b == '%' ||
           b == '"';
}

// Decodes runs of %XX escapes as UTF-8. A byte that does not start a valid UTF-8
// sequence keeps its escape text, as does an ASCII byte `keep` says to keep.
QString decodeEscapes(const QString &s, bool (*keep)(uchar))
{
    if (!s.contains(u'%'))
        return s;
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isEscapeAt(s, i)) {
            out += s.at(i++);
            continue;
        }
        const qsizetype runStart = i;
        QVarLengthArray<uchar, 32> bytes;
        while (isEscapeAt(s, i)) {
            bytes.append(uchar(hexValue(s.at(i + 1)) * 16 + hexValue(s.at(i + 2))));
            i += 3;
        }
        // An escape is three characters long, so byte k of the run begins at runStart + 3 * k, and
        // its text comes back with the letter case it was written in.
        const auto escapeText = [&](qsizetype k) {
            return QStringView(s).mid(runStart + 3 * k, 3);
        };
        qsizetype k = 0;
        while (k < bytes.size()) {
            const uchar b = bytes[k];
            if (b < 0x80) {
                if (keep(b))
                    out += escapeText(k);
                else
                    out += QChar(char16_t(b));
                ++k;
                continue;
            }
            // The lead byte gives the length, the first bits of the code point and the least value
            // that needs that length. %C3%A9 starts with cp 3 and ends as (3 << 6) | 0x29 = 0xE9,
            // "é"; %C0%AF comes to 0x2F, below 0x80, and is refused as overlong. A stray
            // continuation byte matches no case and leaves length 0.
            int length = 0;
            char32_t cp = 0;
            char32_t least = 0;
            if ((b & 0xE0) == 0xC0) {
                length = 2, cp = b & 0x1F, least = 0x80;
            } else if ((b & 0xF0) == 0xE0) {
                length = 3, cp = b & 0x0F, least = 0x800;
            } else if ((b & 0xF8) == 0xF0) {
                length = 4, cp = b & 0x07, least = 0x10000;
            }
            bool ok = length > 0 && k + length <= bytes.size();
            for (int j = 1; ok && j < length; ++j) {
                const uchar c = bytes[k + j];
                ok = (c & 0xC0) == 0x80;
                cp = (cp << 6) | (c & 0x3F);
            }
            // An encoded surrogate or U+FFFD stays escaped too: a name never holds half a
            // character or the mark of one that was lost.
            ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                 cp != 0xFFFD;
            if (!ok) {
                out += escapeText(k);
                // Moves on by one byte only, as the next may still start a character: "%C3%41"
                // becomes "%C3A".
                ++k;
                continue;
            }
            if (QChar::requiresSurrogates(cp)) {
                out += QChar(QChar::highSurrogate(cp));
                out += QChar(QChar::lowSurrogate(cp));
            } else {
                out += QChar(char16_t(cp));
            }
            k += length;
        }
    }
    return out;
}

} // namespace

namespace RemoteName {

QString decoded(const QString &text)
{
    return decodeEscapes(text, keepsNothing);
}

QString decodedLink(const QString &text)
{
    return decodeEscapes(text, changesTheLink);
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A full pair is stepped over whole; a low half met first, or a high half without its low
        // one, is lone.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

QString fromWindows1252(QByteArrayView bytes)
{
    // 0x80 to 0x9F are letters and signs there; the five it leaves unused stay controls.
    static const char16_t high[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        // char may be signed: without the cast, 0x80 could turn negative and miss the table.
        const uchar u = uchar(b);
        out += QChar(u >= 0x80 && u <= 0x9F ? high[u - 0x80] : char16_t(u));
    }
    return out;
}

bool hasControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isControl);
}

QString visible(const QString &text)
{
    if (!hasControl(text))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (isControl(c)) {
            static const char digits[] = "0123456789ABCDEF";
            out += u'%';
            // Two digits are enough, since isControl() stops at 0x9F: U+0085 becomes %85.
            out += QLatin1Char(digits[(c.unicode() >> 4) & 0xF]);
            out += QLatin1Char(digits[c.unicode() & 0xF]);
        } else
            out += c;
    }
    return out;
}

} // namespace RemoteName
