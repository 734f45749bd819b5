/*
 * Decodes HTML character references in an attribute's value in one pass from left to right.
 * decodedAttribute() copies plain text, sends numbers through numericValue() and looks names up
 * with findName() in the sorted table. Decoded text is not scanned again, so "&amp;lt;" gives
 * "&lt;".
 */
#include "core/CharacterReferences.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Gives -1 for a character that is no digit in this radix: 'a' is 10, which passes for radix 16
// but not for 10.
int digitValue(char16_t c, int radix)
{
    int d = -1;
    if (c >= u'0' && c <= u'9')
        d = c - u'0';
    else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
    return d < radix ? d : -1;
}

void appendCodePoint(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// What a numeric reference stands for: nothing that is no character (U+0000, a surrogate,
// beyond U+10FFFF gives U+FFFD), and 0x80 to 0x9F read as Windows-1252, as pages mean them.
char32_t numericValue(char32_t value)
{
    static const char16_t windows1252[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    // "&#150;" is 0x96, so index 22 gives U+2013, an en dash; the five codes Windows-1252 leaves
    // undefined map to themselves.
    if (value >= 0x80 && value <= 0x9F)
        return windows1252[value - 0x80];
    return value;
}

const CharacterReferences::NamedReference *findName(std::string_view name)
{
    using CharacterReferences::kNamedReferenceCount;
    using CharacterReferences::kNamedReferences;
    const auto *end = kNamedReferences + kNamedReferenceCount;
    // The binary search needs the table sorted by byte value, capitals before small letters; an
    // entry out of order may not be found.
    const auto *it =
        std::lower_bound(kNamedReferences, end, name,
                         [](const CharacterReferences::NamedReference &r, std::string_view n) {
                             return std::string_view(r.name) < n;
                         });
    return it != end && std::string_view(it->name) == name ? it : nullptr;
}

} // namespace

namespace CharacterReferences {

QString decodedAttribute(QStringView value)
{
    if (!value.contains(u'&'))
        return value.toString();
    QString out;
    out.reserve(value.size());
    const qsizetype n = value.size();
    // Reads 0 past the end, so looking ahead needs no bounds check.
    const auto at = [&](qsizetype i) -> char16_t { return i < n ? value[i].unicode() : 0; };
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = value[i].unicode();
        if (c != u'&') {
            out += QChar(c);
            ++i;
            continue;
        }
        if (at(i + 1) == u'#') {
            qsizetype j = i + 2;
            int radix = 10;
            if (at(j) == u'x' || at(j) == u'X') {
                radix = 16;
                ++j;
            }
            const qsizetype digits = j;
            char32_t number = 0;
            while (j < n && digitValue(at(j), radix) >= 0) {
                // Held at 0x110000, which numericValue() turns into U+FFFD; without the limit a
                // long run of digits could wrap round to a valid character.
                number = std::min<char32_t>(number * radix + digitValue(at(j), radix), 0x110000);
                ++j;
            }
            if (j == digits) { // "&#" without digits is text
                out += u'&';
                ++i;
                continue;
            }
            if (at(j) == u';')
                ++j;
            appendCodePoint(out, numericValue(number));
            i = j;
            continue;
        }
        // A name: the longest one in the table that the text begins with.
        char name[34];
        // At most 32 characters, ";" included, so the buffer cannot overflow.
        qsizetype length = 0;
        while (length < 32 && isAsciiAlnum(at(i + 1 + length))) {
            name[length] = char(at(i + 1 + length));
            ++length;
        }
        if (length < 32 && at(i + 1 + length) == u';')
            name[length++] = ';';
        const NamedReference *found = nullptr;
        // For "&ampx" it tries "ampx", then "amp"; the "x" behind the match then makes it text.
        qsizetype used = length;
        for (; used > 0 && !found; --used)
            found = findName(std::string_view(name, used));
        ++used; // the loop went one past the length found
        if (found) {
            const bool withSemicolon = found->name[used - 1] == ';';
            // A name at the very end of the value is decoded, since at() gives 0 there.
            const char16_t next = at(i + 1 + used);
            // In an attribute an old name without ";" before "=" or a letter is text: a
            // query such as "?a=1&copy=2" is meant as written.
            if (withSemicolon || !(next == u'=' || isAsciiAlnum(next))) {
                appendCodePoint(out, found->first);
                // Some names stand for two characters; zero means there is no second one.
                if (found->second)
                    appendCodePoint(out, found->second);
                i += 1 + used;
                continue;
            }
        }
        // Only the "&" goes out here, so whatever follows it is copied as plain text by the next
        // rounds.
        out += u'&';
        ++i;
    }
    return out;
}

} // namespace CharacterReferences
