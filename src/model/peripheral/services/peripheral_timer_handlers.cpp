/*
 * Keeps one handler per timer kind in a map; a registered handler stays until it is removed, and
 * running a kind without one does nothing.
 */
#include "model/peripheral/services/peripheral_timer_handlers.h"

#include <utility>

bool PeripheralTimerHandlers::Register(int32_t kind, Handler handler) {
    // Calling an empty std::function would throw, so none is stored.
    if (!handler) return false;
    return m_Handlers.emplace(kind, std::move(handler)).second;
}

void PeripheralTimerHandlers::Remove(int32_t kind) {
    m_Handlers.erase(kind);
}

void PeripheralTimerHandlers::Run(int32_t kind, Peripheral& peripheral) const {
    const auto found = m_Handlers.find(kind);
    if (found != m_Handlers.end()) found->second(peripheral);
}

PeripheralTimerHandlers& GetPeripheralTimerHandlers() {
    static PeripheralTimerHandlers handlers;
    return handlers;
}
