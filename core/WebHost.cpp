/*
 * Turns the host text of a URL into one normalised form, or into nothing when no host can be read
 * from it. Text that opens with a bracket goes only to the IPv6 reader and serializer. Other text
 * is percent-decoded, put in ASCII form, searched for forbidden characters and last, when its
 * final label is a number, read as IPv4. The order matters: the search has to see what decoding
 * and IDNA produced, not what was typed. The helpers share no state and report failure as
 * std::nullopt.
 */
#include "core/WebHost.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Gives -1 for anything but a hex digit. ipv4Number() uses it for decimal and octal too, by
// comparing the result with its radix.
int hexDigit(char16_t c)
{
    if (isAsciiDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Characters no host may hold; a domain name further refuses controls, "%" and DEL.
bool isForbiddenHostChar(char16_t c)
{
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case u' ':
    case u'#':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'?':
    case u'@':
    case u'[':
    case u'\\':
    case u']':
    case u'^':
    case u'|':
        return true;
    default:
        return false;
    }
}

// "%" is refused because decoding runs only once: "%2541" comes here as "%41", still holding an
// escape.
bool isForbiddenDomainChar(char16_t c)
{
    return isForbiddenHostChar(c) || c <= 0x1F || c == u'%' || c == 0x7F;
}

// One part of a dotted IPv4 address: decimal, "0x" hexadecimal or "0" octal. Values are
// kept up to just past 2^32; anything larger is refused later all the same.
std::optional<quint64> ipv4Number(QStringView part)
{
    // An empty part is no number, which is what refuses "1..2".
    if (part.isEmpty())
        return std::nullopt;
    int radix = 10;
    // A lone "0" is too short for either prefix and stays decimal. "0x" with nothing after it
    // leaves an empty part, so the loop below does not run and the value is 0.
    if (part.size() >= 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        part = part.mid(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == u'0') {
        part = part.mid(1);
        radix = 8;
    }
    quint64 value = 0;
    for (QChar ch : part) {
        const int d = hexDigit(ch.unicode());
        if (d < 0 || d >= radix)
            return std::nullopt;
        value = value * radix + d;
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull; // stays too large, never wraps
    }
    return value;
}

// True when the last label (before a final dot) is a number: such a host must be an
// IPv4 address or nothing.
bool endsInNumber(QStringView domain)
{
    QList<QStringView> parts = domain.split(u'.');
    // An empty last part comes from a final dot, which is allowed once: "1.2.3.4." is still an
    // address. The size test keeps the list from becoming empty before last() is called again.
    if (parts.last().isEmpty()) {
        if (parts.size() == 1)
            return false;
        parts.removeLast();
    }
    const QStringView last = parts.last();
    if (!last.isEmpty() &&
        std::all_of(last.begin(), last.end(), [](QChar c) { return isAsciiDigit(c.unicode()); }))
        return true;
    return ipv4Number(last).has_value();
}

// Takes one to four parts, the last one filling all bytes the others leave. "127.1" has n = 2, so
// 127 is shifted by 24 bits and 1 covers the lower three bytes, which gives 127.0.0.1.
std::optional<QString> parseIpv4(QStringView input)
{
    QList<QStringView> parts = input.split(u'.');
    if (parts.last().isEmpty() && parts.size() > 1)
        parts.removeLast();
    if (parts.size() > 4)
        return std::nullopt;
    QList<quint64> numbers;
    for (QStringView part : parts) {
        const std::optional<quint64> n = ipv4Number(part);
        if (!n)
            return std::nullopt;
        numbers.append(*n);
    }
    for (qsizetype i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    const qsizetype n = numbers.size();
    // The limit is 256 to the power of the bytes left: 2^8 with four parts, 2^32 with one. The
    // 2^32 that ipv4Number() stops at therefore fails here for any count.
    if (numbers.last() >= (quint64(1) << (8 * (5 - n))))
        return std::nullopt;
    quint64 address = numbers.last();
    for (qsizetype i = 0; i + 1 < n; ++i)
        address += numbers[i] << (8 * (3 - i));
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

using Ipv6 = std::array<quint16, 8>;

// pieceIndex is the next piece to fill and compress the index just after a "::", or -1 without
// one. Pieces that are not written stay zero.
std::optional<Ipv6> parseIpv6(QStringView input)
{
    Ipv6 address{};
    int pieceIndex = 0;
    int compress = -1;
    qsizetype p = 0;
    const qsizetype n = input.size();
    // Past the end it gives 0, which is no colon, dot or hex digit, so look-ahead needs no bounds
    // test.
    const auto at = [&](qsizetype i) -> char16_t { return i < n ? input[i].unicode() : 0; };
    if (at(p) == u':') {
        if (at(p + 1) != u':')
            return std::nullopt;
        p += 2;
        // The "::" counts as one zero piece itself, hence the increment before the index is
        // stored.
        compress = ++pieceIndex;
    }
    while (p < n) {
        if (pieceIndex == 8)
            return std::nullopt;
        // The colon after a piece was already consumed, so one found here completes a "::". A
        // second "::" is refused, as the zeros could not be divided between the two.
        if (at(p) == u':') {
            if (compress >= 0)
                return std::nullopt;
            ++p;
            compress = ++pieceIndex;
            continue;
        }
        int value = 0;
        int length = 0;
        // A fifth hex digit is left unread and fails the separator test below.
        while (length < 4 && p < n && hexDigit(at(p)) >= 0) {
            value = value * 16 + hexDigit(at(p));
            ++p;
            ++length;
        }
        if (at(p) == u'.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return std::nullopt;
            // The digits were read as hexadecimal; step back to read them again as decimal.
            p -= length;
            if (pieceIndex > 6)
                return std::nullopt;
            int numbersSeen = 0;
            while (p < n) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (at(p) == u'.' && numbersSeen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!isAsciiDigit(at(p)))
                    return std::nullopt;
                while (p < n && isAsciiDigit(at(p))) {
                    const int d = at(p) - u'0';
                    // -1 means no digit yet. A digit after a 0 is refused, so "01" is no valid
                    // number here.
                    if (ipv4Piece == -1)
                        ipv4Piece = d;
                    else if (ipv4Piece == 0)
                        return std::nullopt;
                    else
                        ipv4Piece = ipv4Piece * 10 + d;
                    if (ipv4Piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two numbers share a piece: 192 and 168 give 0xC0 * 0x100 + 0xA8 = 0xC0A8.
                address[pieceIndex] = quint16(address[pieceIndex] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++pieceIndex;
            }
            if (numbersSeen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == u':') {
            ++p;
            if (p >= n)
                return std::nullopt;
        } else if (p < n) {
            return std::nullopt;
        }
        address[pieceIndex++] = quint16(value);
    }
    if (compress >= 0) {
        // Moves the pieces after the "::" to the end, last one first. "1::2" fills pieces 0 and 2
        // with compress = 2, so one swap takes the 2 to piece 7 and leaves zeros between.
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[pieceIndex], address[compress + swaps - 1]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return std::nullopt;
    }
    return address;
}

// The shortest form: the first longest run of two or more zero pieces written as "::".
QString serializeIpv6(const Ipv6 &address)
{
    int compress = -1;
    // Starting at 1 keeps a single zero from being shortened, and the strict comparison below
    // keeps the first of two equal runs.
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestLength = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    QString out = QStringLiteral("[");
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (compress == i) {
            // A piece before the run has already written one colon; at the start both are needed.
            out += i == 0 ? QStringLiteral("::") : QStringLiteral(":");
            ignore0 = true;
            continue;
        }
        out += QString::number(address[i], 16);
        if (i != 7)
            out += u':';
    }
    out += u']';
    return out;
}

// The host's %XX escapes decoded; the bytes are read as UTF-8 (what is not UTF-8 turns
// into U+FFFD, which no domain name may hold).
QString percentDecoded(QStringView input)
{
    if (!input.contains(u'%'))
        return input.toString();
    // Converting to UTF-8 first lets plain and escaped letters mix in one name.
    const QByteArray bytes = QByteArray::fromPercentEncoding(input.toUtf8());
    return QString::fromUtf8(bytes);
}

bool isAscii(QStringView domain)
{
    for (QChar c : domain)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Unicode IDNA processing (nontransitional, as browsers do) into the ASCII form.
std::optional<QString> toAscii(const QString &domain)
{
    // An ASCII name (an "xn--" label included) is only put in lower case, as browsers do.
    if (isAscii(domain))
        return domain.toLower();
    char *out = nullptr;
    const int rc = idn2_to_ascii_8z(domain.toUtf8().constData(), &out, IDN2_NONTRANSITIONAL);
    // The result is copied before idn2_free() releases it, and read only on success.
    const QString ascii = rc == IDN2_OK ? QString::fromLatin1(out) : QString();
    idn2_free(out);
    if (rc == IDN2_OK)
        return ascii;
    if (rc == IDN2_DISALLOWED) {
        // IDNA2008 refuses symbols (a snowman, an emoji) that browsers accept by the
        // Unicode rules (UTS #46); Qt implements those.
        const QByteArray ace = QUrl::toAce(domain);
        if (ace.isEmpty())
            return std::nullopt;
        return QString::fromLatin1(ace);
    }
    return std::nullopt;
}

} // namespace

namespace WebHost {

std::optional<QString> parse(QStringView input)
{
    if (input.startsWith(u'[')) {
        if (!input.endsWith(u']'))
            return std::nullopt;
        const std::optional<Ipv6> address = parseIpv6(input.mid(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return serializeIpv6(*address);
    }
    const QString domain = percentDecoded(input);
    const std::optional<QString> ascii = toAscii(domain);
    if (!ascii || ascii->isEmpty())
        return std::nullopt;
    // Looks at the decoded name, so "a%2Fb", now "a/b", is refused.
    for (QChar c : *ascii)
        if (isForbiddenDomainChar(c.unicode()))
            return std::nullopt;
    if (endsInNumber(*ascii))
        return parseIpv4(*ascii);
    return ascii;
}

} // namespace WebHost
