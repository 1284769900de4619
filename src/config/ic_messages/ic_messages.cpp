/*
 * Converts infrastructure messages between plain structs and their byte layouts, holding no state
 * between calls. A Decode first checks the whole record with Fits, so the field loads after it
 * need no checks of their own and a refused record leaves the caller's struct as it was. An Encode
 * gets no buffer length, so the caller must provide kSize bytes. Two decoders look beyond a fixed
 * size: one for an optional trailing word, one for a NUL-terminated string. CentralControllerTime
 * only calculates, using an answer that has already been decoded.
 */
#include "config/ic_messages/ic_messages.h"

#include <bit>
#include <cstring>

#include "platform/byte_order.h"

namespace ic {
namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::LoadU64;
using platform::StoreU16;
using platform::StoreU32;
using platform::StoreU64;

// Keeps the bit pattern instead of converting the number, so fractions and negative values
// survive. The default -1.0 is 0xBFF0000000000000 and goes out as six zero bytes, then F0 BF.
void StoreF64(uint8_t* p, double v) {
    StoreU64(p, std::bit_cast<uint64_t>(v));
}
// Takes any eight bytes as they are, so a NaN or infinity in the message reaches the caller
// unchanged.
double LoadF64(const uint8_t* p) {
    return std::bit_cast<double>(LoadU64(p));
}

}  // namespace

// A body of exactly 8 bytes gives a pointer equal to end, not null. Either result can go straight
// into a Decode, which refuses both a null start and an empty remainder.
const uint8_t* SkipSubHeader(const uint8_t* body, const uint8_t* end) {
    return Fits(body, end, 0, sub_header::kSize) ? body + sub_header::kSize : nullptr;
}

void Encode(const ConfigureKQReq& m, uint8_t* out) {
    std::memset(out, 0, ConfigureKQReq::kSize);
    StoreU16(out + ConfigureKQReq::kLogicalControllerID, m.logicalControllerID);
    StoreU16(out + ConfigureKQReq::kTransactionID, m.transactionID);
    StoreU16(out + ConfigureKQReq::kClientType, m.clientType);
    StoreU16(out + ConfigureKQReq::kICRevision, m.icRevision);
    StoreU16(out + ConfigureKQReq::kPDRevision, m.pdRevision);
    StoreU16(out + ConfigureKQReq::kRCRevision, m.rcRevision);
    StoreU32(out + ConfigureKQReq::kDosDateTime, m.dosDateTime);
    StoreF64(out + ConfigureKQReq::kCurrentSeq, m.currentSeq);
    StoreF64(out + ConfigureKQReq::kLastGoodSeq, m.lastGoodSeq);
    StoreF64(out + ConfigureKQReq::kControllerSeq, m.controllerSeq);
    StoreU32(out + ConfigureKQReq::kReserved, 0);
    // Entry i lies at 44 + 4i in one list and 124 + 4i in the other. The last, i = 19, starts at
    // 120 and 200, so the lists end exactly at 124 and at the record's end, 204.
    for (size_t i = 0; i < ConfigureKQReq::kListEntries; ++i) {
        StoreU32(out + ConfigureKQReq::kOfflineList + 4 * i, static_cast<uint32_t>(m.offline[i]));
        StoreU32(out + ConfigureKQReq::kMaintList + 4 * i, static_cast<uint32_t>(m.maint[i]));
    }
}

bool Decode(const uint8_t* p, const uint8_t* end, ConfigureKQReq* m) {
    // This one check covers both list loops as well. The reserved word is counted in the size but
    // not read back.
    if (!Fits(p, end, 0, ConfigureKQReq::kSize)) return false;
    m->logicalControllerID = LoadU16(p + ConfigureKQReq::kLogicalControllerID);
    m->transactionID = LoadU16(p + ConfigureKQReq::kTransactionID);
    m->clientType = LoadU16(p + ConfigureKQReq::kClientType);
    m->icRevision = LoadU16(p + ConfigureKQReq::kICRevision);
    m->pdRevision = LoadU16(p + ConfigureKQReq::kPDRevision);
    m->rcRevision = LoadU16(p + ConfigureKQReq::kRCRevision);
    m->dosDateTime = LoadU32(p + ConfigureKQReq::kDosDateTime);
    m->currentSeq = LoadF64(p + ConfigureKQReq::kCurrentSeq);
    m->lastGoodSeq = LoadF64(p + ConfigureKQReq::kLastGoodSeq);
    m->controllerSeq = LoadF64(p + ConfigureKQReq::kControllerSeq);
    for (size_t i = 0; i < ConfigureKQReq::kListEntries; ++i) {
        m->offline[i] = static_cast<int32_t>(LoadU32(p + ConfigureKQReq::kOfflineList + 4 * i));
        m->maint[i] = static_cast<int32_t>(LoadU32(p + ConfigureKQReq::kMaintList + 4 * i));
    }
    return true;
}

