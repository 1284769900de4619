// The control block's setters that do more than store: clamps, timers started or cancelled by a setting,
// the debug control words and the capture state trace.
#include <cstdio>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/metered_message_classes.h"
#include "controller/operations_services.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/message_metering_seam.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"

namespace {

// Upper limits for SetBufferLimit. A value above its limit is lowered to it, not refused, so 9 for
// the TCD buffer is stored as 5.
constexpr int32_t kMaxTCDBuffered = 5;
constexpr int32_t kMaxLogoutBuffered = 128;
// Also caps the two flush timeouts below, so a change here moves four setters at once.
constexpr int32_t kMaxTracesBuffered = 100;
constexpr int32_t kMaxKQHHDelay = 1200;

// Request masks: which flags a registry value of a debug control word sets (word 2 never bit 9).
constexpr uint32_t kDebugWord1Request = 0xFFFF;
constexpr uint32_t kDebugWord2Request = 0xFDFF;

// Entry i names bit 16 + i, so "/realtime " belongs to bit 16 and "/passthru " to bit 31. The
// order is fixed by the bit layout, and the blank at the end of a name separates it from the next
// one in the text.
const char* const kDebugFlagNames1[16] = {"/realtime ", "/halfhour ", "/agent ",      "/rcmeter ",
                                          "/routing ",  "/rcmsg ",    "/skillgroup ", "/closedcalls ",
                                          "/cstacer ",  "/qtfmsg ",   "/vktmsg ",     "/icmsg ",
                                          "/qvomsg ",   "/xrbmsg ",   "/pdmsg ",      "/passthru "};
// The null entry keeps the later names on their bits: bit 25 has no name but still shows in the
// heading's hexadecimal value.
const char* const kDebugFlagNames2[16] = {
    "/ctimsg ",     "/tpmsg ",       "/physctrlr ",     "/periph ",
    "/dailydata ",  "/missingdata ", "/task ",          "/diskio ",
    "/simplified ", nullptr,         "/NCT ",           "/autoconfig ",
    "/default ",    "/callstatus ",  "/ecc_variables ", "/periph_variables "};

// Only the upper 16 bits are turned into names. The heading must hold exactly one conversion, for
// an unsigned int. With the first name table, 0x50000 has bits 16 and 18 set and gives
// "DebugControlFlag1 (0x50000): /realtime /agent ".
void FormatDebugWord(const char* heading, int32_t word, const char* const names[16], char* text,
                     size_t size) {
    if (text == nullptr || size == 0) return;
    int used = std::snprintf(text, size, heading, static_cast<uint32_t>(word));
    // snprintf returns the length it wanted to write, not what fitted. Once that total reaches the
    // size, the loop must end, or the next call would start past the buffer with a remaining size
    // that has wrapped.
    for (int bit = 0; bit < 16 && used >= 0 && static_cast<size_t>(used) < size; ++bit) {
        if (names[bit] == nullptr || (static_cast<uint32_t>(word) & (1u << (16 + bit))) == 0) continue;
        used += std::snprintf(text + used, size - static_cast<size_t>(used), "%s", names[bit]);
    }
}

}  // namespace

// Zero or a negative value leaves the member as it was. With a limit of 5, 3 is stored as 3, 9 as
// 5, and 0 changes nothing.
void QVOCtrlBlock::SetBufferLimit(int32_t* member, int32_t value, int32_t limit) {
    if (value <= 0) return;
    *member = value > limit ? limit : value;
}

void QVOCtrlBlock::SetMaxNumTCDBuffered(int32_t value) {
    SetBufferLimit(&m_Settings.m_MaxNumTCDBuffered, value, kMaxTCDBuffered);
}
void QVOCtrlBlock::SetMaxNumAgentLogoutBuffered(int32_t value) {
    SetBufferLimit(&m_Settings.m_MaxNumAgentLogoutBuffered, value, kMaxLogoutBuffered);
}
void QVOCtrlBlock::SetMaxNumAgentSkillGroupLogoutBuffered(int32_t value) {
    SetBufferLimit(&m_Settings.m_MaxNumAgentSkillGroupLogoutBuffered, value, kMaxLogoutBuffered);
}
void QVOCtrlBlock::SetMaxNumAgentStateTracesBuffered(int32_t value) {
    SetBufferLimit(&m_Settings.m_MaxNumAgentStateTracesBuffered, value, kMaxTracesBuffered);
}
void QVOCtrlBlock::SetMaxNumAgentEventDetailsBuffered(int32_t value) {
    SetBufferLimit(&m_Settings.m_MaxNumAgentEventDetailsBuffered, value, kMaxTracesBuffered);
}
void QVOCtrlBlock::SetAgentStateTraceFlushTimeout(int32_t value) {
    SetBufferLimit(&m_Settings.m_AgentStateTraceFlushTimeout, value, kMaxTracesBuffered);
}
void QVOCtrlBlock::SetAgentEventDetailFlushTimeout(int32_t value) {
    SetBufferLimit(&m_Settings.m_AgentEventDetailFlushTimeout, value, kMaxTracesBuffered);
}

