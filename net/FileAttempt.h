#pragma once

#include "core/FileDigest.h"
#include "net/LocalCopy.h"
#include "net/Transfer.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class AtomicFileWriter;
class FileHasher;
class WriteBack;

// One try at one file: what the response's body means for the file (the rest of a kept
// part, the whole file anew, or something that does not fit), writing it, and at the end
// either the complete file under its name (commit), or what arrived kept beside it to be
// resumed (keepOrDiscard), or nothing (discard). Knows no queue and no retries.
//
// A kept part is used only for the same URL and with the validator the server gave it: the
// request then asks for the rest (Range, If-Range). A 206 whose Content-Range starts
// exactly at the bytes kept is appended; a 200 replaces them; a 206 that starts anywhere
// else, or names another validator, does not fit (the caller starts the file over).
//
// Where a sum is published for the file or the response states one, the bytes are hashed
// as they are written (FileHasher; a resumed part once, when it is taken up) and checked
// against it before the commit (verify()). The file keeps the response's Last-Modified as its
// modification time and its ETag beside it (LocalCopy), where asked to. With a local copy
// to weigh against, the request asks for the file only if it changed; a full response that
// brings the same file is Unchanged.
class FileAttempt final
{
    Q_DISABLE_COPY_MOVE(FileAttempt)

public:
    // Refused: the response holds no file (202, 204, 205, or a part where the whole file was
    // asked for); nothing is written and a kept part stays as it was.
    enum class Body { Fits, Misfit, WriteFailed, Unchanged, Refused };
    enum class Check { Unchecked, Verified, Mismatch };

    // `url` as requested, fully encoded; `kept` where a part of `target` is kept. Without
    // `kept` nothing is ever kept or resumed: after a failure nothing is left, and a file
    // that was already there is untouched.
    FileAttempt(const QString &target, const QString &kept, const QByteArray &url,
                bool syncOnCommit);
    ~FileAttempt();

    // Before open(): the sum published for the file (a list, a sum file beside it).
    void setExpected(const FileDigest &expected) { m_expected = expected; }
    // Before open(): the file in the target's place, replaced only by a newer one.
    void setLocalCopy(const std::optional<LocalCopy> &copy) { m_local = copy; }
    // Whether the file takes the server's Last-Modified as its modification time.
    void setKeepServerTime(bool keep) { m_keepServerTime = keep; }
    // Before open(): the response may name the file itself (the caller resolves the name
    // from its headers). The local copy then only shapes the request: whether the response
    // brings the same file is the caller's to weigh (sameAsLocal), against the file of the
    // name it settles on.
    void setNamedByResponse(bool named) { m_namedByResponse = named; }
    // Whether a full response (its headers) brings the local copy the request asked about.
    bool sameAsLocal(const Transfer &response) const;
    // Before open(): the caller has just seen that nothing is at the target.
    void assumeTargetAbsent();
    // Before open(): the caller knows that nothing is kept under the kept name.
    void assumeNoKeptPart() { m_keptAbsent = true; }
    // Before open(): the target's directory is known to take new files, so a new file is
    // made only when its bytes are written or it is committed (AtomicFileWriter::openLater),
    // by whichever thread does that.
    void setCreateLater(bool later) { m_createLater = later; }
    // A file not flushed at its commit goes to `writeBack` once it has its name
    // (AtomicFileWriter::setWriteBack).
    void setWriteBack(WriteBack *writeBack);

    // Opens the file, taking up the kept part when `resume` and it fits this URL. False
    // when no file can be written (failure() says why).
    bool open(bool resume);
    // The request's own header fields for this try (the range of a resumed part).
    Transfer::HeaderList requestHeaders() const;

    // Whether the body of `response` (its headers known) fits the file; settled once.
    // Runs inside libcurl too: it reads the response and touches the file, nothing else.
    Body decide(const Transfer &response);
    // The sink of the transfer: decides, then stores `data`. False stops the transfer.
    bool take(const Transfer &response, QByteArrayView data);
    // Writes what is stored; false when the file does not take it.
    bool flush();

