// The description at the end of a kept part: read from whatever the file holds (a server's
// bytes, a file cut short, one edited by hand) it describes the file exactly or is refused,
// and what it gives back can go into a request line (no line break, no NUL).

#include "FuzzSupport.h"

#include "net/PartialDownload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> directory;

bool plain(const QByteArray &value)
{
    return !value.contains('\n') && !value.contains('\r') && !value.contains('\0');
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    fuzz::check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the file");
    f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    directory = std::make_unique<QTemporaryDir>(base + QStringLiteral("/fuzz_partial-XXXXXX"));
    return directory->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = directory->filePath(QStringLiteral(".file.partial"));
    const QByteArray input = fuzz::bytes(data, size);

    // The input as a whole kept file.
    write(path, input);
    if (const auto kept = PartialDownload::read(path)) {
        fuzz::check(kept->length >= 0 && kept->length <= input.size(),
                    "the kept length is not within the file");
        fuzz::check(plain(kept->url) && plain(kept->validator),
                    "a description value holds a line break or NUL",
                    QString::fromLatin1(kept->url + ' ' + kept->validator));
        // Written again from what was read, it reads the same.
        write(path, input.left(kept->length) + PartialDownload::trailer(*kept));
        const auto again = PartialDownload::read(path);
        fuzz::check(again && again->url == kept->url && again->validator == kept->validator &&
                        again->length == kept->length,
                    "a description read back differs");
    }

    // The input as the values of a description: bytes received, URL and validator.
    const QList<QByteArray> parts = input.split('\x01');
    PartialDownload::Kept k;
    k.url = parts.value(0);
    k.validator = parts.value(1);
    const QByteArray body = parts.value(2);
    k.length = body.size();
    write(path, body + PartialDownload::trailer(k));
    const auto read = PartialDownload::read(path);
    fuzz::check(read.has_value() == plain(k.url), "a description with a plain URL is lost");
    if (read) {
        fuzz::check(read->length == k.length, "the length read back differs");
        fuzz::check(read->url == k.url, "the URL read back differs");
        fuzz::check(read->validator == (plain(k.validator) ? k.validator : QByteArray()),
                    "the validator read back differs");
    }
    const QByteArray validator = PartialDownload::validatorOf(k.url, k.validator);
    fuzz::check(plain(validator), "a validator offered for If-Range holds a line break or NUL",
                QString::fromLatin1(validator));

    // Where it lives: a hidden file in the target's directory, of a length every file
    // system takes.
    const QString target = QStringLiteral("/tmp/dir/") + QString::fromUtf8(parts.value(3));
    if (!parts.value(3).contains('/') && !parts.value(3).isEmpty()) {
        const QString kept = PartialDownload::pathFor(target);
        fuzz::check(kept.startsWith(QStringLiteral("/tmp/dir/.")) &&
                        !kept.mid(9).contains(QLatin1Char('/')),
                    "the kept part is not a hidden file beside the target", kept);
        fuzz::check(kept.mid(9).toUtf8().size() <= 255, "the kept part's name is too long", kept);
    }
    return 0;
}
