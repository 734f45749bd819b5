#include "net/FileAttempt.h"

#include "core/DigestHeader.h"
#include "net/AtomicFileWriter.h"
#include "net/FileHasher.h"
#include "net/PartialDownload.h"

#include <QFile>

#include <sys/stat.h>
#include <utility>

namespace {

// libcurl hands a body out in pieces of 16 KiB; they go to the disk in pieces this large.
constexpr qsizetype FileWritePiece = 256 * 1024;

// "bytes 100-999/1000": first byte, last byte, total (-1 for "*"). False when it is none.
bool parseContentRange(QByteArrayView text, qint64 &first, qint64 &last, qint64 &total)
{
    text = text.trimmed();
    if (!text.startsWith("bytes "))
        return false;
    text = text.sliced(6).trimmed();
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return false;
    bool okFirst = false;
    bool okLast = false;
    first = text.first(dash).toLongLong(&okFirst);
    last = text.sliced(dash + 1, slash - dash - 1).toLongLong(&okLast);
    const QByteArrayView size = text.sliced(slash + 1);
    bool okTotal = true;
    total = size == "*" ? -1 : size.toLongLong(&okTotal);
    return okFirst && okLast && okTotal && first >= 0 && last >= first &&
           (total < 0 || last < total);
}

} // namespace

FileAttempt::FileAttempt(const QString &target, const QString &kept, const QByteArray &url,
                         bool syncOnCommit)
    : m_kept(kept), m_url(url), m_file(std::make_unique<AtomicFileWriter>(target))
{
    m_file->setSyncOnCommit(syncOnCommit);
}

FileAttempt::~FileAttempt() = default;

bool FileAttempt::continues(QByteArrayView contentRange, qint64 kept, qint64 *total, qint64 *last)
{
    qint64 first = 0;
    qint64 end = 0;
    qint64 size = -1;
    if (!parseContentRange(contentRange, first, end, size) || first != kept)
        return false;
    if (total)
        *total = size;
    if (last)
        *last = end;
    return true;
}

bool FileAttempt::open(bool resume)
{
    // Most files have no kept part: the caller's reading of the directory, or one look at
    // the name, tells.
    struct stat there;
    const bool present = !m_kept.isEmpty() && !std::exchange(m_keptAbsent, false) &&
                         ::lstat(QFile::encodeName(m_kept).constData(), &there) == 0;
    if (present && resume) {
        const std::optional<PartialDownload::Kept> part = PartialDownload::read(m_kept);
        if (part && part->url == m_url && !part->validator.isEmpty() && part->length > 0 &&
            m_file->openFrom(m_kept, part->length)) {
            m_askedRange = true;
            m_offset = part->length;
            m_resumedFrom = part->length;
            m_validator = part->validator;
            m_described = part->validator;
            // A part of the older form: its description from now on beside it.
            if (!QFile::exists(PartialDownload::descriptionPath(m_kept)))
                m_described.clear();
        }
    }
    if (!m_file->isOpen()) {
        // Whatever is there under the kept name is of no use: a part of another URL, or one
        // without a validator.
        // A description without its part is left: no part takes that name before a new
        // description is written over it, and a look for one per file would cost more.
        if (present) {
            if (!S_ISDIR(there.st_mode))
                QFile::remove(m_kept);
            QFile::remove(PartialDownload::descriptionPath(m_kept));
        }
        if (!(m_createLater ? m_file->openLater() : m_file->open())) {
            m_failure = writeFailure();
            return false;
        }
    }
    return true;
}

void FileAttempt::assumeTargetAbsent()
{
    m_file->assumeTargetAbsent();
}

Transfer::HeaderList FileAttempt::requestHeaders() const
{
    // Bytes as the server stores them: ranges count those, and the file is saved as it is.
    Transfer::HeaderList headers{{QByteArray("Accept-Encoding"), QByteArray("identity")}};
    if (m_askedRange) {
        headers.append({QByteArray("Range"), "bytes=" + QByteArray::number(m_offset) + '-'});
        headers.append({QByteArray("If-Range"), m_validator});
    } else if (m_local) {
        headers.append(m_local->conditionalHeaders());
    }
    return headers;
}

