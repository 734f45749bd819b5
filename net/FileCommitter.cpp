/*
 * Commits attempts on a worker thread and collects their outcomes under a mutex until the caller
 * takes them.
 */
#include "net/FileCommitter.h"

#include "net/FileAttempt.h"

FileCommitter::FileCommitter(std::function<void()> ready)
    : m_ready(std::move(ready)), m_thread([this](File &file) { commitOne(file); })
{
}

void FileCommitter::commit(Id id, FileAttempt *attempt)
{
    m_thread.add({id, attempt});
}

QList<FileCommitter::Result> FileCommitter::takeResults()
{
    const std::lock_guard lock(m_mutex);
    // Leaving the list empty is what makes the next commitOne() call m_ready again.
    return std::exchange(m_results, {});
}

void FileCommitter::commitOne(const File &file)
{
    // Done before locking, so slow disk work never holds up takeResults().
    const bool committed = file.second->commit();
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        first = m_results.isEmpty();
        m_results.append({file.first, committed});
    }
    // Outside the lock: the caller's wake-up may take locks of its own.
    if (first && m_ready)
        m_ready();
}
