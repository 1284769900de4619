// ListenerList: the listeners of one notification. A subsystem adds its listener at start-up; the
// notifier calls every listener in the order they were added. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

template <class... Args>
class ListenerList {
  public:
    using Listener = std::function<void(Args...)>;

    // Adds a listener; the key removes it again.
    int Add(Listener listener) {
        m_Listeners.emplace_back(++m_LastKey, std::move(listener));
        return m_LastKey;
    }
    void Remove(int key) {
        for (auto it = m_Listeners.begin(); it != m_Listeners.end(); ++it) {
            if (it->first == key) {
                m_Listeners.erase(it);
                return;
            }
        }
    }
    // Calls every listener (those added while it runs are called from the next notification on).
    void Notify(Args... args) const {
        const size_t count = m_Listeners.size();
        for (size_t i = 0; i < count && i < m_Listeners.size(); ++i) m_Listeners[i].second(args...);
    }
    size_t Size() const { return m_Listeners.size(); }

  private:
    std::vector<std::pair<int, Listener>> m_Listeners;
    int m_LastKey = 0;
};
