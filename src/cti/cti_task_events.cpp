/*
 * Turns a task and an event type into a message body and sends it to each CTI control block that
 * can take it. The public senders differ only in the type they pass to Send, which gets the body
 * from BuildCTITaskEventBody, checks its size, puts each block's CTI number in front and traces
 * once at the end. Bodies grow in call order through a BodyWriter, so the order of the writer
 * calls is the wire layout. No state is kept between events.
 */
#include "cti/cti_task_events.h"

#include <string>

#include "cti/cti_ctrl_block.h"
#include "cti/cti_support.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral.h"
#include "model/tasks/task_obj.h"
#include "platform/byte_order.h"

namespace {

// Room of one event body: the 4012-byte class-17 body less the CTI number.
constexpr size_t kTaskEventRoom = 4012 - 4;

// Appends fields to a vector the caller owns, which must outlive the writer. The integer fields
// are not aligned by the writer: callers write U16 in pairs, so that the next 32-bit field starts
// on a multiple of four.
class BodyWriter {
  public:
    explicit BodyWriter(std::vector<uint8_t>& body) : m_Body(body) {}
    void I32(int32_t value) {
        const size_t at = Grow(4);
        platform::StoreU32(m_Body.data() + at, static_cast<uint32_t>(value));
    }
    // Keeps the low 16 bits only: a value of -1 goes out as 0xFFFF.
    void U16(uint32_t value) {
        const size_t at = Grow(2);
        platform::StoreU16(m_Body.data() + at, static_cast<uint16_t>(value));
    }
    void Floating(const std::string& text) {
        // The cap keeps the length field and the copied characters in step. A text that long is
        // past kTaskEventRoom, so Send drops its event.
        const size_t length = text.size() > 0xFFFF ? 0xFFFF : text.size();
        U16(static_cast<uint32_t>(length));
        // The padded size counts the two length bytes already written, hence the - 2. At least one
        // NUL always fits: 5 characters give (5 + 6) & ~3 = 8 bytes, 2 + 5 + 1, and an empty text
        // gives 4, its length and two zeros.
        const size_t at = Grow(((length + 6) & ~size_t{3}) - 2);
        for (size_t i = 0; i < length; ++i) m_Body[at + i] = static_cast<uint8_t>(text[i]);
    }
    void Block(const uint8_t* data, int32_t length) {
        I32(length);
        const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
        // The length word takes four bytes here: 5 data bytes give (5 + 7) & ~3 = 12, so Grow adds
        // 8, three of them padding. A length of zero or less adds nothing and leaves `data`
        // unread.
        const size_t at = Grow(((size + 7) & ~size_t{3}) - 4);
        for (size_t i = 0; i < size; ++i) m_Body[at + i] = data[i];
    }