void Encode(const ConfigureKQResp& m, uint8_t* out) {
    // Bytes 10 and 11, between the heartbeat interval and the 32-bit word at 12, belong to no
    // field; without the clearing they would send whatever the buffer held.
    std::memset(out, 0, ConfigureKQResp::kSize);
    StoreU16(out + ConfigureKQResp::kLogicalControllerID, m.logicalControllerID);
    StoreU16(out + ConfigureKQResp::kPhysicalControllerID, m.physicalControllerID);
    StoreU16(out + ConfigureKQResp::kTransactionID, m.transactionID);
    StoreU16(out + ConfigureKQResp::kStatus, static_cast<uint16_t>(m.status));
    StoreU16(out + ConfigureKQResp::kHeartbeatInterval, static_cast<uint16_t>(m.heartbeatInterval));
    StoreU32(out + ConfigureKQResp::kLastIntervalUpdate, m.lastIntervalUpdate);
    StoreF64(out + ConfigureKQResp::kCurrentSeq, m.currentSeq);
    StoreF64(out + ConfigureKQResp::kLastGoodSeq, m.lastGoodSeq);
    StoreF64(out + ConfigureKQResp::kControllerSeq, m.controllerSeq);
    StoreU16(out + ConfigureKQResp::kCongestionLevel, m.congestionLevel);
    StoreU16(out + ConfigureKQResp::kCongestionReduction, m.congestionReduction);
}

bool Decode(const uint8_t* p, const uint8_t* end, ConfigureKQResp* m) {
    // Only a short record is refused: a body longer than 44 bytes decodes too, and the surplus is
    // ignored.
    if (!Fits(p, end, 0, ConfigureKQResp::kSize)) return false;
    m->logicalControllerID = LoadU16(p + ConfigureKQResp::kLogicalControllerID);
    m->physicalControllerID = LoadU16(p + ConfigureKQResp::kPhysicalControllerID);
    m->transactionID = LoadU16(p + ConfigureKQResp::kTransactionID);
    // Undoes the cast in Encode: a status of -1 travels as 0xFFFF and becomes -1 again here.
    m->status = static_cast<int16_t>(LoadU16(p + ConfigureKQResp::kStatus));
    m->heartbeatInterval = static_cast<int16_t>(LoadU16(p + ConfigureKQResp::kHeartbeatInterval));
    m->lastIntervalUpdate = LoadU32(p + ConfigureKQResp::kLastIntervalUpdate);
    m->currentSeq = LoadF64(p + ConfigureKQResp::kCurrentSeq);
    m->lastGoodSeq = LoadF64(p + ConfigureKQResp::kLastGoodSeq);
    m->controllerSeq = LoadF64(p + ConfigureKQResp::kControllerSeq);
    m->congestionLevel = LoadU16(p + ConfigureKQResp::kCongestionLevel);
    m->congestionReduction = LoadU16(p + ConfigureKQResp::kCongestionReduction);
    return true;
}

void Encode(const GetConfigInd& m, uint8_t* out) {
    // The send flag is a single byte at 8, so this is what sets bytes 9 to 11.
    std::memset(out, 0, GetConfigInd::kSize);
    StoreU16(out + GetConfigInd::kPhysicalControllerID, m.physicalControllerID);
    StoreU16(out + GetConfigInd::kTable, m.table);
    StoreU32(out + GetConfigInd::kTransactionID, m.transactionID);
    out[GetConfigInd::kSendFlag] = m.sendFlag;
}

bool Decode(const uint8_t* p, const uint8_t* end, GetConfigInd* m) {
    if (!Fits(p, end, 0, GetConfigInd::kSize)) return false;
    m->physicalControllerID = LoadU16(p + GetConfigInd::kPhysicalControllerID);
    m->table = LoadU16(p + GetConfigInd::kTable);
    // The transaction id is 32 bits wide here, unlike the 16-bit one in the CONFIGURE_KQ messages.
    m->transactionID = LoadU32(p + GetConfigInd::kTransactionID);
    m->sendFlag = p[GetConfigInd::kSendFlag];
    return true;
}

