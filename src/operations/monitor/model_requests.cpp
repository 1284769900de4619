/*
 * Hands work from other threads to one main thread and passes the resulting text back. Run queues
 * a shared entry and sleeps on m_Done; RunPending takes the whole queue, runs it and wakes the
 * sleepers. Both sides hold the entry, so one that was given up stays valid until RunPending skips
 * it.
 */
#include "operations/monitor/model_requests.h"

#include <utility>

bool ModelRequests::Run(Work work, std::string* text, std::chrono::milliseconds wait) {
    auto entry = std::make_shared<Entry>();
    entry->work = std::move(work);
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        if (m_MainThread == std::this_thread::get_id()) {
            // Released first, since the work may itself call Run and one thread cannot lock a
            // std::mutex twice.
            lock.unlock();
            std::string answer = entry->work();
            if (text != nullptr) *text = std::move(answer);
            return true;
        }
        m_Queue.push_back(entry);
        if (!m_Done.wait_for(lock, wait, [&] { return entry->done; })) {
            // Work the main thread has begun is waited for: its effect and its answer go together.
            if (!entry->started) {
                entry->abandoned = true;
                return false;
            }
            m_Done.wait(lock, [&] { return entry->done; });
        }
    }
    if (text != nullptr) *text = std::move(entry->text);
    return true;
}

void ModelRequests::RunPending() {
    std::deque<std::shared_ptr<Entry>> due;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_MainThread = std::this_thread::get_id();
        // Work posted while this batch runs waits for the next call.
        due.swap(m_Queue);
    }
    for (const std::shared_ptr<Entry>& entry : due) {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            // Both flags are set under the same lock, so either the poster gives up or the work
            // runs, not both.
            if (entry->abandoned) continue;
            entry->started = true;
        }
        std::string answer = entry->work();
        std::lock_guard<std::mutex> lock(m_Lock);
        entry->text = std::move(answer);
        entry->done = true;
    }
    m_Done.notify_all();
}

size_t ModelRequests::PendingCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Queue.size();
}

ModelRequests& GetModelRequests() {
    static ModelRequests* requests = new ModelRequests();  // lives until the process ends
    return *requests;
}
