/*
 * Takes a finished event record and gets it to the console, the log file and the system log, or to
 * the writer thread when one runs. LNQDispatchEvent picks the route under the LNQ lock;
 * LnqWriteOut does the direct writing through whichever LnqOutputs object g_outputs points to. The
 * default object only prints and hands records to the server, turning a record into text with
 * LnqPlainEventText.
 */
#include "foundation/lnq/lnq_dispatch.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/lnq/lnq_server.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"

namespace {

// Prints the attached error as a second console line, or nothing for kLnqErrorNone. Codes below
// 4096 are read as errno values, so 2 gives strerror(2); larger ones are looked up in product 1's
// table and print an empty text when not found.
void PrintConsoleStatus(int32_t kind, uint32_t code) {
    const char* format = nullptr;
    switch (kind) {
        case kLnqErrorNone:
            return;
        case kLnqErrorApi:
            format = "  Last API Error [%d]: %s\n";
            break;
        case kLnqErrorErrno:
            format = "  Last C Runtime Error [%d]: %s\n";
            break;
        case kLnqErrorFwz:
            format = "  Last FWZ Error [%d]: %s\n";
            break;
        case kLnqErrorXrb:
            format = "  Last XRB Error [%d]: %s\n";
            break;
        case kLnqErrorObz:
            format = "  Last OBZ Status [%d] %s\n";
            break;
        default:
            format = "  Last status code [%d]: %s\n";
            break;
    }
    // A system error's text, or the text of a status code this system's processes add (the XRB client's).
    const char* text = code < 4096 ? std::strerror(static_cast<int>(code)) : "";
    if (code >= 4096) {
        if (platform::MessageTable* table = platform::MessageTableOfProduct(1)) {
            if (const char* known = table->Find(code)) text = known;
        }
    }
    std::printf(format, static_cast<int>(code), text);
}

LnqOutputs g_defaultOutputs;
// Never null: it starts at the default, and LNQSetOutputs replaces null with the default, so
// LnqGetOutputs dereferences it unchecked.
std::atomic<LnqOutputs*> g_outputs{&g_defaultOutputs};

}  // namespace

// Default outputs: no settings, no files, plain console lines.
void LnqOutputs::LoadSettings(LnqCrashCallback) {}
int LnqOutputs::InitLogFile(int) {
    return 1;
}
int LnqOutputs::OpenEventSource() {
    return 1;
}
// With false here, LNQDispatchEvent writes on the calling thread and does not queue.
bool LnqOutputs::WriterRunning() {
    return false;
}
void LnqOutputs::QueueForWriter(LnqRecordBuffer, bool) {}

void LnqOutputs::DisplayEvent(const uint8_t* record, int withNames, int localTime) {
    std::string problem;
    // A malformed record is dropped without a trace line.
    if (!LnqCheckRecord(record, &problem)) return;
    std::string line = LnqConsoleLinePrefix(record, withNames, localTime);
    line += LnqPlainEventText(record);
    std::printf("%s\n", line.c_str());
    PrintConsoleStatus(record[lnq_record::kErrorKind], platform::LoadU32(record + lnq_record::kErrorCode));
    // Flushed once, after both lines, so that they do not linger in the stdout buffer.
    std::fflush(stdout);
}

void LnqOutputs::ReportEvent(const uint8_t*) {}
void LnqOutputs::WriteEventLog(const uint8_t* record) {
    LnqGetServer().DisconnectForLoad(record);
}
void LnqOutputs::CloseLogFiles() {}
void LnqOutputs::StopLogWriter() {}
void LnqOutputs::StopLogWriterAfterFault() {}

int LnqOutputs::FormatMessage(const uint8_t* record, std::string* out, uint32_t) {
    std::string problem;
    // On 0, *out is left as the caller passed it.
    if (!LnqCheckRecord(record, &problem)) return 0;
    *out = LnqPlainEventText(record);
    return 1;
}

std::string LnqPlainEventText(const uint8_t* record) {
    LnqRecordTexts texts;
    LnqReadRecordTexts(record, &texts);
    // No integers and exactly five strings marks a print call, whose text was cut into pieces;
    // joining them without separators restores it. LNQEventS5 records have the same shape and are
    // joined too.
    const bool printCall = record[lnq_record::kIntegerCount] == 0 && record[lnq_record::kStringCount] == 5;
    std::string text;
    if (printCall) {
        for (int i = 0; i < texts.argumentCount; ++i) text += texts.arguments[i];
        return text;
    }
    const uint32_t messageId = platform::LoadU32(record + lnq_record::kMessageId);
    // An id with a text in its product's table (the built-in texts this system's processes add) reads as
    // that text, so that a process without the output library (a simulated peer) names its events too.
    if (platform::MessageTable* table =
            platform::MessageTableOfProduct(static_cast<int>((messageId >> 24) & 0x0F))) {
        if (const char* format = table->Find(messageId))
            return platform::FormatMessageText(format, texts.arguments, texts.argumentCount);
    }
    char id[32];
    // Without a table text, arguments 7 and abc give "Event 0x81000005: 7, abc".
    snprintf(id, sizeof(id), "Event 0x%08X", messageId);
    text = id;
    for (int i = 0; i < texts.argumentCount; ++i) {
        text += i == 0 ? ": " : ", ";
        text += texts.arguments[i];
    }
    return text;
}

void LNQSetOutputs(LnqOutputs* outputs) {
    // The swap takes no lock, so a replaced object must outlive calls that have already fetched
    // it.
    g_outputs.store(outputs != nullptr ? outputs : &g_defaultOutputs);
}

LnqOutputs& LnqGetOutputs() {
    return *g_outputs.load();
}

void LnqWriteOut(LnqOutputs& outputs, const uint8_t* record) {
    if (record[lnq_record::kFlags] & lnq_record::kFlagDisplay) outputs.DisplayEvent(record, 0, 1);
    if (LnqIsInitialized()) {
        outputs.ReportEvent(record);
        outputs.WriteEventLog(record);
    }
}

void LNQDispatchEvent(LnqRecordBuffer record) {
    if (!record) return;
    LNQLock();
    LnqOutputs& outputs = LnqGetOutputs();
    if (outputs.WriterRunning()) {
        LNQUnlock();
        // Worked out before the move, which leaves record null.
        const bool atFront = platform::LoadU32(record.get() + lnq_record::kMessageId) ==
                             kLnqWriterDelayId + LnqGetProductBase();
        outputs.QueueForWriter(std::move(record), atFront);
        return;
    }
    LnqWriteOut(outputs, record.get());
    LNQUnlock();
}
