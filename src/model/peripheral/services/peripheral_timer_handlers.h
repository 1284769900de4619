// The handlers of the peripheral timer kinds whose work belongs to a later subsystem (the statistics and
// reporting: the real-time deltas and tables, the buffered record flushes, the delayed half hour). The
// subsystem registers its handler for each of its kinds at start-up; a kind without a handler does nothing
// when its timer expires (the timer's own restart rule still applies). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

class Peripheral;

class PeripheralTimerHandlers {
  public:
    using Handler = std::function<void(Peripheral&)>;
    // False (and the first one stays) for a kind that has a handler already.
    bool Register(int32_t kind, Handler handler);
    void Remove(int32_t kind);
    bool Has(int32_t kind) const { return m_Handlers.count(kind) != 0; }
    // Runs the kind's handler, if any.
    void Run(int32_t kind, Peripheral& peripheral) const;

  private:
    std::map<int32_t, Handler> m_Handlers;
};

// The process's handlers.
PeripheralTimerHandlers& GetPeripheralTimerHandlers();
