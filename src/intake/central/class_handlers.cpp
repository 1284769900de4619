/*
 * Keeps one handler per message class in an ordered map, filled by Register and read by Find and
 * Classes.
 */
#include "intake/central/class_handlers.h"

#include <utility>

#include "foundation/lnq/lnq.h"

bool ClassHandlers::Register(uint8_t messageClass, ClassHandler handler) {
    const auto found = m_Handlers.find(messageClass);
    // Looked up before the insert so that the refusal can name both handlers.
    if (found != m_Handlers.end()) {
        LNQTraceMessage("Message class %d has the handler %s already: %s refused", messageClass,
                        found->second.name, handler.name);
        return false;
    }
    m_Handlers.emplace(messageClass, std::move(handler));
    return true;
}

const ClassHandler* ClassHandlers::Find(uint8_t messageClass) const {
    const auto found = m_Handlers.find(messageClass);
    // The pointer leads into the map and stays valid when other classes are registered later,
    // since map nodes do not move.
    return found != m_Handlers.end() ? &found->second : nullptr;
}

std::vector<uint8_t> ClassHandlers::Classes() const {
    std::vector<uint8_t> classes;
    for (const auto& entry : m_Handlers) classes.push_back(entry.first);
    return classes;
}
