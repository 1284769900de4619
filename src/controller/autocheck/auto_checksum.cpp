/*
 * Runs one comparison of the two duplex sides' model checksums from the admin request to the
 * reply. StartAutoChecksum makes a heap test, puts it in g_Current and calls Begin, which builds
 * the state, sends the checksum and arms a timer. ReceiveMessageAutoCheck feeds incoming answers
 * to that test until this side's own and the partner's are both in, then destroys it. A test that
 * ends earlier, by timer or by cancellation, is reported from its destructor. Test and timer point
 * at each other, so whichever goes first has to clear the other's pointer. Access to the process
 * goes through Environment.
 */
#include "controller/autocheck/auto_checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "controller/autocheck/admin_reply_seam.h"
#include "controller/autocheck/missing_data_seam.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/transfer/state_file_dump.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "transport/qvo_output.h"

IMPLEMENT_STD_CLASS(AutoCheckTimer, Timer)

QVO_SEAM_DEFINE(AdminReply)
QVO_SEAM_DEFINE(MissingDataActivity)

void AdminReply::DumpStructReply(uint32_t replyHandle, uint32_t replyTag, const std::string& text) {
    LNQTraceMessage("Admin reply (%u, %u): %s", replyHandle, replyTag, text.c_str());
}

namespace autocheck {

namespace {

// The name field ends the message: 12 + 32 = 44, which is kMessageSize. A change to one of the
// three has to be carried into the others.
constexpr size_t kComputerOffset = 12;
constexpr size_t kComputerField = 32;

// Owns the current test, which must come from new because CancelCurrentTest deletes it.
AutoChecksum* g_Current = nullptr;

}  // namespace

void EncodeMessage(const ChecksumMessage& message, uint8_t* out) {
    // Clearing the whole area first supplies the name's terminating NUL and its padding. At most
    // 31 characters are copied at offset 12, so byte 43 stays 0; "NODE1" fills bytes 12 to 16.
    std::memset(out, 0, kMessageSize);
    platform::StoreU32(out, message.checksum);
    platform::StoreU32(out + 4, message.testNumber);
    platform::StoreU32(out + 8, message.processId);
    std::memcpy(out + kComputerOffset, message.computer.data(),
                std::min(message.computer.size(), kComputerField - 1));
}

bool DecodeMessage(const uint8_t* body, size_t length, ChecksumMessage* out) {
    if (body == nullptr || length < kMessageSize) return false;
    out->checksum = platform::LoadU32(body);
    out->testNumber = platform::LoadU32(body + 4);
    out->processId = platform::LoadU32(body + 8);
    const char* name = reinterpret_cast<const char*>(body + kComputerOffset);
    // The length is bounded by the field, so a name that fills all 32 bytes without a NUL does not
    // read past it. Bytes after the first 44 are ignored.
    out->computer.assign(name, strnlen(name, kComputerField));
    return true;
}

bool Environment::IsDuplex() {
    return GetGlobalInformation()->IsDuplex() != 0;
}
bool Environment::IsSynchronized() {
    // A side is synchronised with its partner once a state went between them (the sending side marks its
    // GlobalObject before the state is built, so both carry the mark); the partner going out of service
    // clears it.
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // Without a global object the side counts as not synchronised; '?' is the value of an unmarked
    // one.
    return global != nullptr && global->GetQVOSyncFrom() != '?';
}
namespace {
constexpr const char* kCommonMissingDataTrace = "AutoCheckSum: not available while Missing Data in progress";
const char* g_MissingDataTrace = kCommonMissingDataTrace;
}  // namespace

// Keeps the pointer, not a copy, so the text must live as long as tests can be traced; a string
// literal does.
void SetMissingDataTraceText(const char* text) {
    g_MissingDataTrace = text != nullptr ? text : kCommonMissingDataTrace;
}
const char* MissingDataTraceText() {
    return g_MissingDataTrace;
}

bool Environment::MissingDataInProgress() {
    return GetMissingDataActivity().InProgress();
}
uint32_t Environment::ProcessId() {
    return GetGlobalInformation()->GetProcessID();
}
std::string Environment::ComputerName() {
    return GetGlobalInformation()->GetComputerName();
}
uint32_t Environment::NextTestNumber() {
    return static_cast<uint32_t>(GetGlobalInformation()->GetNextAutoCheckSeq());
}
void Environment::NewRandomSample() {
    GetGlobalInformation()->NewRandomSample();
}
void Environment::Send(const ChecksumMessage& message) {
    QVOOutput output(kDestinationOwnInput, kClassQVO, kTypeChecksum);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(kMessageSize));
    // With no area reserved nothing is sent. This side's own answer then does not come back, and
    // the test stays incomplete until its timer ends it.
    if (area == nullptr) return;
    EncodeMessage(message, area);
    output.Flush();
}
void Environment::Reply(uint32_t replyHandle, uint32_t replyTag, const std::string& text) {
    GetAdminReply().DumpStructReply(replyHandle, replyTag, text);
}
std::string Environment::DumpDirectory() {
    return platform::RuntimeDir();
}

