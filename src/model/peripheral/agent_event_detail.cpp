/*
 * Builds the binary detail record of one agent event. The event's date-time is chosen first and
 * spread within its second by the caller's clock, then the texts are selected and measured, and
 * finally 25 words and six strings are written into a buffer of exactly that size. The clock has
 * to be kept between calls for the same domain entry, or events of one second would get equal
 * times.
 */
#include "model/peripheral/agent_event_detail.h"

#include "config/qtf_config/qtf_config_message.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/clock.h"

namespace {

// The file time of a packed DOS date-time (UTC); 0 gives `now`, one that does not convert too (traced).
uint64_t IntervalFileTime(uint32_t packed, uint64_t now) {
    if (packed == 0) return now;
    uint64_t fileTime = 0;
    if (!platform::CalendarToFileTime(platform::UnpackDosDateTime(packed), &fileTime)) {
        QtfTrace(0, "Peripheral::SendAgentEventDetail - Invalid intervalDateTime specified 0x%x", packed);
        return now;
    }
    return fileTime;
}

}  // namespace

std::vector<uint8_t> BuildAgentEventDetail(const AgentEventDetailInput& input, AgentEventDetailClock& clock,
                                           uint64_t now) {
    uint64_t eventTime = 0;
    if (input.eventCode == 1) {
        // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
        eventTime = (static_cast<uint64_t>(input.loginTimeHigh) << 32) | input.loginTimeLow;
    } else {
        eventTime = IntervalFileTime(input.intervalDateTime, now);
    }
    const uint64_t second = eventTime - eventTime % platform::kFileTimeUnitsPerSecond;
    // A different second, earlier or later, restarts the count at 0.
    if (second != clock.lastSecond) {
        clock.lastSecond = second;
        clock.counter = 0;
    }
    // The third event of a second has counter 2 and lies 100,000 units, or 10 ms, after its start.
    // Counter 199 gives 9,950,000, still within the second.
    eventTime = second + static_cast<uint64_t>(clock.counter) * kAgentEventDetailStep;
    ++clock.counter;

    const std::string extension = input.mrdID == 1 ? input.agentExtension : std::string();
    // Events outside 5 to 23, and event 13, carry the default state: ids of -1, skill group 0 and
    // empty texts.
    const bool taskEvent = input.eventCode >= 5 && input.eventCode <= 23 && input.eventCode != 13;
    const AgentDomainStateRecord state = taskEvent ? input.state : AgentDomainStateRecord{};
    const std::string empty;
    const std::string* texts[] = {&extension, &state.dn, &input.sessionID, &state.wrapupData, &empty, &empty};
    // An empty string takes 4 bytes and "1001" takes 8, so a record with that extension and no
    // other text has 100 + 8 + 5 * 4 = 128 bytes.
    size_t size = kAgentEventDetailFixedSize;
    for (const std::string* text : texts) size += qtf_config::VStringSize(*text);

    std::vector<uint8_t> record(size, 0);
    qtf_config::EntryWriter writer(record.data(), record.size(), kAgentEventDetailFixedSize);
    // The position in this array is the word number in the record, so the order must not change.
    // Words 13 and 14 pass on the input's event time without the step added above.
    const int32_t words[25] = {
        input.agentSkillTargetID,
        static_cast<int32_t>(eventTime >> 32),
        static_cast<int32_t>(eventTime & 0xFFFFFFFFu),
        static_cast<int32_t>(input.loginTimeHigh),
        static_cast<int32_t>(input.loginTimeLow),
        input.eventCode,
        input.reasonCode,
        input.mrdID,
        input.duration,
        state.routerCallDay,
        state.routerCallID,
        state.routerCallKeySequence,
        state.peripheralCallKey,
        static_cast<int32_t>(input.eventTimeHigh),
        static_cast<int32_t>(input.eventTimeLow),
        state.taskIndex,
        input.domainState,
        input.direction,
        0,
        state.skillGroupID,
        input.maxTaskLimit + input.furtherLimit,
        -1,
        -1,
        -1,
        -1,
    };
    for (size_t i = 0; i < 25; ++i) writer.PutI32(4 * i, words[i]);
    for (const std::string* text : texts) writer.PutVString(*text);
    // The strings must fill the measured size exactly; otherwise the caller gets an empty vector,
    // though the clock has already advanced.
    if (!writer.EndsAtReservedSize()) {
        QtfTrace(4,
                 "Peripheral::BuildAgentEventDetail - Not enough space to build Agent event detail for Agent "
                 "STID:%d",
                 input.agentSkillTargetID);
        return {};
    }
    return record;
}
