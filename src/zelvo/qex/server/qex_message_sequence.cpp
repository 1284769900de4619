/*
 * Takes a group name once, at construction, and keeps it beside a 64-bit number that callers step
 * up or down; both are declared as model fields for any version above 0. NewGroupName turns to
 * FallbackGroupName when the UUID comes back null.
 */
#include "zelvo/qex/server/qex_message_sequence.h"

#include <uuid/uuid.h>

#include <cstdio>

#include "foundation/lnq/lnq.h"
#include "platform/clock.h"

IMPLEMENT_STD_CLASS(QEXMessageSequence, StdObject)

QEXMessageSequence::QEXMessageSequence() : m_uuid(NewGroupName()) {}

std::string QEXMessageSequence::FallbackGroupName(uint64_t fileTime) {
    char text[130];
    // The high and low 32 bits in decimal: 0x0000000500000007 gives "5-7". The longest result has
    // 21 characters.
    std::snprintf(text, sizeof(text), "%lu-%lu", static_cast<unsigned long>(fileTime >> 32),
                  static_cast<unsigned long>(fileTime & 0xFFFFFFFFu));
    return text;
}

std::string QEXMessageSequence::NewGroupName() {
    uuid_t id;
    // 0: unique; -1: made without the system's guarantee of uniqueness across processes, still usable.
    uuid_generate_time_safe(id);
    if (uuid_is_null(id)) return FallbackGroupName(platform::FileTimeNow());
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

void QEXMessageSequence::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_uuid, FT_STD_STRING);
    STD_FIELD(m_number, FT_TIME);
}

void QEXMessageSequence::TransferComplete(int16_t /*version*/) {
    LNQTraceMessage("QEXController MessageSequence(%s, %llu) TransferComplete", m_uuid.c_str(),
                    static_cast<unsigned long long>(m_number));
}

QEX::MessageSequenceInterface& QEXMessageSequence::Increment() {
    ++m_number;
    return *this;
}

QEX::MessageSequenceInterface& QEXMessageSequence::Decrement() {
    // Stays at 0, since an unsigned decrement there would wrap to the largest 64-bit number.
    if (m_number != 0) --m_number;
    return *this;
}