// Unlike SetBufferLimit, this stores a value in every case: 0 gives 1 and 12 gives 9. The setter's
// name serves the trace only.
void QVOCtrlBlock::SetOneToNine(int32_t* member, int32_t value, const char* setter) {
    if (value <= 0) {
        LNQTraceMessage("QVOCtrlBlock::%s - Over-riding specified value %d with 1.", setter, value);
        *member = 1;
    } else if (value >= 10) {
        LNQTraceMessage("QVOCtrlBlock::%s - Over-riding specified value %d with 9.", setter, value);
        *member = 9;
    } else {
        *member = value;
    }
}

void QVOCtrlBlock::SetAgentAttributeSGATimeout(int32_t value) {
    SetOneToNine(&m_Settings.m_AgentAttributeSGATimeout, value, "SetAgentAttributeSGATimeout");
}

void QVOCtrlBlock::SetRTAgentDataFlushTimeout(int32_t value) {
    SetOneToNine(&m_Settings.m_RTAgentDataFlushTimeout, value, "SetRTAgentDataFlushTimeout");
}

// The delay grows with the VKT system id; the product is computed in 64 bits so that a large registry
// value cannot wrap to a small or negative delay.
void QVOCtrlBlock::SetKQHHDelay(int32_t value) {
    // For a setting of 100 and system id 4 the delay is 400; for 500 and id 3 it is 1500, which
    // the cap lowers to 1200.
    int64_t delay = static_cast<int64_t>(value) * m_GlobalInfo->GetVKTSystemID();
    if (delay > kMaxKQHHDelay) {
        LNQTraceMessage("QVOCtrlBlock::SetKQHHDelay - Over-riding specified delay value %lld with 1200.",
                        static_cast<long long>(delay));
        delay = kMaxKQHHDelay;
    }
    // The cap already rules out a product too large for 32 bits, so only the negative end needs a
    // bound before the cast. Other negative products are stored unchanged.
    m_Settings.m_KQHHDelay = static_cast<int32_t>(delay < INT32_MIN ? INT32_MIN : delay);
}

void QVOCtrlBlock::SetInitializationFlowControlThreshold(int32_t threshold) {
    m_Settings.m_InitializationFlowControlThreshold = threshold < 1 ? 1 : threshold;
}

// timerKind selects both the stored interval and the timer that goes with it. A kind outside 17 to
// 23 returns before either is touched.
void QVOCtrlBlock::SetDataSyncTime(int32_t timerKind, int32_t seconds) {
    int32_t* member = nullptr;
    switch (timerKind) {
        case 17:
            member = &m_Settings.m_SkillGroupDataSyncTime;
            break;
        case 18:
            member = &m_Settings.m_ServiceDataSyncTime;
            break;
        case 19:
            member = &m_Settings.m_RouteDataSyncTime;
            break;
        case 20:
            member = &m_Settings.m_TrunkGroupDataSyncTime;
            break;
        case 21:
            member = &m_Settings.m_PeripheralDataSyncTime;
            break;
        case 22:
            member = &m_Settings.m_ControllerDataSyncTime;
            break;
        case 23:
            member = &m_Settings.m_NetworkTrunkGroupDataSyncTime;
            break;
        default:
            return;
    }
    QVOTimer* timer = GetTimer(timerKind);
    // Setting and timer change together: a positive time starts the timer, anything else is stored
    // as 0 and cancels it. Without a timer the setting alone is kept.
    if (seconds > 0) {
        *member = seconds;
        if (timer != nullptr) timer->Start(static_cast<uint32_t>(seconds));
    } else {
        *member = 0;
        if (timer != nullptr) timer->Cancel();
    }
}

// The counter can be set once, while it is still negative, as it is in a new block. A second call
// returns -1 and changes nothing. Otherwise the result is the following generation, modulo 8: a
// value of 7 stores 7 and returns 0.
int32_t QVOCtrlBlock::SetGenerationCounter(int32_t value) {
    if (m_Settings.m_GenerationCounter >= 0) return -1;
    m_Settings.m_GenerationCounter = value & 7;
    // The three low bits land in bits 28 to 30, which leaves the sign bit clear and the lower 28
    // bits at zero; generation 7 gives 0x70000000.
    m_CallCounter = static_cast<int32_t>(static_cast<uint32_t>(value & 7) << 28);
    return (value + 1) & 7;
}

