/*
 * Feeds pieces of a file, in the order they are given, to one or two OpenSSL digest contexts.
 * Pieces pass through add() or addFile() to hash(), either directly or through a queue that a
 * worker thread empties in run(). The contexts have no lock of their own: once the worker exists,
 * it alone touches them until finish() has joined it. result() therefore calls finish() first, and
 * whatever is added afterwards is ignored.
 */
#include "net/FileHasher.h"

#include <QFile>

#include <openssl/evp.h>

// One running digest. A failed OpenSSL call clears `ok` for good, so result() gives an empty array
// instead of a digest of part of the data.
struct FileHasher::State {
    explicit State(FileDigest::Algorithm algorithm) : context(EVP_MD_CTX_new())
    {
        const EVP_MD *md = nullptr;
        switch (algorithm) {
        case FileDigest::Algorithm::Md5:
            md = EVP_md5();
            break;
        case FileDigest::Algorithm::Sha1:
            md = EVP_sha1();
            break;
        case FileDigest::Algorithm::Sha256:
            md = EVP_sha256();
            break;
        case FileDigest::Algorithm::Sha512:
            md = EVP_sha512();
            break;
        case FileDigest::Algorithm::None:
            break;
        }
        // Algorithm None leaves `md` null, so such a state stays unusable and its result is empty.
        ok = context && md && EVP_DigestInit_ex(context, md, nullptr) == 1;
    }
    ~State() { EVP_MD_CTX_free(context); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    void add(const char *data, qsizetype size)
    {
        if (ok && !finished)
            ok = EVP_DigestUpdate(context, data, size_t(size)) == 1;
    }
    QByteArray result()
    {
        if (!finished && ok) {
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            ok = EVP_DigestFinal_ex(context, out, &length) == 1;
            if (ok)
                digest = QByteArray(reinterpret_cast<const char *>(out), int(length));
        }
        // A context can be finalized once; later calls return the stored digest.
        finished = true;
        return ok ? digest : QByteArray();
    }

    EVP_MD_CTX *context;
    QByteArray digest;
    bool ok = false;
    bool finished = false;
};

FileHasher::FileHasher(FileDigest::Algorithm extra)
    : m_sha256(std::make_unique<State>(FileDigest::Algorithm::Sha256)), m_extraAlgorithm(extra)
{
    // SHA-256 is computed anyway, so asking for it as the extra needs no second context.
    if (extra != FileDigest::Algorithm::None && extra != FileDigest::Algorithm::Sha256)
        m_extra = std::make_unique<State>(extra);
}

FileHasher::~FileHasher()
{
    finish();
}

void FileHasher::hash(const Work &work)
{
    if (!work.file) {
        m_sha256->add(work.data.constData(), work.data.size());
        if (m_extra)
            m_extra->add(work.data.constData(), work.data.size());
        return;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 left = work.length;
    while (left > 0) {
        // Stops at `length` even if the file has grown since: bytes appended later come through
        // add(). A file shorter than that fails, and result() is then empty for both algorithms.
        const qint64 got = work.file->read(buffer.data(), qMin<qint64>(left, buffer.size()));
        if (got <= 0) {
            m_failed = true;
            return;
        }
        m_sha256->add(buffer.constData(), got);
        if (m_extra)
            m_extra->add(buffer.constData(), got);
        left -= got;
    }
}

void FileHasher::add(const QByteArray &data)
{
    if (m_finished || data.isEmpty())
        return;
    // With 256 KiB pieces the first four (exactly 1 MiB) are hashed here and the fifth starts the
    // thread. Once it runs, small pieces must queue too, or they would overtake those waiting.
    const bool inline_ = !m_thread.joinable() && m_hashed + data.size() <= InlineBytes;
    m_hashed += data.size();
    if (inline_)
        hash({data, nullptr, 0});
    else
        queue({data, nullptr, 0});
}

bool FileHasher::addFile(const QString &path, qint64 length)
{
    if (m_finished || length <= 0)
        return length == 0;
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        m_failed = true;
        return false;
    }
    m_hashed += length;
    queue({QByteArray(), std::move(file), length});
    return true;
}

void FileHasher::queue(Work work)
{
    // A file counts as 0 bytes, here and in run(), since its contents are not held in memory.
    const qint64 size = work.file ? 0 : work.data.size();
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    // The download may not run ahead of the hashing by more than this.
    m_changed.wait(lock, [this] { return m_queued <= QueueBytes; });
    m_queued += size;
    m_queue.push_back(std::move(work));
    m_changed.notify_all();
}

void FileHasher::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        if (m_queue.empty())
            return; // closing, and nothing left
        Work work = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        // Hashed without the lock, so the writer can queue more meanwhile; the piece counts
        // towards m_queued until it is done.
        hash(work);
        lock.lock();
        m_queued -= work.file ? 0 : work.data.size();
        m_changed.notify_all();
    }
}

void FileHasher::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_thread.joinable()) {
        {
            // Set under the mutex, so the worker cannot miss it between testing its condition and
            // going to sleep.
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
}

QByteArray FileHasher::result(FileDigest::Algorithm algorithm)
{
    finish();
    if (m_failed)
        return {};
    if (algorithm == FileDigest::Algorithm::Sha256)
        return m_sha256->result();
    if (m_extra && algorithm == m_extraAlgorithm)
        return m_extra->result();
    return {};
}