void Encode(const GetConfigResp& m, uint8_t* out) {
    std::memset(out, 0, GetConfigResp::kSize);
    StoreU16(out + GetConfigResp::kPhysicalControllerID, m.physicalControllerID);
    StoreU16(out + GetConfigResp::kTable, m.table);
    StoreU32(out + GetConfigResp::kTransactionID, m.transactionID);
    out[GetConfigResp::kOperation] = m.operation;
    out[GetConfigResp::kErrorCode] = m.errorCode;
    StoreU16(out + GetConfigResp::kRowCount, m.rowCount);
}

// Decodes the section header alone. True says nothing about the rows: rowCount is not compared
// with the bytes that follow, so whoever reads the rows has to keep checking against end.
bool Decode(const uint8_t* p, const uint8_t* end, GetConfigResp* m) {
    if (!Fits(p, end, 0, GetConfigResp::kSize)) return false;
    m->physicalControllerID = LoadU16(p + GetConfigResp::kPhysicalControllerID);
    m->table = LoadU16(p + GetConfigResp::kTable);
    m->transactionID = LoadU32(p + GetConfigResp::kTransactionID);
    m->operation = p[GetConfigResp::kOperation];
    m->errorCode = p[GetConfigResp::kErrorCode];
    m->rowCount = LoadU16(p + GetConfigResp::kRowCount);
    return true;
}

void Encode(const RouterMidnightResp& m, uint8_t* out) {
    std::memset(out, 0, RouterMidnightResp::kSize);
    StoreU16(out + RouterMidnightResp::kPhysicalControllerID, m.physicalControllerID);
    // The layout is packed, which puts this 32-bit value at offset 2 and makes the record 7 bytes.
    // A struct copied in one piece would not match, because the compiler pads its members.
    StoreU32(out + RouterMidnightResp::kMidnight, m.midnight);
    out[RouterMidnightResp::kDailyData] = m.dailyData;
}

bool Decode(const uint8_t* p, const uint8_t* end, RouterMidnightResp* m) {
    if (!Fits(p, end, 0, RouterMidnightResp::kSize)) return false;
    m->physicalControllerID = LoadU16(p + RouterMidnightResp::kPhysicalControllerID);
    m->midnight = LoadU32(p + RouterMidnightResp::kMidnight);
    m->dailyData = p[RouterMidnightResp::kDailyData];
    return true;
}

// Needs no clearing first, since the single word fills all 4 bytes. A field added to the layout
// with a gap would change that.
void Encode(const TimerNotification& m, uint8_t* out) {
    StoreU32(out + TimerNotification::kDosDateTime, m.dosDateTime);
}

bool Decode(const uint8_t* p, const uint8_t* end, TimerNotification* m) {
    if (!Fits(p, end, 0, TimerNotification::kSize)) return false;
    m->dosDateTime = LoadU32(p + TimerNotification::kDosDateTime);
    return true;
}

void Encode(const ICRestart& m, uint8_t* out) {
    StoreU16(out + ICRestart::kPhysicalControllerID, m.physicalControllerID);
}

bool Decode(const uint8_t* p, const uint8_t* end, ICRestart* m) {
    if (!Fits(p, end, 0, ICRestart::kSize)) return false;
    m->physicalControllerID = LoadU16(p + ICRestart::kPhysicalControllerID);
    return true;
}

void Encode(const AdjustSystemTime& m, uint8_t* out) {
    // Clears bytes 2 and 3, which lie between the 16-bit id and the adjustment at 4.
    std::memset(out, 0, AdjustSystemTime::kSize);
    StoreU16(out + AdjustSystemTime::kPhysicalControllerID, m.physicalControllerID);
    // The adjustment may be negative: -5 is stored as FB FF FF FF, and Decode casts it back to -5.
    StoreU32(out + AdjustSystemTime::kAdjustment, static_cast<uint32_t>(m.adjustmentSeconds));
}