// Only a change between off and on reaches the metering service, so repeating the same setting
// neither restarts nor stops it.
void QVOCtrlBlock::SetXRBMessageClassMetering(int32_t on) {
    MessageMeteringService& metering = GetMessageMeteringService();
    if (!m_Settings.m_XRBMessageClassMetering && on) {
        for (int32_t messageClass : qvo_ctrl_block::kMeteredClasses) metering.EnableClass(messageClass);
        metering.Start();
    } else if (m_Settings.m_XRBMessageClassMetering && !on) {
        metering.Stop();
    }
    // Stored last, because both tests above compare the request with the previous setting.
    m_Settings.m_XRBMessageClassMetering = on;
}

QVO_SEAM_DEFINE(MessageMeteringService)

static bool TraceDefaultOn() {
    // No global object counts as tracing off, so the setters below then handle an invalid value
    // without a message.
    GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetTraceDefault();
}

void QVOCtrlBlock::SetCongestionTreatmentMode(int32_t mode) {
    // The fallback is written first and overwritten only by a mode from 1 to 5, so 0 or 6 ends as
    // 4, whatever mode was in force before.
    m_Flags.m_CongestionTreatmentMode = 4;
    if (mode >= 1 && mode <= 5) {
        m_Flags.m_CongestionTreatmentMode = mode;
    } else if (TraceDefaultOn()) {
        LNQTraceMessage("QVOCtrlBlock::SetCongestionTreatmentMode - Invalid CongestionTreatmentMode %ld",
                        static_cast<long>(mode));
    }
}

void QVOCtrlBlock::SetCongestionValues(int32_t level, int32_t reductionPercent) {
    auto level16 = static_cast<int16_t>(level);
    auto percent16 = static_cast<int16_t>(reductionPercent);
    // Level and percentage are accepted or refused as a pair. Clearing both first means that level
    // 2 with 101 percent leaves 0 and 0, not the level alone or the earlier pair.
    m_Flags.m_nCongestionLevel = 0;
    m_Flags.m_nReductionPercent = 0;
    if (level16 >= 0 && level16 <= 3 && percent16 >= 0 && percent16 <= 100) {
        m_Flags.m_nCongestionLevel = level16;
        m_Flags.m_nReductionPercent = percent16;
        for (int32_t i = 0; i < m_PeripheralTable.GetSize(); ++i) {
            auto* peripheral = static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(i));
            if (peripheral != nullptr) peripheral->SetCallRejectionPercentage(level16, percent16);
        }
    } else if (TraceDefaultOn()) {
        LNQTraceMessage(
            "QVOCtrlBlock::SetCongestionValues - Invalid CongestionSettings CongestionLevel %ld "
            "ReductionPercent %ld",
            static_cast<long>(level16), static_cast<long>(percent16));
    }
}

// The timer is started with 1 whatever the delay; the delay itself is kept in the setting. A block
// made under the TDM numbering has no such timer, hence the null checks, yet it still stores the
// value.
void QVOCtrlBlock::SetPreCallDelay(int32_t seconds) {
    if (seconds > 0) {
        if (m_Timers[kTimerPreCallDelay] != nullptr) m_Timers[kTimerPreCallDelay]->Start(1);
        m_Settings.m_PreCallDelay = seconds;
        LNQTraceMessage("PreCallDelay set to %d seconds", seconds);
    } else {
        m_Settings.m_PreCallDelay = 0;
        if (m_Timers[kTimerPreCallDelay] != nullptr) m_Timers[kTimerPreCallDelay]->Cancel();
        LNQTraceMessage("PreCallDelay cancelled");
    }
}

void QVOCtrlBlock::SetGetXRBTimeFromCCFrequency(int32_t seconds) {
    if (seconds <= 0) return;
    LNQTraceMessage("QVOCtrlBlock::SetGetXRBTimeFromCCFrequency %d", seconds);
    m_Settings.m_GetXRBTimeFromCCFrequency = seconds;
    QVOTimer* timer = m_Timers[kTimerGetXRBTime];
    // A timer that is not pending is left alone: the new frequency is stored, but an idle timer is
    // not started here. The timer is null under the TDM numbering.
    if (timer == nullptr || timer->IsPending() == 0) return;
    LNQTraceMessage(
        "QVOCtrlBlock::SetGetXRBTimeFromCCFrequency cancelling the old timer and starting a new one");
    timer->Cancel();
    timer->Start(static_cast<uint32_t>(seconds));
}