Environment& ProcessEnvironment() {
    static Environment environment;
    return environment;
}

AutoChecksum* CurrentTest() {
    return g_Current;
}

// The comparison matters because a test may exist without being the current one; its destruction
// must not clear the slot of another test.
void ForgetTest(AutoChecksum* test) {
    if (g_Current == test) g_Current = nullptr;
}

void CancelCurrentTest() {
    AutoChecksum* test = g_Current;
    if (test == nullptr) return;
    // The slot is emptied before the delete, so while the destructor sends its report CurrentTest
    // already returns null and a nested cancel finds nothing to delete twice.
    g_Current = nullptr;
    delete test;
}

void StartAutoChecksum(uint32_t replyHandle, uint32_t replyTag, Environment& environment) {
    if (g_Current != nullptr) {
        LNQTraceMessage("Canceling AutoChecksum in progress.");
        CancelCurrentTest();
    }
    // The test becomes current before Begin sends its message, so the slot is filled by the time
    // answers are looked up.
    g_Current = new AutoChecksum(environment);
    g_Current->Begin(replyHandle, replyTag);
}

bool ReceiveMessageAutoCheck(const uint8_t* body, size_t length) {
    ChecksumMessage message;
    if (g_Current == nullptr || !DecodeMessage(body, length, &message)) return false;
    // ReceiveMessage only says that the test is complete; the delete happens here, after it has
    // returned, so the object is not destroyed under its own running method. An answer the test
    // refuses, for example one with a wrong test number, still gives true.
    if (g_Current->ReceiveMessage(message)) CancelCurrentTest();
    return true;
}

}  // namespace autocheck

using namespace autocheck;

void AutoCheckTimer::Execute() {
    if (AutoChecksum* test = m_Test) {
        // The link is cut before the test is deleted. The test's destructor still writes to this
        // timer through m_Timer, so the timer's own Delete has to come last. A timer whose test
        // has gone already finds null here and just deletes itself.
        m_Test = nullptr;
        if (CurrentTest() == test) {
            CancelCurrentTest();
        } else {
            delete test;
        }
    }
    Delete();
}

AutoChecksum::AutoChecksum(Environment& environment) : m_Environment(environment) {}

AutoChecksum::~AutoChecksum() {
    // The reason reported is worked out from the environment as it is now, not as it was at Begin:
    // a pair that lost its duplex state meanwhile gets the simplex text. Tests not begun or
    // already completed go silently. The environment is used here, so it must outlive the test.
    if (m_Begun && !m_Completed) {
        if (m_Environment.IsDuplex()) {
            LNQEventI1(kEventIncomplete, 0, 0, static_cast<int32_t>(m_TestNumber));
            if (m_Environment.IsSynchronized()) {
                LNQTraceMessage("Incomplete AutoChecksum test %d deleted.", static_cast<int>(m_TestNumber));
                Reply("\nIncomplete AutoChecksum test " + std::to_string(m_TestNumber) + " deleted.\n\n");
            } else {
                LNQTraceMessage("Error, KQ is not duplexed, AutoChecksum cannot be executed.");
                Reply("\nError, KQ is not duplexed, AutoChecksum cannot be executed.\n\n");
            }
        } else {
            LNQTraceMessage("AutoChecksum test cannot be run on Simplex configuration");
            Reply("\nAutoChecksum test cannot be run on Simplex configuration.\n\n");
        }
    }
    ForgetTest(this);
    // The timer is not deleted, only detached; when it fires later it has no test to destroy.
    if (m_Timer != nullptr) m_Timer->m_Test = nullptr;
    m_Timer = nullptr;
}