    // After a failure: keeps what the file holds where a later try resumes it (only with a
    // validator), or drops it; true when kept. After a write failure that is what reached
    // the file before it. The attempt is over either way.
    bool keepOrDiscard();
    // Once the body is complete: the file's digest against the published or stated one.
    // After a Mismatch, failure() says what differs.
    Check verify();
    // The algorithm verify() compared with ("SHA-256").
    QString checkedWith() const { return m_checkedWith; }
    // Whether the request asked for the file only if it changed.
    bool conditional() const { return m_local.has_value() && !m_askedRange; }
    // Flushes and gives the file its name. Touches nothing but the attempt itself and the
    // disk: it may run on another thread while nobody else uses the attempt (FileCommitter).
    // False (failure() says why) leaves nothing, except
    // after a failed write (writeFailed()): the attempt is open still, for keepOrDiscard();
    // and for a name taken (nameTaken()): open still, for another target or discard().
    bool commit();
    // Whether commit() may replace a file at the target (by default it may); see
    // AtomicFileWriter::setReplaceExisting.
    void setReplaceExisting(bool replace);
    bool nameTaken() const;
    // Drops what was written; with `kept`, also a part kept by an earlier try.
    void discard(bool kept = false);
    // Another target for the file (a name the server suggests).
    bool setTarget(const QString &target);

    QString failure() const { return m_failure; }
    QString target() const;
    bool isOpen() const;
    bool misfit() const { return m_body == Body::Misfit; }
    bool unchanged() const { return m_body == Body::Unchanged; }
    bool writeFailed() const { return m_body == Body::WriteFailed; }
    bool refused() const { return m_body == Body::Refused; }
    bool askedRange() const { return m_askedRange; }
    // Bytes of the file before this response's body.
    qint64 offset() const { return m_offset; }
    qint64 resumedFrom() const { return m_resumedFrom; }
    // The file's size once whole, as the response says; -1 while unknown.
    qint64 total() const { return m_total; }
    // The bytes a 206's body holds, as its Content-Range says; -1 for any other response.
    qint64 partLength() const { return m_partLength; }
    // Bytes in the file: what was kept and what arrived.
    qint64 size() const;

    // Whether a 206's Content-Range continues a part of `kept` bytes: it starts exactly
    // there. False for anything that is not a byte range. `last` is its last byte.
    static bool continues(QByteArrayView contentRange, qint64 kept, qint64 *total = nullptr,
                          qint64 *last = nullptr);

private:
    QString writeFailure() const;
    // Before bytes reach the disk: the file takes the kept name beside a description of
    // it, so that not even a killed program loses them. Nothing without a validator.
    bool describeKept();
    bool writePending();
    // Once the body fits: the hasher for it, with the kept part hashed first (none without
    // a sum to check).
    void startHashing();

    QString m_kept;
    QByteArray m_url;
    std::unique_ptr<AtomicFileWriter> m_file;
    QByteArray m_pending; // received, not yet written
    bool m_askedRange = false;
    qint64 m_offset = 0;
    qint64 m_resumedFrom = 0;
    QByteArray m_validator; // of what the file holds
    bool m_decided = false;
    Body m_body = Body::Fits;
    qint64 m_total = -1;
    qint64 m_partLength = -1;
    qint64 m_taken = 0; // bytes of this response's body taken
    QString m_failure;
    QByteArray m_described; // the validator the description on the disk names
    FileDigest m_expected;
    FileDigest m_stated; // by the response (Repr-Digest, Digest)
    std::unique_ptr<FileHasher> m_hasher;
    QString m_checkedWith;
    std::optional<LocalCopy> m_local;
    bool m_keepServerTime = false;
    bool m_namedByResponse = false;
    bool m_keptAbsent = false;
    bool m_createLater = false;
    QByteArray m_lastModified;
    QByteArray m_etag;
};