// Only the upper half of value carries flags; the lower half is replaced by the request mask. For
// word 1 and the value 0x50001, 0x50000 is stored and 0x5FFFF goes to the operations services. An
// unchanged upper half returns early, without a call.
void QVOCtrlBlock::SetDebugControlFlag(int32_t value, int32_t word) {
    uint32_t newWord = static_cast<uint32_t>(value) & 0xFFFF0000u;
    if (word == 1) {
        if (static_cast<uint32_t>(m_Settings.m_DebugControlFlags1) == newWord) return;
        m_Settings.m_DebugControlFlags1 = static_cast<int32_t>(newWord);
        GetOperationsServices().ApplyDebugFlags(static_cast<uint32_t>(value) | kDebugWord1Request, 0);
    } else if (word == 2) {
        if (static_cast<uint32_t>(m_Settings.m_DebugControlFlags2) == newWord) return;
        m_Settings.m_DebugControlFlags2 = static_cast<int32_t>(newWord);
        // Flag bit 9 of word 2 is stored but never applied: the request leaves it out.
        GetOperationsServices().ApplyDebugFlags(
            0, (static_cast<uint32_t>(value) & 0xFFFF0000u) | kDebugWord2Request);
    } else {
        LNQTraceMessage("QVOCtrlBlock::SetDebugControlFlag - Invalid flag %d specified with value %d", word,
                        value);
    }
}

void QVOCtrlBlock::FormatDebugControlFlags1(char* text, size_t size) const {
    FormatDebugWord("DebugControlFlag1 (0x%x): ", m_Settings.m_DebugControlFlags1, kDebugFlagNames1, text,
                    size);
}

void QVOCtrlBlock::FormatDebugControlFlags2(char* text, size_t size) const {
    if (!QVOTimer::TDMNumbering()) {
        FormatDebugWord("DebugControlFlag2 (0x%x): ", m_Settings.m_DebugControlFlags2, kDebugFlagNames2, text,
                        size);
        return;
    }
    // qvo-tdm names fewer bits (none for 24 to 27 but the default's 28) and bit 31 before bit 30.
    struct Named {
        int bit;
        const char* name;
    };
    // The array order is the output order: with bits 30 and 31 both set, "/periph_variables "
    // comes before "/ecc_variables ". FormatDebugWord walks the bits upwards and cannot do this,
    // hence the separate loop below.
    static const Named kTdmNames[] = {{16, "/ctimsg "},
                                      {17, "/tpmsg "},
                                      {18, "/physctrlr "},
                                      {19, "/periph "},
                                      {20, "/dailydata "},
                                      {21, "/missingdata "},
                                      {22, "/task "},
                                      {23, "/diskio "},
                                      {28, "/default "},
                                      {29, "/callstatus "},
                                      {31, "/periph_variables "},
                                      {30, "/ecc_variables "}};
    if (text == nullptr || size == 0) return;
    const auto word = static_cast<uint32_t>(m_Settings.m_DebugControlFlags2);
    int used = std::snprintf(text, size, "DebugControlFlag2 (0x%x): ", word);
    for (const Named& named : kTdmNames) {
        if (used < 0 || static_cast<size_t>(used) >= size) break;
        if ((word & (1u << named.bit)) == 0) continue;
        used += std::snprintf(text + used, size - static_cast<size_t>(used), "%s", named.name);
    }
}

void QVOCtrlBlock::LogCaptureState() {
    // qvo-tdm's texts of a capture that waits for the restart; its times are the block's members, which
    // the partner received with the state.
    const bool tdm = QVOTimer::TDMNumbering();
    std::string input = m_GlobalInfo->GetCaptureEnabledText();
    std::string output = m_GlobalInfo->GetOutputCaptureEnabledText();
    if (tdm) {
        input =
            m_Settings.m_CaptureEnabledDisabledTime != nullptr ? m_Settings.m_CaptureEnabledDisabledTime : "";
        output = m_Settings.m_OutputCaptureEnabledDisabledTime != nullptr
                     ? m_Settings.m_OutputCaptureEnabledDisabledTime
                     : "";
    }
    // Either source may yield an empty time, which is reported as "startup".
    if (input.empty()) input = "startup";
    if (output.empty()) output = "startup";
    // A capture waiting for the restart is reported alone, and the message capture comes before
    // the output capture: if both wait, only the first is traced. With neither waiting, two lines
    // give the present state of each.
    if (m_Settings.m_CaptureEnabledAfterQVOStartup == 1) {
        LNQTraceMessage(tdm ? "Capture was enabled at %s  But waiting for QVO restart to take effect"
                            : "Capture was enabled at %s but waiting for QVO restart to take effect",
                        input.c_str());
    } else if (m_Settings.m_OutputCaptureEnabledAfterQVOStartup == 1) {
        LNQTraceMessage(tdm ? "Output Capture was enabled at %s  But waiting for QVO restart to take effect"
                            : "Output Capture was enabled at %s but waiting for QVO restart to take effect",
                        output.c_str());
    } else {
        LNQTraceMessage(
            m_Settings.m_CaptureMessages ? "Capture was enabled at %s" : "Capture was disabled at %s",
            input.c_str());
        LNQTraceMessage(m_Settings.m_CaptureOutput ? "Output Capture was enabled at %s"
                                                   : "Output Capture was disabled at %s",
                        output.c_str());
    }
}
