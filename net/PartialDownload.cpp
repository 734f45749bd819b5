#include "net/PartialDownload.h"

#include "net/AtomicFileWriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The end of a kept file: the magic word, the length received and the size of the
// description before it, in hex digits of fixed width.
constexpr QByteArrayView Magic = "TSRNPART";
constexpr qsizetype FooterSize = 8 + 16 + 8;
constexpr qint64 MaxDescription = 64 * 1024;
constexpr QByteArrayView FirstLine = "Tessarin partial download 1\n";
constexpr QByteArrayView DescriptionLine = "Tessarin partial download 2\n";

// "URL ..." and "Validator ..." lines after the first; false without a URL.
bool plainValue(QByteArrayView value)
{
    for (char c : value)
        if (c == '\n' || c == '\r' || c == '\0')
            return false;
    return true;
}

bool readLines(QByteArrayView text, PartialDownload::Kept &kept)
{
    bool haveUrl = false;
    for (const QByteArray &line : text.toByteArray().split('\n')) {
        if (line.startsWith("URL ")) {
            kept.url = line.mid(4);
            haveUrl = true;
        } else if (line.startsWith("Validator ")) {
            kept.validator = line.mid(10);
        }
    }
    // Values with a CR or NUL were never written (they would end up in a request line).
    return haveUrl && plainValue(kept.url) && plainValue(kept.validator);
}

// At most this many bytes of the target's own name (whole characters), so that the name
// stays far below the file systems' 255-byte limit.
constexpr qsizetype StemBytes = 100;

QString stemOf(const QString &name)
{
    // Most names are short ASCII ones: a byte a character, the whole name.
    if (name.size() <= StemBytes &&
        std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return name;
    QString stem;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype width = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QString piece = name.mid(i, width);
        bytes += piece.toUtf8().size();
        if (bytes > StemBytes)
            break;
        stem += piece;
        i += width;
    }
    return stem;
}


} // namespace

QString PartialDownload::pathFor(const QString &target)
{
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString name = target.mid(slash + 1);
    const QString stem = stemOf(name);
    QString kept = target.left(slash + 1) + QLatin1Char('.') + stem;
    // A name cut short gets a hash of the whole, which keeps apart names that share their
    // first bytes.
    if (stem.size() < name.size())
        kept += QLatin1Char('.') +
                QLatin1String(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16));
    return kept + QStringLiteral(".partial");
}

std::optional<PartialDownload::Kept> PartialDownload::read(const QString &path)
{
    QFile f(path);
    const QFileInfo info(path);
    // Only a plain file of its own: never what a link points to.
    if (info.isSymLink() || !info.isFile() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QFileInfo described(descriptionPath(path));
    if (!described.isSymLink() && described.isFile() && described.size() <= MaxDescription) {
        QFile d(described.filePath());
        if (d.open(QIODevice::ReadOnly)) {
            const QByteArray text = d.readAll();
            Kept kept;
            kept.length = f.size();
            if (text.startsWith(DescriptionLine) &&
                readLines(QByteArrayView(text).sliced(DescriptionLine.size()), kept))
                return kept;
        }
        return std::nullopt;
    }
    const qint64 size = f.size();
    if (size < FooterSize || !f.seek(size - FooterSize))
        return std::nullopt;
    const QByteArray footer = f.read(FooterSize);
    if (footer.size() != FooterSize || !footer.startsWith(Magic))
        return std::nullopt;
    bool okLength = false;
    bool okDescription = false;
    const qint64 length = footer.mid(8, 16).toLongLong(&okLength, 16);
    const qint64 description = footer.mid(24, 8).toLongLong(&okDescription, 16);
    if (!okLength || !okDescription || length < 0 || description <= 0 ||
        description > MaxDescription || length + description + FooterSize != size)
        return std::nullopt;
    if (!f.seek(length))
        return std::nullopt;
    const QByteArray text = f.read(description);
    if (text.size() != description || !text.startsWith(FirstLine))
        return std::nullopt;
    Kept kept;
    kept.length = length;
    if (!readLines(QByteArrayView(text).sliced(FirstLine.size()), kept))
        return std::nullopt;
    return kept;
}

QByteArray PartialDownload::trailer(const Kept &kept)
{
    QByteArray text = FirstLine.toByteArray();
    if (plainValue(kept.url))
        text += "URL " + kept.url + '\n';
    if (plainValue(kept.validator))
        text += "Validator " + kept.validator + '\n';
    return text + Magic.toByteArray() +
           QByteArray::number(kept.length, 16).rightJustified(16, '0') +
           QByteArray::number(text.size(), 16).rightJustified(8, '0');
}

QString PartialDownload::descriptionPath(const QString &kept)
{
    return kept + QStringLiteral(".info");
}

bool PartialDownload::writeDescription(const QString &kept, const QByteArray &url,
                                       const QByteArray &validator)
{
    if (!plainValue(url) || !plainValue(validator))
        return false;
    // Whole or absent: written under a name of its own, then renamed over the old one. A
    // link at the name is replaced, never written through: whatever it points to, perhaps
    // outside the chosen directory, stays as it was.
    AtomicFileWriter f(descriptionPath(kept));
    return f.open() &&
           f.write(DescriptionLine.toByteArray() + "URL " + url + '\n' + "Validator " + validator +
                   '\n') &&
           f.commit();
}

void PartialDownload::remove(const QString &kept)
{
    QFile::remove(descriptionPath(kept));
    QFile::remove(kept);
}

QByteArray PartialDownload::validatorOf(QByteArrayView etag, QByteArrayView lastModified)
{
    const QByteArrayView tag = etag.trimmed();
    // A weak tag ("W/...") says the content is much the same, not byte for byte.
    if (!tag.isEmpty() && !tag.startsWith("W/") && !tag.startsWith("w/") && plainValue(tag))
        return tag.toByteArray();
    const QByteArrayView date = lastModified.trimmed();
    if (!date.isEmpty() && plainValue(date))
        return date.toByteArray();
    return {};
}