bool Decode(const uint8_t* p, const uint8_t* end, AdjustSystemTime* m) {
    if (!Fits(p, end, 0, AdjustSystemTime::kSize)) return false;
    m->physicalControllerID = LoadU16(p + AdjustSystemTime::kPhysicalControllerID);
    m->adjustmentSeconds = static_cast<int32_t>(LoadU32(p + AdjustSystemTime::kAdjustment));
    return true;
}

void Encode(const ICMessageError& m, uint8_t* out) {
    StoreU16(out + ICMessageError::kPhysicalControllerID, m.physicalControllerID);
    StoreU16(out + ICMessageError::kRejectedType, m.rejectedType);
}

bool Decode(const uint8_t* p, const uint8_t* end, ICMessageError* m) {
    if (!Fits(p, end, 0, ICMessageError::kSize)) return false;
    m->physicalControllerID = LoadU16(p + ICMessageError::kPhysicalControllerID);
    m->rejectedType = LoadU16(p + ICMessageError::kRejectedType);
    return true;
}

void Encode(const XRBTimeResp& m, uint8_t* out) {
    StoreU64(out + XRBTimeResp::kRequestTime, m.requestTime);
    StoreU64(out + XRBTimeResp::kCentralTime, m.centralTime);
}

bool Decode(const uint8_t* p, const uint8_t* end, XRBTimeResp* m) {
    if (!Fits(p, end, 0, XRBTimeResp::kSize)) return false;
    m->requestTime = LoadU64(p + XRBTimeResp::kRequestTime);
    m->centralTime = LoadU64(p + XRBTimeResp::kCentralTime);
    return true;
}

// With request time 1000, central time 5000 and current time 1200, the round trip is 200, so
// *centralNow is 5100 and *offset is 3900. On false neither output is written, so the caller must
// test the result before using them.
bool CentralControllerTime(const XRBTimeResp& m, uint64_t currentTime, uint64_t* centralNow,
                           int64_t* offset) {
    if (m.requestTime == 0 || m.centralTime == 0) return false;
    // The comparison keeps the unsigned subtraction from wrapping to a huge delay when the local
    // clock was set back after the request. The offset below does rely on wrapping: central 1000
    // minus current 1200 wraps, and the cast to signed gives -200.
    const uint64_t delay = currentTime > m.requestTime ? currentTime - m.requestTime : 0;
    *centralNow = m.centralTime + delay / 2;
    *offset = static_cast<int64_t>(*centralNow - currentTime);
    return true;
}

void Encode(const ClockTick& m, uint8_t* out) {
    StoreU64(out + ClockTick::kTime, m.time);
    // Zones east of UTC give a negative delta: two hours ahead is -120, stored as 88 FF FF FF.
    StoreU32(out + ClockTick::kZoneDelta, static_cast<uint32_t>(m.zoneDelta));
}

bool Decode(const uint8_t* p, const uint8_t* end, ClockTick* m) {
    if (!Fits(p, end, 0, ClockTick::kSize)) return false;
    m->time = LoadU64(p + ClockTick::kTime);
    m->zoneDelta = static_cast<int32_t>(LoadU32(p + ClockTick::kZoneDelta));
    return true;
}

void Encode(const XRBClientStatus& m, uint8_t* out) {
    // Byte 1, between the one-byte handle and the status at 2, is set only by this.
    std::memset(out, 0, XRBClientStatus::kSize);
    out[XRBClientStatus::kHandle] = m.handle;
    StoreU16(out + XRBClientStatus::kStatus, m.status);
}

bool Decode(const uint8_t* p, const uint8_t* end, XRBClientStatus* m) {
    if (!Fits(p, end, 0, XRBClientStatus::kSize)) return false;
    m->handle = p[XRBClientStatus::kHandle];
    m->status = LoadU16(p + XRBClientStatus::kStatus);
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, OtherSideStatus* m) {
    if (!Fits(p, end, 0, OtherSideStatus::kSize)) return false;
    // The word is passed on as received and not reduced to 0 or 1, so callers should test for zero
    // or nonzero instead of comparing with 1.
    m->up = LoadU32(p + OtherSideStatus::kUp);
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, VKTStatus* m) {
    if (!Fits(p, end, 0, VKTStatus::kSize)) return false;
    m->inService = LoadU32(p + VKTStatus::kInService);
    m->link1 = LoadU32(p + VKTStatus::kLink1);
    m->link2 = LoadU32(p + VKTStatus::kLink2);
    return true;
}

