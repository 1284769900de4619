// AutoChecksum: the comparison of the two duplex sides' models. An admin request reaches both sides at the
// same point of their common input; each side computes the total checksum of its state and sends it, with
// a test number and its identity, to the synchronised input of both sides (class 6, type 2). Each side so
// receives its own answer and its partner's and reports "compared OK", "compare failed" (its state then
// goes to the dump file chk<test number>.sod) or "not available" to the requester. The test's
// AutoCheckTimer ends a test that is not complete within 15 seconds (at the next tick when it cannot run).
// One test at a time is current; a new request cancels it.
//
// Main thread only. The timer is part of the state (it travels without its test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/object/timer.h"
#include "foundation/transfer/transfer_builder.h"

class AutoChecksum;

class AutoCheckTimer : public Timer {
    DECLARE_STD_CLASS(AutoCheckTimer)
  public:
    // Destroys its test (when it still has one), then deletes itself.
    void Execute() override;
    AutoChecksum* m_Test = nullptr;  // not described to the object model
};

namespace autocheck {

inline constexpr uint8_t kClassQVO = 6;
inline constexpr uint8_t kTypeChecksum = 2;
inline constexpr uint32_t kNotAvailable = 0xFFFFFFFF;
inline constexpr uint32_t kTimeoutSeconds = 15;
inline constexpr uint16_t kStateVersion = 1;

inline constexpr uint32_t kEventDumpWritten = 0xE108C026;  // file name
inline constexpr uint32_t kEventIncomplete = 0xA108C027;   // test number
inline constexpr uint32_t kEventWrongTest = 0xA108C028;    // mine, the message's
inline constexpr uint32_t kEventOwnMismatch = 0xE108C029;
inline constexpr uint32_t kEventComparedOK = 0x6108C02A;

// Checksum message (44 bytes): 0 checksum (0xFFFFFFFF: not available), 4 test number, 8 process id,
// 12 computer name (32 bytes, NUL-terminated).
inline constexpr size_t kMessageSize = 44;
struct ChecksumMessage {
    uint32_t checksum = 0;
    uint32_t testNumber = 0;
    uint32_t processId = 0;
    std::string computer;
};
void EncodeMessage(const ChecksumMessage& message, uint8_t* out);
// → false when the body is shorter than 44 bytes.
bool DecodeMessage(const uint8_t* body, size_t length, ChecksumMessage* out);

// The trace of a test begun while missing data is in progress; a flavour with a text of its own sets it at
// start-up (null restores the common text).
void SetMissingDataTraceText(const char* text);
const char* MissingDataTraceText();

// What a test needs of its process; tests give their own.
class Environment {
  public:
    virtual ~Environment() = default;
    virtual bool IsDuplex();
    virtual bool IsSynchronized();
    virtual bool MissingDataInProgress();
    virtual uint32_t ProcessId();
    virtual std::string ComputerName();
    virtual uint32_t NextTestNumber();
    virtual void NewRandomSample();
    virtual void Send(const ChecksumMessage& message);
    virtual void Reply(uint32_t replyHandle, uint32_t replyTag, const std::string& text);
    // The directory of the mismatch dumps (the runtime directory).
    virtual std::string DumpDirectory();
};
Environment& ProcessEnvironment();

// The admin request: cancels the current test (an incomplete one reports itself), then begins a new one.
void StartAutoChecksum(uint32_t replyHandle, uint32_t replyTag,
                       Environment& environment = ProcessEnvironment());
// A checksum message of the synchronised input → true when a current test took it (and was destroyed when
// complete); false when there is none or the body is too short.
bool ReceiveMessageAutoCheck(const uint8_t* body, size_t length);
AutoChecksum* CurrentTest();
// A test being destroyed stops being the current one.
void ForgetTest(AutoChecksum* test);
// Ends and destroys the current test (its destruction reports an incomplete test).
void CancelCurrentTest();

}  // namespace autocheck

class AutoChecksum : public TransferBuilder {
  public:
    explicit AutoChecksum(autocheck::Environment& environment);
    // Reports an incomplete test to its requester; clears the current test; detaches the timer.
    ~AutoChecksum() override;

    void Begin(uint32_t replyHandle, uint32_t replyTag);
    // One answer → true when the test is complete (the caller then destroys it).
    bool ReceiveMessage(const autocheck::ChecksumMessage& message);
    // The timer's end of the test.
    void DetachTimer() { m_Timer = nullptr; }

    uint32_t GetMyChecksum() const { return m_MyChecksum; }
    uint32_t GetTestNumber() const { return m_TestNumber; }
    bool IsBegun() const { return m_Begun; }
    bool IsCompleted() const { return m_Completed; }
    bool HasFailed() const { return m_Failed; }
    AutoCheckTimer* GetTimer() const { return m_Timer; }

  private:
    void Reply(const std::string& text);
    std::string WriteDump();

    autocheck::Environment& m_Environment;
    uint32_t m_MyChecksum = autocheck::kNotAvailable;
    bool m_MyAnswerReceived = false;
    bool m_OtherAnswerReceived = false;
    bool m_Completed = false;
    bool m_Begun = false;
    bool m_Failed = false;
    bool m_NotAvailable = false;
    uint32_t m_TestNumber = 0;
    uint32_t m_ReplyHandle = 0;
    uint32_t m_ReplyTag = 0;
    AutoCheckTimer* m_Timer = nullptr;
};
