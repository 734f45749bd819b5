#include "core/ContentDisposition.h"

#include "core/ErrorTrap.h"
#include "core/HeaderSyntax.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cctype>
#include <optional>

namespace {

// Bytes as UTF-8 where they are valid UTF-8, std::nullopt otherwise (also for an encoded
// surrogate, and for U+FFFD, the mark of a character lost before).
std::optional<QString> fromUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.contains(QChar::ReplacementCharacter) ||
        RemoteName::hasLoneSurrogate(text))
        return std::nullopt;
    return text;
}

// An RFC 8187 ext-value: charset'language'value-chars. Only UTF-8 and ISO-8859-1 are
// read; anything else, or bytes that are not what the charset says, is no name.
std::optional<QString> extendedValue(QByteArray value)
{
    // Some servers quote it, which the grammar does not allow: read it all the same.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    const qsizetype first = value.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return std::nullopt;
    const QByteArray charset = value.left(first).trimmed();
    const QByteArray chars = value.mid(second + 1);
    // A "%" must begin an escape there ("foo%" or "f%oo" is no value).
    for (qsizetype i = chars.indexOf('%'); i >= 0; i = chars.indexOf('%', i + 1))
        if (i + 2 >= chars.size() || !isxdigit(uchar(chars[i + 1])) ||
            !isxdigit(uchar(chars[i + 2])))
            return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(chars);
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return fromUtf8(bytes);
    // As browsers do: a text labelled ISO-8859-1 is read as Windows-1252.
    if (charset.compare("ISO-8859-1", Qt::CaseInsensitive) == 0)
        return RemoteName::fromWindows1252(bytes);
    return std::nullopt;
}

// True at a blank after which a parameter ("name=") begins.
bool startsParameter(const QByteArray &value, qsizetype i)
{
    if (!HeaderSyntax::isBlank(value[i]))
        return false;
    const qsizetype n = value.size();
    while (i < n && HeaderSyntax::isBlank(value[i]))
        ++i;
    const qsizetype name = i;
    while (i < n && value[i] != '=' && value[i] != ';' && value[i] != '"' &&
           !HeaderSyntax::isBlank(value[i]))
        ++i;
    return i > name && i < n && value[i] == '=';
}

// The last segment of a path, "/" and "\" both separating.
QString lastSegment(const QString &path)
{
    const qsizetype cut =
        qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

namespace ContentDisposition {

QString fileName(QByteArrayView view)
{
    const QByteArray value = view.toByteArray();
    const qsizetype n = value.size();
    // A quoted disposition type makes the whole value unreadable: what looks like a
    // parameter inside the quotes is none.
    if (value.trimmed().startsWith('"'))
        return {};
    std::optional<QByteArray> plain;    // filename
    std::optional<QByteArray> extended; // filename*
    qsizetype i = 0;
    while (i < n) {
        // One parameter (or the disposition type) up to the next ";" outside quotes.
        while (i < n && (HeaderSyntax::isBlank(value[i]) || value[i] == ';'))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && value[i] != '=' && value[i] != ';')
            ++i;
        const QByteArray name = value.mid(nameStart, i - nameStart).trimmed().toLower();
        if (i >= n || value[i] != '=')
            continue; // the disposition type, or a parameter without a value
        ++i;
        while (i < n && HeaderSyntax::isBlank(value[i]))
            ++i;
        QByteArray v;
        if (i < n && value[i] == '"' && name != "filename*") {
            v = HeaderSyntax::quotedString(value, i);
            while (i < n && value[i] != ';')
                ++i; // anything after it belongs to no parameter
        } else {
            // A token ends at a ";", or at a blank that another parameter follows without
            // its ";" ("filename=foo bar=baz" names "foo"); a quoted part inside it is taken
            // whole, ";" and all ("foo\"bar;baz\"qux"), as browsers read these.
            const qsizetype start = i;
            bool quoted = false;
            while (i < n && (quoted || (value[i] != ';' && !startsParameter(value, i)))) {
                if (value[i] == '"')
                    quoted = !quoted;
                ++i;
            }
            v = value.mid(start, i - start).trimmed();
            while (i < n && value[i] != ';')
                ++i; // anything after it belongs to no parameter
        }
        // The first of each counts.
        if (name == "filename" && !plain)
            plain = v;
        else if (name == "filename*" && !extended)
            extended = v;
    }

    // In composed form (NFC), the form file names take on Linux: "a" and a combining
    // diaeresis sent apart are stored as the one letter.
    if (extended) {
        if (const std::optional<QString> text = extendedValue(*extended); text && !text->isEmpty())
            return lastSegment(*text).normalized(QString::NormalizationForm_C);
    }
    if (plain) {
        const std::optional<QString> text = fromUtf8(*plain);
        return lastSegment(text ? *text : RemoteName::fromWindows1252(*plain))
            .normalized(QString::NormalizationForm_C);
    }
    return {};
}

QString localName(QByteArrayView value)
{
    const QString name = fileName(value);
    if (name.isEmpty())
        return {};
    try {
        return TransferRules::localName(name);
    } catch (const TrapError &) {
        return {}; // refused like any name from outside
    }
}

} // namespace ContentDisposition