void AutoChecksum::Begin(uint32_t replyHandle, uint32_t replyTag) {
    if (m_Begun) {
        QVOTraceMessage(FAIL_MESSAGE, "AutoChecksum: Begin - Already begun!");
        return;
    }
    // Read once, so that the checksum sent and the trace written below agree even if the recovery
    // ends in between.
    const bool missingData = m_Environment.MissingDataInProgress();
    m_Timer = new AutoCheckTimer();
    m_Timer->Register();
    m_Timer->m_Test = this;
    if (m_Environment.IsDuplex() && m_Environment.IsSynchronized()) {
        m_Timer->SetSeconds(kTimeoutSeconds);
        if (!missingData) {
            // The built records stay in this object's queue; WriteDump later writes these same
            // records, not a newer state.
            BuildState(kStateVersion);
            m_MyChecksum = GetChecksum();
        } else {
            m_MyChecksum = kNotAvailable;
            m_Environment.NewRandomSample();
        }
        m_TestNumber = m_Environment.NextTestNumber();
        ChecksumMessage message;
        message.checksum = m_MyChecksum;
        message.testNumber = m_TestNumber;
        message.processId = m_Environment.ProcessId();
        message.computer = m_Environment.ComputerName();
        m_Environment.Send(message);
        if (missingData) {
            LNQTraceMessage("%s", MissingDataTraceText());
        } else {
            LNQTraceMessage("AutoChecksum: Begin with CheckSum: %08X (ID=%d)", m_MyChecksum,
                            static_cast<int>(m_TestNumber));
        }
    } else {
        // Nothing is sent and no number is drawn. The timer destroys the test at the next tick,
        // and the destructor gives the requester the reason.
        m_Timer->ScheduleNow();
    }
    // Set on both paths, since the destructor's report needs them even for a test that could not
    // run.
    m_ReplyHandle = replyHandle;
    m_ReplyTag = replyTag;
    m_Begun = true;
}

