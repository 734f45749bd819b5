#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// A thread of its own that does a piece of work for each item added, one at a time and in
// the order given. It starts with the first item and ends with the object, after every item
// it still holds. `work` runs on that thread, outside any lock of this one.
//
//     WorkThread<int> closer([](int &fd) { ::close(fd); });
//     closer.add(fd);
template <typename Item> class WorkThread final
{
    Q_DISABLE_COPY_MOVE(WorkThread)

public:
    explicit WorkThread(std::function<void(Item &)> work) : m_work(std::move(work)) {}

    ~WorkThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Queues `item`; false, and nothing queued, where `most` items wait already (0: no bound).
    bool add(Item item, std::size_t most = 0)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (most > 0 && m_items.size() >= most)
                return false;
            m_items.push_back(std::move(item));
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_one();
        return true;
    }

    // Waits until the work of every item added is done.
    void finish()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_items.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return; // stopping, and nothing left
            Item item = std::move(m_items.front());
            m_items.pop_front();
            m_busy = true;
            lock.unlock();
            m_work(item);
            lock.lock();
            m_busy = false;
            if (m_items.empty())
                m_idle.notify_all();
        }
    }

    std::function<void(Item &)> m_work;
    std::mutex m_mutex;
    std::condition_variable m_wake; // an item came, or the end
    std::condition_variable m_idle; // the last item's work is done
    std::deque<Item> m_items;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};
