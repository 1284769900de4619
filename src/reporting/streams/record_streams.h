// The peripheral's five record streams to the central controller: termination call detail (TCD), agent
// logout, agent skill-group logout, agent state trace and agent event detail. Each stream of a peripheral
// packs its records back to back into one open peripheral-data message (class 130, the stream's type) behind
// the 8-byte header {u16 peripheral id, 2 bytes 0, u32 record count}; the message leaves when the stream
// holds its limit of records, when its flush timer expires, or when a flush is asked for. A record that
// does not fit the open message sends it and continues in a new one with the same header (each message
// counts its own records). While the peripheral's PD service is not active the records are queued for the
// stream's history file instead (a TCD only with "EnableTCDHistFile" and a current time that converts).
//
// The open messages live here, by peripheral id, not in the transferred model: nothing of an open message
// survives a restart. Main input thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

class Peripheral;

namespace record_streams {

enum Stream : int32_t {
    kTCD = 0,
    kAgentLogout = 1,
    kAgentSGLogout = 2,
    kAgentStateTrace = 3,
    kAgentEventDetail = 4,
};
inline constexpr int32_t kStreamCount = 5;

// One row per stream: its PD message type, its flush timer's kind, its history file table and the name
// its flush traces.
struct StreamInfo {
    uint8_t pdType;
    int32_t timerKind;
    int32_t histTable;
    const char* flushName;
};
const StreamInfo& InfoOf(Stream stream);

// The room of a message body after the sub-header, and the stream header at its start.
inline constexpr int32_t kMessageRoom = 4004;
inline constexpr int32_t kHeaderSize = 8;
inline constexpr size_t kCountOffset = 4;

// The stream's limit of records per message and its flush time-out in seconds, from the controller's
// settings (the defaults while there is no control block).
int32_t LimitOf(Stream stream);
int32_t TimeoutOf(Stream stream);

}  // namespace record_streams

// One stream's open message, built in place in a buffer of the message's room that the stream keeps from
// its first record on: a record's space is not cleared first (its writer writes every byte it reports),
// and the message is handed to the output from that buffer.
class RecordStreamMessage {
  public:
    bool IsOpen() const { return m_Open; }
    // Records appended since the stream opened (the limit counts these).
    int32_t Count() const { return m_Count; }
    // Opens the message, sent as PD type `pdType`, with the peripheral id in its header.
    void Open(int32_t peripheralID, uint8_t pdType);
    // Where a record of `length` bytes goes: when it does not fit the message, the message is sent first
    // and a new one with the same header begins. Null (nothing changed) when the record cannot fit even an
    // empty message.
    uint8_t* Reserve(int32_t length) {
        if (length <= 0 || length > kRecordRoom) return nullptr;
        if (m_Used + static_cast<size_t>(length) > static_cast<size_t>(record_streams::kMessageRoom))
            Continue();
        uint8_t* at = m_Body.get() + m_Used;
        m_Used += static_cast<size_t>(length);
        return at;
    }
    // The record just reserved ends `written` bytes in (written <= length): it is counted.
    void Commit(int32_t length, int32_t written) {
        m_Used -= static_cast<size_t>(length - written);
        ++m_Records;
        ++m_Count;
    }
    // The record just reserved is given back.
    void Rollback(int32_t length) { m_Used -= static_cast<size_t>(length); }
    // Sends the message when it holds records and closes the stream.
    void Send();
    void Close();
    // The message as it stands, its header's count written.
    std::span<const uint8_t> Body();

  private:
    static constexpr int32_t kRecordRoom = record_streams::kMessageRoom - record_streams::kHeaderSize;
    // Sends the full message and starts the next one with the same header.
    void Continue();
    void SendBody();
    void StartBody();

    std::unique_ptr<uint8_t[]> m_Body;
    size_t m_Used = 0;
    // Records in this message (the header's count) and since the stream opened.
    uint32_t m_Records = 0;
    int32_t m_PeripheralID = 0;
    int32_t m_Count = 0;
    uint8_t m_PDType = 0;
    bool m_Open = false;
};

class RecordStreams {
  public:
    // The process's streams.
    static RecordStreams& Process();