bool AutoChecksum::ReceiveMessage(const ChecksumMessage& message) {
    if (!m_Begun) {
        QVOTraceMessage(FAIL_MESSAGE, "AutoChecksum: ReceiveMessage - Has not begun!");
        return false;
    }
    if (m_Completed) {
        QVOTraceMessage(FAIL_MESSAGE, "AutoChecksum: ReceiveMessage - Completed already!");
        return false;
    }
    // One missing checksum on either side is enough. If mine is 0xFFFFFFFF and the partner sends
    // 0x00001234, the two are not compared and the result is "not available" rather than "failed".
    const bool available = message.checksum != kNotAvailable && m_MyChecksum != kNotAvailable;
    if (available) {
        LNQTraceMessage("AutoCheckSum: %08X (ID=%d) received from:%s PID:%d.", message.checksum,
                        static_cast<int>(m_TestNumber), message.computer.c_str(),
                        static_cast<int>(message.processId));
    }
    // Checked before any flag is changed, so a late answer to an earlier test cannot mark this one
    // as not available or fill one of its two places.
    if (message.testNumber != m_TestNumber) {
        LNQEventI2(kEventWrongTest, 0, 0, static_cast<int32_t>(m_TestNumber),
                   static_cast<int32_t>(message.testNumber));
        LNQTraceMessage("AutoCheckSum: Reply received for wrong check sum message: sent %d, got %d\n",
                        static_cast<int>(m_TestNumber), static_cast<int>(message.testNumber));
        return false;
    }
    if (!available) m_NotAvailable = true;
    // Both parts are needed to tell the sides apart: two computers may use the same process id.
    const bool mine =
        message.computer == m_Environment.ComputerName() && message.processId == m_Environment.ProcessId();
    if (mine) {
        if (m_MyAnswerReceived) {
            QVOTraceMessage(FAIL_MESSAGE, "AutoChecksum: ReceiveMessage - ReceivedMyAnswer already!");
            return false;
        }
        // Compared even when no checksum is available: 0xFFFFFFFF sent must come back as
        // 0xFFFFFFFF.
        if (message.checksum != m_MyChecksum) {
            LNQEventI1(kEventOwnMismatch, 0, 0, 0);
            LNQTraceMessage("AutoChecksum: Didn't get my own check sum back!!!!");
            m_Failed = true;
        }
        m_MyAnswerReceived = true;
    } else {
        if (m_OtherAnswerReceived) {
            QVOTraceMessage(FAIL_MESSAGE, "AutoChecksum: ReceiveMessage - ReceivedOtherAnswer already!");
            return false;
        }
        if (available && message.checksum != m_MyChecksum) {
            LNQTraceMessage("AutoChecksum: Other checksum %08X didn't match my checksum %08X",
                            message.checksum, m_MyChecksum);
            m_Failed = true;
        }
        m_OtherAnswerReceived = true;
    }
    // The first answer in either order stops here; the verdict waits for the second.
    if (!m_MyAnswerReceived || !m_OtherAnswerReceived) return false;
    m_Completed = true;
    std::string text;
    // Tested before m_Failed, so a missing checksum outweighs a mismatch and no dump is written.
    if (m_NotAvailable) {
        text = "Checksum not available while Missing Data in progress - try again later.\n\n";
        LNQTraceMessage("%s", text.c_str());
    } else if (m_Failed) {
        const std::string file = WriteDump();
        LNQEventS1(kEventDumpWritten, 0, 0, file.c_str());
        text = "\nChecksum compare failed between the two QVO. Dump data in" + file + ".\n\n";
    } else {
        LNQEventI1(kEventComparedOK, 0, 0, 0);
        text = "\nChecksum compared OK between the two QVO.\n\n";
    }
    Reply(text);
    if (m_Timer != nullptr) {
        AutoCheckTimer* timer = m_Timer;
        // Both links are cleared before the timer is cancelled and deleted, so it cannot reach the
        // test the caller is about to destroy.
        m_Timer = nullptr;
        timer->m_Test = nullptr;
        timer->Cancel();
        timer->Delete();
    }
    return true;
}

void AutoChecksum::Reply(const std::string& text) {
    m_Environment.Reply(m_ReplyHandle, m_ReplyTag, text);
}

// This side's state as built at Begin, its secret members blanked, in "chk<test number>.sod" of the dump
// directory. The file is readable by this user only from its creation: the state holds the whole model.
std::string AutoChecksum::WriteDump() {
    const std::string name = "chk" + std::to_string(m_TestNumber) + ".sod";
    const std::string directory = m_Environment.DumpDirectory();
    const std::string path = directory.empty() || directory == "." ? name : directory + "/" + name;
    // The masking works on a copy, which leaves the queue behind the checksum unchanged.
    transfer::RecordQueue copy;
    for (size_t i = 0; i < GetQueue().Count(); ++i)
        copy.Append(GetQueue().Record(i), GetQueue().RecordLength(i));
    transfer::MaskSecretMembers(copy);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        LNQTraceMessageErrno("Unable to create/open to %s.", path.c_str());
        return path;
    }
    // The mode given to open applies only to a file it creates. An existing chk file of the same
    // number keeps its old mode, so it is set again before the first byte is written; if that
    // fails, no record is written.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t i = 0; ok && i < copy.Count(); ++i) {
        const uint8_t* record = copy.Record(i);
        size_t left = copy.RecordLength(i);
        while (ok && left > 0) {
            // A write may take part of a record: 100 bytes with 60 taken leaves 40 for the next
            // round. An interrupted call is repeated, while any other error or a count of 0 ends
            // the dump.
            const ssize_t n = ::write(fd, record, left);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) {
                record += n;
                left -= static_cast<size_t>(n);
            }
        }
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        LNQTraceMessageErrno("Unable to write to %s.", path.c_str());
    } else {
        LNQTraceMessage("Wrote %d records to %s.", static_cast<int>(copy.Count()), path.c_str());
    }
    return path;
}