FileAttempt::Body FileAttempt::decide(const Transfer &t)
{
    if (m_decided)
        return m_body;
    m_decided = true;
    m_lastModified = t.responseHeader("Last-Modified");
    m_etag = t.responseHeader("ETag");
    m_stated = DigestHeader::parse(t.responseHeader("Repr-Digest"), t.responseHeader("Digest"));
    const QByteArray offered =
        PartialDownload::validatorOf(t.responseHeader("ETag"), t.responseHeader("Last-Modified"));
    const qint64 length = t.contentLength();
    const int status = t.statusCode();
    if (status == 202 || status == 204 || status == 205 || (status == 206 && !m_askedRange)) {
        // No file in it (a part of one is not the file): whatever is here stays as it is.
        const QString reason = QString::fromLatin1(t.reasonPhrase()).trimmed();
        if (status == 206)
            m_failure =
                QStringLiteral("HTTP 206: a part of the file where the whole was asked for");
        else if (reason.isEmpty())
            m_failure = QStringLiteral("HTTP %1").arg(status);
        else
            m_failure = QStringLiteral("HTTP %1 %2").arg(status).arg(reason);
        return m_body = Body::Refused;
    }
    if (m_askedRange && status == 206) {
        qint64 size = -1;
        qint64 last = -1;
        // The rest of what is kept, of the same file, or nothing of it; a body that is not
        // the range it names (by its length) is no part of it either.
        if (!continues(t.responseHeader("Content-Range"), m_offset, &size, &last) ||
            (!offered.isEmpty() && offered != m_validator) ||
            (length >= 0 && length != last - m_offset + 1))
            return m_body = Body::Misfit;
        m_partLength = last - m_offset + 1;
        m_total = size >= 0 ? size : last + 1;
        startHashing();
        return m_body = Body::Fits;
    }
    if (!m_namedByResponse && sameAsLocal(t))
        return m_body = Body::Unchanged;
    if (m_offset > 0) {
        // The whole file (a server that ignores ranges, or a file that changed).
        if (!m_file->restart())
            return m_body = Body::WriteFailed;
        m_offset = 0;
        m_resumedFrom = 0;
    }
    m_validator = offered;
    m_total = length;
    startHashing();
    return m_body = Body::Fits;
}

bool FileAttempt::sameAsLocal(const Transfer &t) const
{
    return conditional() && t.statusCode() >= 200 && t.statusCode() < 300 && m_local->unchanged(t);
}

bool FileAttempt::take(const Transfer &response, QByteArrayView data)
{
    if (decide(response) != Body::Fits)
        return false;
    m_taken += data.size();
    if (m_partLength >= 0 && m_taken > m_partLength) {
        // More than the range it names: the part is not what it says it is.
        m_pending.clear();
        m_body = Body::Misfit;
        return false;
    }
    m_pending.append(data);
    return m_pending.size() < FileWritePiece || flush();
}

bool FileAttempt::describeKept()
{
    if (m_kept.isEmpty())
        return true; // nothing is kept
    if (m_validator.isEmpty()) {
        // Nothing to resume by: whatever describes the file goes (a resumed part that the
        // server replaced by a file without validator).
        if (!m_described.isEmpty())
            QFile::remove(PartialDownload::descriptionPath(m_kept));
        m_described.clear();
        return true;
    }
    if (m_described == m_validator && m_file->currentName() == m_kept)
        return true;
    if (!PartialDownload::writeDescription(m_kept, m_url, m_validator))
        return true; // no crash-proof part then, but the download goes on
    m_described = m_validator;
    return m_file->nameAs(m_kept) || true;
}

bool FileAttempt::flush()
{
    if (m_pending.isEmpty())
        return true;
    describeKept();
    return writePending();
}

bool FileAttempt::writePending()
{
    if (m_pending.isEmpty())
        return true;
    if (!m_file->isOpen() || !m_file->write(m_pending)) {
        m_body = Body::WriteFailed;
        m_failure = writeFailure();
        return false;
    }
    if (m_hasher) {
        // The hasher shares the piece; the next ones go into a buffer of their own.
        m_hasher->add(m_pending);
        m_pending = QByteArray();
        m_pending.reserve(FileWritePiece);
    } else {
        m_pending.resize(0);
    }
    return true;
}

