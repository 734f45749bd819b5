#include "net/FileCommitter.h"

#include "net/FileAttempt.h"

FileCommitter::FileCommitter(std::function<void()> ready) : m_ready(std::move(ready)) {}

FileCommitter::~FileCommitter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void FileCommitter::commit(Id id, FileAttempt *attempt)
{
    {
        const std::lock_guard lock(m_mutex);
        m_files.emplace_back(id, attempt);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_work.notify_one();
}

QList<FileCommitter::Result> FileCommitter::takeResults()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

void FileCommitter::finish()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_files.empty() && m_busy == 0; });
}

void FileCommitter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || !m_files.empty(); });
        if (m_files.empty())
            return; // stopping, and nothing left
        const auto [id, attempt] = m_files.front();
        m_files.pop_front();
        ++m_busy;
        lock.unlock();
        const bool committed = attempt->commit();
        lock.lock();
        --m_busy;
        const bool first = m_results.isEmpty();
        m_results.append({id, committed});
        if (m_files.empty() && m_busy == 0)
            m_idle.notify_all();
        if (first && m_ready) {
            // Outside the lock: the caller's wake-up may take locks of its own.
            lock.unlock();
            m_ready();
            lock.lock();
        }
    }
}
