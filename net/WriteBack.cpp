#include "net/WriteBack.h"

#include <fcntl.h>
#include <unistd.h>

WriteBack::~WriteBack()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteBack::add(int fd)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_files.size() >= MostWaiting) {
            ::close(fd);
            return;
        }
        m_files.push_back(fd);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_work.notify_one();
}

void WriteBack::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || !m_files.empty(); });
        if (m_files.empty())
            return;
        const int fd = m_files.front();
        m_files.pop_front();
        lock.unlock();
        // Starts the writing and returns: the flush at the end waits for what is left.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
        lock.lock();
    }
}