void Encode(const QVOClientStatus& m, uint8_t* out) {
    StoreU32(out + QVOClientStatus::kSideA, m.sideA);
    // The 8-bit handle widens to a full word, which leaves its upper three bytes zero.
    StoreU32(out + QVOClientStatus::kHandle, m.handle);
    StoreU32(out + QVOClientStatus::kStatus, m.status);
}

bool Decode(const uint8_t* p, const uint8_t* end, QVOClientStatus* m) {
    if (!Fits(p, end, 0, QVOClientStatus::kSize)) return false;
    m->sideA = LoadU32(p + QVOClientStatus::kSideA);
    // Little-endian order puts the low byte first, so one byte is enough to recover the handle.
    // The other three are ignored: a word of 0x107 would give 7.
    m->handle = p[QVOClientStatus::kHandle];
    m->status = LoadU32(p + QVOClientStatus::kStatus);
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, ChecksumCompare* m) {
    // The first four bytes must be present although they are not read; a body holding only a
    // sequence number would be refused.
    if (!Fits(p, end, 0, ChecksumCompare::kSize)) return false;
    m->sequence = LoadU32(p + ChecksumCompare::kSequence);
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, MissingHHRecords* m) {
    if (!Fits(p, end, 0, MissingHHRecords::kSize)) return false;
    m->flags = p[MissingHHRecords::kFlags];
    // The signed cast is what turns 0xFFFF into the -1 that marks a KQ-wide record. The flags are
    // handed over whole, without kForwardMask applied.
    m->peripheralID = static_cast<int16_t>(LoadU16(p + MissingHHRecords::kPeripheralID));
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, MissingHHThreadCompleted* m) {
    if (!Fits(p, end, 0, MissingHHThreadCompleted::kSize)) return false;
    // Stays an unsigned 32-bit value, so all ones reads as 0xFFFFFFFF here and not as the -1 that
    // MissingHHRecords would give.
    m->peripheralID = LoadU32(p + MissingHHThreadCompleted::kPeripheralID);
    m->sideA = LoadU32(p + MissingHHThreadCompleted::kSideA);
    m->result = LoadU32(p + MissingHHThreadCompleted::kResult);
    // The second check decides whether the optional word is there. Bodies of 12 to 15 bytes still
    // decode, with run 0; from 16 bytes the word at 12 is read. Setting 0 explicitly also clears a
    // run left in a reused struct.
    m->run = Fits(p, end, 0, MissingHHThreadCompleted::kSizeWithRun)
                 ? LoadU32(p + MissingHHThreadCompleted::kRun)
                 : 0;
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, SendHHBuffer* m) {
    if (!Fits(p, end, 0, SendHHBuffer::kSize)) return false;
    m->peripheralID = static_cast<int16_t>(LoadU16(p + SendHHBuffer::kPeripheralID));
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, DiskQueueSnapshotTime* m) {
    if (!Fits(p, end, 0, DiskQueueSnapshotTime::kSize)) return false;
    // The halves stay separate, low word first; a caller that wants one 64-bit value has to
    // combine them in that order.
    m->low = LoadU32(p + DiskQueueSnapshotTime::kLow);
    m->high = LoadU32(p + DiskQueueSnapshotTime::kHigh);
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, MaintenanceModeInit* m) {
    if (!Fits(p, end, 0, MaintenanceModeInit::kSize)) return false;
    m->sideA = LoadU32(p + MaintenanceModeInit::kSideA);
    return true;
}

bool DecodeSnapshotRequestID(const uint8_t* p, const uint8_t* end, std::string* requestID) {
    // Asks for at least one byte at offset 3, so the search below has something to look at. A
    // 3-byte body fails here, while a 4-byte body ending in NUL succeeds with an empty id.
    if (!Fits(p, end, kSnapshotRequestIDOffset, 1)) return false;
    const uint8_t* start = p + kSnapshotRequestIDOffset;
    // The search is limited to the received bytes; a plain C-string read could run past end when
    // the NUL is absent.
    const void* nul = std::memchr(start, 0, static_cast<size_t>(end - start));
    if (nul == nullptr) return false;
    // Copies up to the NUL and drops what follows it: "AB", NUL, "C" from offset 3 gives "AB".
    // This is the only write to *requestID, so a failure leaves the old text in place.
    requestID->assign(reinterpret_cast<const char*>(start), static_cast<const uint8_t*>(nul) - start);
    return true;
}

}  // namespace ic
