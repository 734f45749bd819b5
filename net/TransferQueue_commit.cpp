#include "net/TransferQueue.h"

#include "net/FileCommitter.h"
#include "net/TransferQueueEntry.h"

#include <QPointer>

#include <utility>

// A job's file once its body is complete: checked, then given its name (on the committer's
// thread, after the requests its place lets go out have left), and the job's end.

void TransferQueue::completeFile(Entry &e)
{
    dropTransfer(e);
    switch (e.attempt->verify()) {
    case FileAttempt::Check::Mismatch:
        mismatched(e);
        return;
    case FileAttempt::Check::Verified:
        e.verified = e.attempt->checkedWith();
        break;
    case FileAttempt::Check::Unchecked:
        break;
    }
    // The next files' requests leave first: taking the name is local work that need not
    // hold up a connection for a round trip.
    e.state = Entry::State::Committing;
    ++m_received;
    m_committing.append(e.id);
    queueNextPass();
    emit received(e.id);
    schedule();
}

void TransferQueue::queueNextPass()
{
    if (!std::exchange(m_nextPassQueued, true))
        QMetaObject::invokeMethod(this, &TransferQueue::nextPass, Qt::QueuedConnection);
}

void TransferQueue::nextPass()
{
    m_nextPassQueued = false;
    for (const QPointer<Transfer> &retired : std::exchange(m_retired, {})) {
        if (!retired)
            continue;
        if (m_spare.size() < MaxStreams)
            m_spare.append(retired);
        else
            retired->deleteLater();
    }
    for (const JobId id : std::exchange(m_committing, {})) {
        const auto it = m_entries.find(id);
        if (it != m_entries.end() && it->second->state == Entry::State::Committing)
            handOver(*it->second);
    }
}

bool TransferQueue::commitIfReceived(Entry &e)
{
    if (e.state == Entry::State::Naming) {
        // Its name is being given: the job ends with what the committer did.
        m_committer->finish();
        takeCommits();
        return true;
    }
    if (e.state != Entry::State::Committing)
        return false;
    commitFile(e);
    return true;
}

void TransferQueue::commitFile(Entry &e)
{
    e.received = e.attempt->size();
    committed(e, e.attempt->commit());
}

void TransferQueue::handOver(Entry &e)
{
    if (!m_committer)
        m_committer = std::make_unique<FileCommitter>([this] {
            QMetaObject::invokeMethod(this, &TransferQueue::takeCommits, Qt::QueuedConnection);
        });
    e.state = Entry::State::Naming;
    e.received = e.attempt->size();
    e.attempt->setWriteBack(m_committer->writeBack());
    m_committer->commit(e.id, e.attempt.get());
}

void TransferQueue::takeCommits()
{
    if (!m_committer)
        return;
    for (const FileCommitter::Result &r : m_committer->takeResults()) {
        const auto it = m_entries.find(r.id);
        if (it != m_entries.end() && it->second->state == Entry::State::Naming)
            committed(*it->second, r.committed);
    }
}

void TransferQueue::committed(Entry &e, bool done)
{
    e.state = Entry::State::Pending;
    --m_received;
    const qint64 size = e.received;
    if (!done) {
        if (e.attempt->nameTaken())
            nameTakenAtCommit(e, size);
        else
            failFile(e, e.attempt->failure());
        return;
    }
    completed(e, size);
}

void TransferQueue::completed(Entry &e, qint64 size)
{
    e.received = size;
    e.total = size;
    m_names.tookFile(e.attempt ? e.attempt->target() : e.finalTarget);
    end(e.id, Outcome::Completed, QString());
}

void TransferQueue::nameTakenAtCommit(Entry &e, qint64 size)
{
    // Another program's file, or on a file system that ignores letter case, one of this
    // batch whose name differs only in case. Renamed files look for a free name again;
    // otherwise the file there stays and this one is skipped as if it had been there first.
    if (e.job.existing == TransferRules::Policy::Rename) {
        for (int attempt = 0; attempt < 8 && e.attempt->nameTaken(); ++attempt) {
            const QString path = freeNameFor(e, e.attempt->target());
            reserve(e, path);
            if (!e.attempt->setTarget(path))
                break;
            e.finalTarget = path;
            if (e.attempt->commit()) {
                completed(e, size);
                return;
            }
        }
        failFile(e, e.attempt->failure());
        return;
    }
    dropTransfer(e);
    e.attempt->discard();
    end(e.id, Outcome::Skipped, QString());
}