bool FileAttempt::keepOrDiscard()
{
    // After a failed write (a full disk) what reached the file is kept as any part is, to be
    // finished once there is room; only what did not reach it is lost.
    if (m_body == Body::WriteFailed || !flush())
        m_pending.clear();
    const qint64 held = m_file->isOpen() ? m_file->size() : 0;
    if (held > 0 && !m_validator.isEmpty()) {
        describeKept();
        // Already under its name beside its description: only onto the disk.
        if (m_described == m_validator && m_file->currentName() == m_kept &&
            m_file->keep(m_kept, {})) {
            m_described.clear(); // the description is the kept part's now, not this try's
            return true;
        }
    }
    discard();
    return false;
}

bool FileAttempt::commit()
{
    // The last bytes go straight in: the file is complete in a moment. When they do not
    // (a full disk), the caller keeps what did (keepOrDiscard).
    if (m_body == Body::WriteFailed || !writePending())
        return false;
    const bool described = !m_described.isEmpty();
    const qint64 modified = m_keepServerTime ? LocalCopy::httpTime(m_lastModified) : -1;
    if (modified >= 0)
        m_file->setModificationTime(modified);
    // Kept for the next request of a newer copy (If-None-Match).
    m_file->setAttribute(LocalCopy::validatorAttribute(), m_etag.trimmed());
    if (!m_file->commit()) {
        m_failure =
            QStringLiteral("Cannot save %1: %2").arg(m_file->fileName(), m_file->errorString());
        if (m_file->nameTaken())
            return false; // all still here for another name
        if (described)
            QFile::remove(PartialDownload::descriptionPath(m_kept));
        return false;
    }
    if (described)
        QFile::remove(PartialDownload::descriptionPath(m_kept));
    return true;
}

void FileAttempt::discard(bool kept)
{
    m_pending.clear();
    m_hasher.reset();
    const bool named = m_file->currentName() == m_kept;
    m_file->cancel();
    if (m_kept.isEmpty())
        return;
    // Only a kept download of ours: never anything else of that name.
    if (kept && PartialDownload::read(m_kept))
        PartialDownload::remove(m_kept);
    else if (named || !m_described.isEmpty())
        QFile::remove(PartialDownload::descriptionPath(m_kept));
    m_described.clear();
}

void FileAttempt::setWriteBack(WriteBack *writeBack)
{
    m_file->setWriteBack(writeBack);
}

void FileAttempt::setReplaceExisting(bool replace)
{
    m_file->setReplaceExisting(replace);
}

bool FileAttempt::nameTaken() const
{
    return m_file->nameTaken();
}

bool FileAttempt::setTarget(const QString &target)
{
    if (m_file->setFileName(target))
        return true;
    m_failure = writeFailure();
    return false;
}

void FileAttempt::startHashing()
{
    // Hashed only to be checked: with no sum given or stated there is nothing to check.
    if (!m_expected.isValid() && !m_stated.isValid())
        return;
    const FileDigest::Algorithm extra =
        m_expected.isValid() ? m_expected.algorithm : m_stated.algorithm;
    m_hasher = std::make_unique<FileHasher>(extra);
    // A resumed part: its bytes on the disk once, then what arrives.
    if (m_offset > 0 && !m_hasher->addFile(m_file->currentName(), m_offset))
        m_hasher.reset();
}

FileAttempt::Check FileAttempt::verify()
{
    const FileDigest expected = m_expected.isValid() ? m_expected : m_stated;
    if (!expected.isValid() || !m_hasher || !writePending())
        return Check::Unchecked;
    const QByteArray got = m_hasher->result(expected.algorithm);
    m_hasher.reset();
    if (got.isEmpty())
        return Check::Unchecked;
    m_checkedWith = FileDigest::name(expected.algorithm);
    if (got == expected.digest)
        return Check::Verified;
    m_failure =
        QStringLiteral("%1 mismatch: %2 gives %3, the file has %4")
            .arg(m_checkedWith, expected.source, QString::fromLatin1(expected.digest.toHex()),
                 QString::fromLatin1(got.toHex()));
    return Check::Mismatch;
}

QString FileAttempt::target() const
{
    return m_file->fileName();
}

bool FileAttempt::isOpen() const
{
    return m_file->isOpen();
}

qint64 FileAttempt::size() const
{
    return m_file->size() + m_pending.size();
}

QString FileAttempt::writeFailure() const
{
    return QStringLiteral("Cannot write %1: %2").arg(m_file->fileName(), m_file->errorString());
}
