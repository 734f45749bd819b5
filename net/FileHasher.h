#pragma once

#include "core/FileDigest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QFile;

// The digests of a file computed from its bytes as they are written (OpenSSL's EVP, with
// the processor's SHA instructions where it has them): SHA-256, and one more algorithm
// where a published sum asks for it. A resumed file's kept part is read once, when the
// hasher takes it up, and never again.
//
// A small file is hashed at once, on the caller's thread. Past InlineBytes the hashing goes
// on beside the download on a thread of its own, so that a large file arrives as fast as
// without it: the pieces wait there (at most QueueBytes of them; a writer that gets ahead
// by more waits for the hashing), and result() waits for the last of them.
class FileHasher final
{
public:
    static constexpr qint64 InlineBytes = 1 << 20;
    static constexpr qint64 QueueBytes = 16 << 20;

    explicit FileHasher(FileDigest::Algorithm extra = FileDigest::Algorithm::None);
    ~FileHasher();
    FileHasher(const FileHasher &) = delete;
    FileHasher &operator=(const FileHasher &) = delete;

    // The piece is shared, not copied: the caller writes into a new buffer after it.
    void add(const QByteArray &data);
    // Adds the first `length` bytes of the file `path` (opened now, read on the hashing
    // thread); false when it cannot be opened.
    bool addFile(const QString &path, qint64 length);
    qint64 hashed() const { return m_hashed; }

    // The digest of everything added, for SHA-256 or the extra algorithm (empty for any
    // other, and where a piece could not be read). The first call ends the hashing.
    QByteArray result(FileDigest::Algorithm algorithm);

private:
    struct State;
    struct Work {
        QByteArray data;
        std::shared_ptr<QFile> file;
        qint64 length = 0;
    };

    void hash(const Work &work);
    void queue(Work work);
    void run();
    void finish();

    std::unique_ptr<State> m_sha256;
    std::unique_ptr<State> m_extra;
    FileDigest::Algorithm m_extraAlgorithm;
    qint64 m_hashed = 0;
    bool m_failed = false; // a kept part could not be read
    bool m_finished = false;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Work> m_queue;
    qint64 m_queued = 0;
    bool m_closing = false;
};