    // Appends one record of `length` bytes that `write(at)` writes, returning the bytes it wrote. With the
    // peripheral's PD service active it is written in place into the stream's message, counted, and the
    // stream is flushed at its limit; otherwise it is built into a buffer of its own and queued for the
    // stream's history file. With `exact`, a record whose written length is not `length` is dropped (a
    // reservation is given back) and false returned; otherwise a record shorter than reserved keeps its
    // written length, and one that writes nothing (or more than `length`) is dropped.
    template <class Write>
    bool Append(Peripheral& peripheral, record_streams::Stream stream, int32_t length, bool exact,
                Write write) {
        if (length <= 0) return false;
        if (!IsSending(peripheral)) {
            std::vector<uint8_t>& scratch = m_Scratch;
            scratch.assign(static_cast<size_t>(length), 0);
            const int32_t written = write(scratch.data());
            if (!Fits(written, length, exact)) return false;
            Store(peripheral, stream, scratch.data(), static_cast<size_t>(written));
            return true;
        }
        RecordStreamMessage& message = MessageOf(peripheral, stream);
        if (!message.IsOpen()) Open(peripheral, stream, message);
        uint8_t* at = message.Reserve(length);
        if (at == nullptr) return false;
        const int32_t written = write(at);
        if (!Fits(written, length, exact)) {
            message.Rollback(length);
            return false;
        }
        message.Commit(length, written);
        if (message.Count() >= record_streams::LimitOf(stream)) Send(peripheral, stream, message);
        return true;
    }

    // As Append, for a record whose length its writer finds as it writes: `write(reserve)` asks
    // `reserve(length)` once for the place of the record (null: none, and it writes nothing) and returns
    // the bytes it wrote; the length it asked for is the record's reserved length.
    template <class Write>
    bool AppendSized(Peripheral& peripheral, record_streams::Stream stream, bool exact, Write write) {
        const bool sending = IsSending(peripheral);
        int32_t length = 0;
        uint8_t* at = nullptr;
        RecordStreamMessage* message = nullptr;
        const auto reserve = [&](int32_t size) -> uint8_t* {
            length = size;
            if (size <= 0) return nullptr;
            if (!sending) {
                m_Scratch.assign(static_cast<size_t>(size), 0);
                at = m_Scratch.data();
                return at;
            }
            message = &MessageOf(peripheral, stream);
            if (!message->IsOpen()) Open(peripheral, stream, *message);
            at = message->Reserve(size);
            return at;
        };
        const int32_t written = write(reserve);
        if (at == nullptr) return false;
        if (!sending) {
            if (!Fits(written, length, exact)) return false;
            Store(peripheral, stream, at, static_cast<size_t>(written));
            return true;
        }
        if (!Fits(written, length, exact)) {
            message->Rollback(length);
            return false;
        }
        message->Commit(length, written);
        if (message->Count() >= record_streams::LimitOf(stream)) Send(peripheral, stream, *message);
        return true;
    }

    // Sends the stream's open message (trace bit 0x2 names the stream, peripheral and record count) and
    // cancels its timer; nothing for an idle stream.
    void Flush(Peripheral& peripheral, record_streams::Stream stream);
    // The five streams in the order TCD, agent logout, skill-group logout, state trace, event detail.
    void FlushAll(Peripheral& peripheral);
    // Forgets every open message (not sent).
    void Clear() {
        m_Streams.clear();
        m_LastPeripheralID = -1;
        m_LastStreams = nullptr;
    }

    // The open message of the stream (tests).
    const RecordStreamMessage* Find(int32_t peripheralID, record_streams::Stream stream) const;
    // Whether records of the peripheral go to the central controller now (its PD service is active).
    static bool IsSending(Peripheral& peripheral);

  private:
    static bool Fits(int32_t written, int32_t length, bool exact) {
        return written > 0 && written <= length && (!exact || written == length);
    }
    RecordStreamMessage& MessageOf(Peripheral& peripheral, record_streams::Stream stream);
    // Opens the stream's message and schedules the stream's flush timer.
    void Open(Peripheral& peripheral, record_streams::Stream stream, RecordStreamMessage& message);
    void Send(Peripheral& peripheral, record_streams::Stream stream, RecordStreamMessage& message);
    void Store(Peripheral& peripheral, record_streams::Stream stream, const uint8_t* record, size_t length);

    std::unordered_map<int32_t, std::array<RecordStreamMessage, record_streams::kStreamCount>> m_Streams;
    // The streams of the peripheral that appended last (elements of the map keep their place).
    int32_t m_LastPeripheralID = -1;
    std::array<RecordStreamMessage, record_streams::kStreamCount>* m_LastStreams = nullptr;
    std::vector<uint8_t> m_Scratch;
};