  private:
    // Zero-filled: reserved bytes and padding stay zero.
    size_t Grow(size_t n) {
        // The old size is given back as an offset, not a pointer, because resize may move the
        // bytes.
        const size_t at = m_Body.size();
        m_Body.resize(at + n, 0);
        return at;
    }
    std::vector<uint8_t>& m_Body;
};

int32_t PeripheralIDOf(const TaskObj& task) {
    return task.GetPeripheral() != nullptr ? task.GetPeripheral()->GetPeripheralID() : -1;
}

void TaskIDOf(BodyWriter& w, const TaskObj& task) {
    const TaskID id = task.GetTaskID();
    w.I32(id.day);
    w.I32(id.routerCallKey);
    w.I32(id.sequenceNumber);
}

// Shared by the created and the data update event, so a change here alters both layouts. With
// empty texts and no ECC data it comes to 13 * 4 + 4 = 56 bytes.
void PartA(BodyWriter& w, const TaskObj& task) {
    w.Floating(task.GetScriptSelector());
    w.Floating(task.GetApplicationString1());
    w.Floating(task.GetApplicationString2());
    for (int32_t i = 0; i < kTaskVariableCount; ++i) w.Floating(task.GetPeripheralVariable(i));
    w.Block(task.GetECCData(), task.GetECCDataSize());
}

// Writes the 20 bytes that open every event body. `clientType` picks what the 16-bit type field
// holds: the peripheral's client type, or else its service level type. A task without a peripheral
// gets id -1 and type 0.
void Head(BodyWriter& w, const TaskObj& task, bool clientType) {
    const Peripheral* peripheral = task.GetPeripheral();
    w.I32(PeripheralIDOf(task));
    w.U16(peripheral == nullptr ? 0
          : clientType          ? static_cast<uint32_t>(peripheral->GetClientType())
                                : static_cast<uint32_t>(peripheral->GetPeripheralServiceLevelType()));
    w.U16(0);
    TaskIDOf(w, task);
}

const char* EventName(uint8_t type) {
    switch (type) {
        case kCTITaskCreatedEvent:
            return "CTI_TASK_CREATED_EVENT";
        case kCTITaskDataUpdateEvent:
            return "CTI_TASK_DATA_UPDATE_EVENT";
        case kCTIOfferTaskEvent:
            return "CTI_OFFER_TASK_EVENT";
        case kCTIStartTaskEvent:
            return "CTI_START_TASK_EVENT";
        case kCTIPauseTaskEvent:
            return "CTI_PAUSE_TASK_EVENT";
        case kCTIResumeTaskEvent:
            return "CTI_RESUME_TASK_EVENT";
        case kCTIWrapupTaskEvent:
            return "CTI_WRAPUP_TASK_EVENT";
        case kCTIEndTaskEvent:
            return "CTI_END_TASK_EVENT";
        default:
            return "";
    }
}

void Trace(const TaskObj& task, uint8_t type) {
    const TaskID id = task.GetTaskID();
    // Widened to long because %ld needs an argument of exactly that type in a variable argument
    // list.
    const long day = id.day, key = id.routerCallKey, seq = id.sequenceNumber;
    const long mrd = task.GetMRDomainID(), agent = task.GetAgentSkillTargetID(),
               group = task.GetSkillGroupSkillTargetID(), service = task.GetServiceSkillTargetID(),
               pid = PeripheralIDOf(task);
    switch (type) {
        case kCTITaskCreatedEvent:
            LNQTraceMessage(
                "CTI_TASK_CREATED_EVENT  TaskID=%ld:%ld:%ld MRDID=%ld PeripheralID=%ld "
                "SkillGroupID=%ld ServiceID=%ld",
                day, key, seq, mrd, pid, group, service);
            return;
        case kCTITaskDataUpdateEvent:
            LNQTraceMessage("CTI_TASK_DATA_UPDATE_EVENT  TaskID=%ld:%ld:%ld MRDID=%ld PeripheralID=%ld ", day,
                            key, seq, mrd, pid);
            return;
        case kCTIOfferTaskEvent:
            LNQTraceMessage(
                "CTI_OFFER_TASK_EVENT  MRDomainID=%ld AgentID=%ld TaskID=%ld:%ld:%ldSkillGroupID=%ld "
                "ServiceID=%ld ApplRouted=%d",
                mrd, agent, day, key, seq, group, service, 1);
            return;
        case kCTIStartTaskEvent:
            LNQTraceMessage(
                "CTI_START_TASK_EVENT  MRDomainID=%ld AgentID=%ld TaskID=%ld:%ld:%ldSkillGroupID=%ld "
                "ServiceID=%ld ApplRouted=%ld",
                mrd, agent, day, key, seq, group, service, 1L);
            return;
        default:
            LNQTraceMessage("%s  MRDomainID=%ld AgentID=%ld TaskID=%ld:%ld:%ld", EventName(type), mrd, agent,
                            day, key, seq);
    }
}

void Send(const TaskObj& task, uint8_t type) {
    const std::vector<uint8_t> event = BuildCTITaskEventBody(task, type);
    if (event.size() > kTaskEventRoom) {
        // Texts and context past the class-17 body: the event is dropped rather than cut.
        if (type == kCTITaskCreatedEvent)
            QVOTraceMessage(FAIL_MESSAGE,
                            "TaskObj::SendCTITaskCreatedEvent - TaskCreatedEvent VString encoding failed!");
        else
            QVOTraceMessage(FAIL_MESSAGE,
                            "TaskObj::SendCTITaskDataUpdateEvent - TaskDataUpdateEvent VString "
                            "encoding failed!");
        // A dropped event reaches no block and gets no event trace. A body of exactly
        // kTaskEventRoom bytes still goes out.
        return;
    }
    // Four bytes are held for the CTI number; the loop overwrites them for each block while the
    // event behind them stays the same.
    std::vector<uint8_t> body(4, 0);
    body.insert(body.end(), event.begin(), event.end());
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) {
        if (block == nullptr || !block->IsPresent() || block->GetXRBHandle() == kCtiNoHandle) continue;
        platform::StoreU32(body.data(), static_cast<uint32_t>(block->GetCTINumber()));
        CtiSendSink()(block->GetXRBHandle(), type, body.data(), body.size());
    }
    // Runs even when no block took the event, so the trace line alone does not prove a send.
    if (cti_support::TraceCTIMsg()) Trace(task, type);
}

}  // namespace

