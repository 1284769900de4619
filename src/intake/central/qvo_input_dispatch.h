// The message-class dispatch table of the controller's intake: which handler each XRB message class goes
// to, in registration order, and for the classes the controller core handles itself (0, 3, 6, 129) which
// message types are answered and which are refused with which event. Handlers of classes that belong to
// later subsystems are listed too, so every class has its place; until those subsystems install their
// handlers their messages are traced and dropped. A class without an entry goes to the default handler,
// which after initialisation refuses it with kEventNoClassHandler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "intake/central/intake_events.h"

namespace qvo_input {

using namespace intake_events;  // the events of the intake

// Class 129 refuses an unknown type through the failure trace, not an event.
inline constexpr uint32_t kICTypeRefusedByTrace = 0;

struct TypeEntry {
    uint8_t type;
    const char* name;  // as traced; null: the type has no name
    bool handled;
};

struct ClassEntry {
    uint8_t messageClass;
    const char* handler;               // the handler's name
    bool core;                         // handled by the controller core (else a seam of a later subsystem)
    uint32_t unhandledTypeEvent;       // event of a type the handler does not handle
    std::span<const TypeEntry> types;  // empty: the subsystem decides
};

// The class handlers in registration order.
std::span<const ClassEntry> ClassTable();
// The entry of a class, or null (default handler).
const ClassEntry* FindClass(uint8_t messageClass);
// The traced name of a message type of a class; "<Unknown Message %d>" for a type outside the list.
std::string TypeName(uint8_t messageClass, uint8_t messageType);

struct Verdict {
    const char* handler;  // null: default handler
    bool handled;         // the type is handled (or belongs to a seam that takes every type)
    uint32_t event;       // event reported when refused (kICTypeRefusedByTrace for class 129)
};
// What the intake does with a message after initialisation.
Verdict Classify(uint8_t messageClass, uint8_t messageType);

}  // namespace qvo_input
