// In-process critical section: a re-entrant lock the holding thread may take again; each Enter is
// matched by one Leave. The stand-in for the runtime's critical sections.
#pragma once

#include <mutex>

namespace platform {

class CriticalSection {
  public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

}  // namespace platform