// Neither adds the CTI number nor limits the size; Send does both.
std::vector<uint8_t> BuildCTITaskEventBody(const TaskObj& task, uint8_t type) {
    std::vector<uint8_t> body;
    BodyWriter w(body);
    switch (type) {
        case kCTITaskCreatedEvent:
            Head(w, task, true);
            w.I32(task.GetState());
            w.I32(task.GetMRDomainID());
            w.I32(0);
            w.I32(task.GetSkillGroupSkillTargetID());
            w.I32(task.GetServiceSkillTargetID());
            w.I32(task.GetApplicationDisposition());
            w.I32(task.GetPeripheralCallType());
            w.I32(0);
            // The variable part starts at offset 52: 20 bytes of Head and eight 32-bit words.
            PartA(w, task);
            break;
        case kCTITaskDataUpdateEvent:
            Head(w, task, true);
            w.I32(task.GetMRDomainID());
            w.I32(task.GetAgentSkillTargetID());
            PartA(w, task);
            break;
        case kCTIEndTaskEvent:
            Head(w, task, false);
            w.I32(-1);
            w.I32(-1);
            w.I32(-1);
            w.I32(task.GetMRDomainID());
            w.I32(task.GetAgentSkillTargetID());
            // The two dispositions share one 32-bit word, which brings the fixed part to 20 + 12 +
            // 8 + 4 = 44 bytes and keeps the texts aligned.
            w.U16(static_cast<uint32_t>(task.GetHZXDisposition()));
            w.U16(static_cast<uint32_t>(task.GetApplicationDisposition()));
            w.Floating(task.GetWrapupData());
            w.Floating(task.GetApplicationData());
            break;
        // Pause, resume and wrap-up stop after Head and two words, at 28 bytes; offer and start
        // add 12 more for 40. A type without a case of its own also gets the 28-byte form.
        default:
            Head(w, task, false);
            w.I32(task.GetMRDomainID());
            w.I32(task.GetAgentSkillTargetID());
            if (type == kCTIOfferTaskEvent || type == kCTIStartTaskEvent) {
                w.I32(task.GetSkillGroupSkillTargetID());
                w.I32(task.GetServiceSkillTargetID());
                w.U16(1);
                w.U16(0);
            }
    }
    return body;
}

namespace cti_task_events {

void SendCTITaskCreatedEvent(const TaskObj& task) {
    Send(task, kCTITaskCreatedEvent);
}
void SendCTITaskDataUpdateEvent(const TaskObj& task) {
    Send(task, kCTITaskDataUpdateEvent);
}
void SendCTIOfferTaskEvent(const TaskObj& task) {
    Send(task, kCTIOfferTaskEvent);
}
void SendCTIStartTaskEvent(const TaskObj& task) {
    Send(task, kCTIStartTaskEvent);
}
void SendCTIPauseTaskEvent(const TaskObj& task) {
    Send(task, kCTIPauseTaskEvent);
}
void SendCTIResumeTaskEvent(const TaskObj& task) {
    Send(task, kCTIResumeTaskEvent);
}
void SendCTIWrapupTaskEvent(const TaskObj& task) {
    Send(task, kCTIWrapupTaskEvent);
}
void SendCTIEndTaskEvent(const TaskObj& task) {
    Send(task, kCTIEndTaskEvent);
}

}  // namespace cti_task_events
