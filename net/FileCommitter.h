#pragma once

#include "net/WorkThread.h"
#include "net/WriteBack.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <utility>

class FileAttempt;

// Gives received files their names on a thread of its own: the disk work of a file (making
// it, its bytes, its time and validator, its name) is done there while the event loop goes
// on with the next requests. An attempt is handed over whole, once its body is complete and
// checked; nothing else touches it until its result has been taken back. The thread starts
// with the first file and ends with the committer, after the files it holds.
//
//     FileCommitter committer([this] { post a call of takeResults() to this thread });
//     committer.commit(id, attempt);        // attempt->commit() runs over there
//     for (const auto &r : committer.takeResults()) ...   // r.id, r.committed
class FileCommitter final
{
    Q_DISABLE_COPY_MOVE(FileCommitter)

public:
    using Id = quint64;
    struct Result {
        Id id = 0;
        bool committed = false; // what FileAttempt::commit() returned
    };

    // `ready` runs on the committer's thread when a result is there to take and none was
    // before: it wakes the thread that takes them.
    explicit FileCommitter(std::function<void()> ready);
    // Commits what it holds, then stops.
    ~FileCommitter() = default;

    void commit(Id id, FileAttempt *attempt);
    // The results so far, in the order the files were handed over.
    QList<Result> takeResults();
    // Waits until every file handed over has its result.
    void finish() { m_thread.finish(); }
    // Where the files committed here go when they are not flushed one by one.
    WriteBack *writeBack() { return &m_writeBack; }

private:
    using File = std::pair<Id, FileAttempt *>;
    void commitOne(const File &file);

    std::function<void()> m_ready;
    WriteBack m_writeBack;
    std::mutex m_mutex; // of the results
    QList<Result> m_results;
    WorkThread<File> m_thread; // last: it ends first, with the files it still holds
};
