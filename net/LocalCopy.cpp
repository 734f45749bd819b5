/*
 * Weighs a file on disk against the server's, so that an unchanged one need not be fetched again.
 * of() takes a snapshot of the file's time, size and stored ETag; conditionalHeaders() turns time
 * and ETag into request fields, and unchanged() compares the snapshot with an answer's headers.
 * Later changes to the file are not seen.
 */
#include "net/LocalCopy.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <curl/curl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

QByteArray LocalCopy::validatorAttribute()
{
    return QByteArrayLiteral("user.tessarin.etag");
}

std::optional<LocalCopy> LocalCopy::of(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // lstat does not follow links, so a link fails the regular-file test even when it points to a
    // file.
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    LocalCopy copy;
    copy.m_modified = qint64(st.st_mtim.tv_sec);
    copy.m_size = qint64(st.st_size);
    char value[512];
    const ssize_t got =
        ::lgetxattr(name.constData(), validatorAttribute().constData(), value, sizeof value);
    // A missing attribute, or one longer than the buffer, gives -1; the copy then goes by time and
    // size.
    if (got > 0) {
        const QByteArray v(value, int(got));
        // It goes into a request: a quoted ETag of visible characters, nothing else.
        bool plain =
            v.size() >= 2 && v.endsWith('"') && (v.startsWith('"') || v.startsWith("W/\""));
        // Shuts out spaces, control characters and line ends, which would break the header line.
        for (char c : v)
            plain = plain && c > 0x20 && c < 0x7f;
        if (plain)
            copy.m_validator = v;
    }
    return copy;
}

Transfer::HeaderList LocalCopy::conditionalHeaders() const
{
    Transfer::HeaderList headers{{QByteArray("If-Modified-Since"), httpDate(m_modified)}};
    if (!m_validator.isEmpty())
        headers.append({QByteArray("If-None-Match"), m_validator});
    return headers;
}

bool LocalCopy::unchanged(const Transfer &response) const
{
    return unchanged(response.responseHeader("Last-Modified"), response.responseHeader("ETag"),
                     response.contentLength());
}

bool LocalCopy::unchanged(QByteArrayView lastModified, QByteArrayView etag, qint64 length) const
{
    // A matching ETag settles it; otherwise the date decides, and the size only without a readable
    // date. With a local time of 1000, a server time of 1000 is unchanged and 1001 is not.
    if (!m_validator.isEmpty() && etag.trimmed() == m_validator)
        return true;
    const qint64 server = httpTime(lastModified);
    if (server >= 0)
        return server <= m_modified;
    return length >= 0 && length == m_size;
}

qint64 LocalCopy::httpTime(QByteArrayView date)
{
    const QByteArray text = date.trimmed().toByteArray();
    if (text.isEmpty())
        return -1;
    const time_t t = curl_getdate(text.constData(), nullptr);
    return t < 0 ? -1 : qint64(t);
}

QByteArray LocalCopy::httpDate(qint64 seconds)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    // The C locale keeps day and month names English: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() +
           " GMT";
}
