/*
 * Converts four kinds of pre-call records between bytes and structs, with one field list per
 * record serving both directions. Read and Write pass through ReadOne and WriteOne to the Code
 * overload of the message type, which names each field once; the Coder it is given either loads
 * the value or stores it. A record starts with a fixed part addressed by offset, and three of the
 * four kinds continue with strings, an ECC block or lists, taken in order at a cursor. Code must
 * therefore call Fixed first and keep the floating fields in wire order. A failed read is reported
 * once and leaves the caller's struct as it was.
 */
#include "routing/pre_calls/pre_call_messages.h"

#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace pre_call_messages {

namespace {

class TracingReporter final : public Reporter {
  public:
    void Refused(const std::string& reason) override {
        LNQTraceMessage("Pre-call message refused: %s", reason.c_str());
    }
};

// Wire size of a string: a 2-byte length, the characters and at least one zero byte, rounded up to
// a multiple of 4. One character gives (1 + 6) & ~3 = 4 bytes, two give 8. Reading and
// AppendString both use it, so they step over the same padding.
size_t StringSize(size_t length) {
    return (length + 6) & ~static_cast<size_t>(3);
}
// Wire size of an ECC block: a 4-byte length plus the bytes rounded up to a multiple of 4, with no
// terminator. 0 bytes take 4, 4 bytes take 8 and 5 bytes take 12.
size_t ECCSize(size_t length) {
    return (length + 7) & ~static_cast<size_t>(3);
}

// One coder for both directions: a reader over received bytes (with the reporter) or a writer that
// appends. Fields of the fixed part are addressed by offset; the floating parts follow at the cursor.
class Coder {
  public:
    // Keeps pointers to the record and the reporter without copying, so both must outlive the
    // coder.
    Coder(const uint8_t* record, size_t length, Reporter& reporter)
        : m_In(record), m_Length(length), m_Reporter(&reporter) {}
    // Which constructor ran fixes the direction for the coder's lifetime: m_Out is set only here,
    // and Writing() tests just that.
    explicit Coder(std::vector<uint8_t>& out) : m_Out(&out) {}

    bool Writing() const { return m_Out != nullptr; }
    bool Ok() const { return m_Ok; }

    // Must come before any other field. Writing, it replaces the buffer's content with `size` zero
    // bytes, so offsets that no field names go out as zero. Reading, it proves that the fixed part
    // is present, which the offset accessors below rely on because they check no bounds
    // themselves.
    bool Fixed(size_t size, const char* what) {
        if (Writing()) {
            m_Out->assign(size, 0);
        } else if (m_In == nullptr || m_Length < size) {
            return Fail(std::string(what) + ": " + std::to_string(m_Length) + " bytes, shorter than its " +
                        std::to_string(size) + "-byte fixed part");
        }
        // From here on a reader keeps m_Cursor <= m_Length, so the subtraction m_Length - m_Cursor
        // in the floating readers cannot wrap. A writer appends at the end of the vector instead
        // of using the cursor.
        m_Cursor = size;
        return true;
    }
    void I32(size_t at, int32_t& value) {
        if (Writing())
            platform::StoreU32(m_Out->data() + at, static_cast<uint32_t>(value));
        else
            value = static_cast<int32_t>(platform::LoadU32(m_In + at));
    }
    void U16(size_t at, uint16_t& value) {
        if (Writing())
            platform::StoreU16(m_Out->data() + at, value);
        else
            value = platform::LoadU16(m_In + at);
    }
    // Goes through U16 in both directions: a writer stores raw and gets the same value back, while
    // a reader overwrites raw and the cast restores the sign, so 0xFFFF becomes -1.
    void I16(size_t at, int16_t& value) {
        uint16_t raw = static_cast<uint16_t>(value);
        U16(at, raw);
        value = static_cast<int16_t>(raw);
    }
    void U8(size_t at, uint8_t& value) {
        if (Writing())
            (*m_Out)[at] = value;
        else
            value = m_In[at];
    }
    void Bytes(size_t at, uint8_t* bytes, size_t count) {
        if (Writing())
            std::memcpy(m_Out->data() + at, bytes, count);
        else
            std::memcpy(bytes, m_In + at, count);
    }
    // Offsets are relative to `at`, so the same block can sit at 60 in one record and at 48 in
    // another. Both leave 36 bytes before their next field, which is 28 for the numbers and 8 for
    // the ccid.
    void Network(size_t at, NetworkCallID& id) {
        I16(at, id.physicalControllerID);
        I16(at + 2, id.routingClientID);
        I16(at + 4, id.remotePhysicalControllerID);
        I16(at + 6, id.remoteRoutingClientID);
        I32(at + 8, id.dialogID);
        I32(at + 12, id.remoteDialogID);
        I32(at + 16, id.groupDeliveryKey);
        I32(at + 20, id.data);
        I32(at + 24, id.routerPrivateData);
        Bytes(at + 28, id.ccid.data(), id.ccid.size());
    }

    // A floating string at the cursor.
    void String(std::string& text, const char* what) {
        // After a failure the floating fields do nothing, so a Code function can name them one
        // after another and test Ok() once at the end.
        if (!m_Ok) return;
        if (Writing()) {
            AppendString(*m_Out, text);
            return;
        }
        if (m_Length - m_Cursor < 2) {
            Fail(std::string(what) + ": no room for its length");
            return;
        }
        const size_t length = platform::LoadU16(m_In + m_Cursor);
        const size_t size = StringSize(length);
        // The padded size has to fit, not just the characters. A last string of 5 characters needs
        // 8 bytes, and a record that ends after 7 of them is refused.
        if (size > m_Length - m_Cursor) {
            Fail(std::string(what) + ": " + std::to_string(length) + " characters run past the end");
            return;
        }
        const char* chars = reinterpret_cast<const char*>(m_In + m_Cursor + 2);
        // The text ends at the first zero byte within the stated length, while the cursor moves by
        // that full length. A length of 5 over "abc" and two zeros yields "abc" and advances 8
        // bytes.
        text.assign(chars, strnlen(chars, length));
        m_Cursor += size;
    }
    void Variables(PeripheralVariables& variables) {
        for (std::string& variable : variables) String(variable, "peripheral variable");
    }
    // An ECC block at the cursor.
    void ECC(std::vector<uint8_t>& ecc) {
        if (!m_Ok) return;
        if (Writing()) {
            AppendECC(*m_Out, ecc.data(), static_cast<int32_t>(ecc.size()));
            return;
        }
        if (m_Length - m_Cursor < 4) {
            Fail("ECC block: no room for its length");
            return;
        }
        const int32_t length = static_cast<int32_t>(platform::LoadU32(m_In + m_Cursor));
        // The sign has to be tested before the conversion to size_t. A length of -1 would make
        // ECCSize wrap round to 4, pass the room check below and give assign an end that lies
        // before its start.
        if (length < 0 || length > kMaxECCLength) {
            Fail("ECC block: length " + std::to_string(length) + " outside 0 to 2000");
            return;
        }
        const size_t size = ECCSize(static_cast<size_t>(length));
        if (size > m_Length - m_Cursor) {
            Fail("ECC block: " + std::to_string(length) + " bytes run past the end");
            return;
        }
        ecc.assign(m_In + m_Cursor + 4, m_In + m_Cursor + 4 + length);
        m_Cursor += size;
    }
    // A 32-bit word at the cursor (a member's routing client field).
    void Word(int32_t& value) {
        if (!m_Ok) return;
        if (Writing()) {
            AppendI32(*m_Out, value);
            return;
        }
        if (m_Length - m_Cursor < 4) {
            Fail("member: no room for its routing client");
            return;
        }
        value = static_cast<int32_t>(platform::LoadU32(m_In + m_Cursor));
        m_Cursor += 4;
    }
    // List entries are packed 2 bytes apart without padding, so the cursor may be left off a
    // 4-byte boundary; only a list at the end of a record uses this.
    void Short(uint16_t& value) {
        if (!m_Ok) return;
        if (Writing()) {
            AppendU16(*m_Out, value);
            return;
        }
        if (m_Length - m_Cursor < 2) {
            Fail("service list: runs past the end");
            return;
        }
        value = platform::LoadU16(m_In + m_Cursor);
        m_Cursor += 2;
    }

  private:
    // Only the first failure is reported, since m_Ok stays false afterwards. It returns false so
    // that Fixed can hand the result straight on. Only the reading branches call it, so a writer
    // never fails.
    bool Fail(const std::string& reason) {
        if (m_Ok && m_Reporter != nullptr) m_Reporter->Refused(reason);
        m_Ok = false;
        return false;
    }

    const uint8_t* m_In = nullptr;
    size_t m_Length = 0;
    Reporter* m_Reporter = nullptr;
    std::vector<uint8_t>* m_Out = nullptr;
    size_t m_Cursor = 0;
    bool m_Ok = true;
};

// The router's call texts that the pre-call and the pre-route carry alike, in their order after the fixed
// part: dialed number, ANI, CED, database string, call variables, ECC, called party, call GUID, location
// parameters and SIP header.
template <typename Message>
void CodeRouterCallTexts(Coder& c, Message& m) {
    c.String(m.dialedNumber, "dialed number");
    c.String(m.ani, "ANI");
    c.String(m.ced, "CED");
    c.String(m.dbString, "DB string");
    c.Variables(m.variables);
    c.ECC(m.ecc);
    c.String(m.calledPartyNumber, "called party number");
    c.String(m.callGUID, "call GUID");
    c.String(m.locationParamPKID, "location parameter PKID");
    c.String(m.locationParamName, "location parameter name");
    c.String(m.sipHeader, "SIP header");
}

bool Code(Coder& c, DeviceTargetPreCall& m) {
    if (!c.Fixed(kDeviceTargetPreCallFixed, "DEVICE_TARGET_PRE_CALL_IND")) return false;
    c.U16(0, m.peripheralID);
    c.I32(4, m.routeID);
    c.I32(8, m.routeCrossRefID);
    c.I32(12, m.key.dateOfCall);
    c.I32(16, m.key.callID);
    c.I32(20, m.networkTargetID);
    c.I32(24, m.sequenceNumber);
    c.I32(28, m.delayQTime);
    c.I32(32, m.skillGroupSkillTargetID);
    c.I32(36, m.agentSkillTargetID);
    c.I32(40, m.callTypeID);
    c.I32(44, m.invokeID);
    c.I32(48, m.mrDomainID);
    c.I32(52, m.delayRouterTime);
    c.U16(56, m.skillGroupDelayQTime);
    c.U8(58, m.callQueuedByRouter);
    c.Network(60, m.network);
    c.I32(96, m.networkCallFlags);
    c.I32(100, m.customerDefinitionID);
    c.I32(104, m.routingType);
    c.U16(108, m.serviceRequested);
    // This 32-bit field starts at 110, which is not a multiple of 4, and runs directly up to the
    // service count at 114. The offsets are the wire layout and must not be rounded to natural
    // alignment.
    c.I32(110, m.eccPayloadID);
    // The count sits in the fixed part but the list comes after all the texts. A writer stores the
    // vector's size here; a reader keeps the number in this local until the list is reached.
    uint16_t services = static_cast<uint16_t>(m.enabledServices.size());
    c.U16(114, services);
    c.I16(116, m.origPhysicalControllerID);
    c.I16(118, m.origRoutingClientID);
    c.I32(120, m.origDialogID);
    c.U16(124, m.origOperationType);
    CodeRouterCallTexts(c, m);
    c.String(m.agentGreeting, "agent greeting");
    c.String(m.ccaiConfigId, "CCAI configuration parameter");
    // Sized only when reading, so that the loop below has an element to fill for each announced
    // service. If the record runs out, Short fails and ReadOne discards the whole message.
    if (!c.Writing()) m.enabledServices.assign(services, 0);
    for (uint16_t& service : m.enabledServices) c.Short(service);
    return c.Ok();
}

bool Code(Coder& c, CallPreRoute& m) {
    if (!c.Fixed(kCallPreRouteFixed, "IC_CALL_PREROUTE_IND")) return false;
    // Taken from the vector for a writer and overwritten from offset 2 for a reader. It is signed,
    // and a negative or zero count read from the wire gives an empty member list.
    int16_t count = static_cast<int16_t>(m.members.size());
    c.I16(2, count);
    c.I32(4, m.routeID);
    c.I32(8, m.routeCrossRefID);
    c.I32(12, m.key.dateOfCall);
    c.I32(16, m.key.callID);
    c.I32(20, m.peripheralTargetID);
    c.I32(24, m.sequenceNumber);
    c.I32(28, m.delayQTime);
    c.I32(32, m.callTypeID);
    c.I32(36, m.invokeID);
    c.I32(40, m.delayRouterTime);
    c.I32(44, m.skillGroupDelayQTime);
    c.Network(48, m.network);
    c.U8(84, m.callQueuedByRouter);
    c.U8(85, m.directAgent);
    c.I32(88, m.agentSkillTargetID);
    c.I32(92, m.skillGroupSkillTargetID);
    c.I32(96, m.routedServiceSkillTargetID);
    c.I32(100, m.networkCallFlags);
    c.I32(104, m.eccPayloadID);
    CodeRouterCallTexts(c, m);
    if (!c.Writing()) m.members.assign(count > 0 ? static_cast<size_t>(count) : 0, PreRouteMember{});
    for (PreRouteMember& member : m.members) {
        // A member is a 32-bit word followed by its label, and only the low 16 bits of the word
        // are the routing client id. The upper half is written as zero and ignored on reading:
        // 0x00050007 gives 7.
        int32_t field = c.Writing() ? (member.routingClientID & 0xFFFF) : 0;
        c.Word(field);
        if (!c.Writing()) member.routingClientID = field & 0xFFFF;
        c.String(member.label, "member label");
    }
    return c.Ok();
}

bool Code(Coder& c, LegacyPreCall& m) {
    if (!c.Fixed(kLegacyPreCallFixed, "LEGACY_PRE_CALL_IND")) return false;
    c.U16(0, m.peripheralID);
    // The arrays are placed by index: the shorts from offset 2 must end by 12, where the longs
    // start, and the longs must end by 32, where routeID lies. That leaves room for five of each,
    // so a larger array would overlap the fields after it.
    for (size_t i = 0; i < m.passedShorts.size(); ++i) c.U16(2 + 2 * i, m.passedShorts[i]);
    for (size_t i = 0; i < m.passedLongs.size(); ++i) c.I32(12 + 4 * i, m.passedLongs[i]);
    c.I32(32, m.routeID);
    c.I32(36, m.routeCrossRefID);
    c.I32(40, m.key.dateOfCall);
    c.I32(44, m.key.callID);
    c.I32(48, m.sequenceNumber);
    c.I32(52, m.delayQTime);
    c.I32(56, m.skillGroupSkillTargetID);
    c.I32(60, m.agentSkillTargetID);
    c.I32(64, m.callTypeID);
    c.I32(68, m.invokeID);
    c.I32(72, m.mrDomainID);
    c.U16(76, m.thresholdTime);
    c.U16(78, m.notify);
    // The texts here differ from those of CodeRouterCallTexts in number and order, so the list is
    // spelled out separately.
    c.String(m.dialedNumber, "dialed number");
    c.String(m.ani, "ANI");
    c.String(m.ced, "CED");
    c.String(m.fourth, "fourth string");
    c.Variables(m.variables);
    c.ECC(m.ecc);
    // Both strings have to be coded even if nobody needs their text, because the cursor reaches
    // routeSelected only by stepping over them.
    c.String(m.skipped1, "string");
    c.String(m.skipped2, "string");
    c.String(m.routeSelected, "route selected");
    return c.Ok();
}

// This record has no floating part, so the size check in Fixed is the only way that reading it can
// fail. Bytes 24 and 25 belong to no field and are written as zero.
bool Code(Coder& c, CallInformation& m) {
    if (!c.Fixed(kCallInformationSize, "call information indication")) return false;
    c.I32(0, m.key.dateOfCall);
    c.I32(4, m.key.callID);
    c.I32(8, m.sequenceNumber);
    c.I32(12, m.mrDomainID);
    c.U16(16, m.physicalControllerID);
    c.U16(18, m.peripheralID);
    c.I32(20, m.peripheralTargetID);
    c.U16(26, m.abortType);
    c.I32(28, m.infoCode);
    return c.Ok();
}

template <class Message>
bool ReadOne(const uint8_t* record, size_t length, Message& out, Reporter& reporter) {
    // Decodes into a local and moves it to `out` only on success, so a caller never sees a
    // half-read message. Bytes left after the last field do not cause a refusal.
    Coder coder(record, length, reporter);
    Message read;
    if (!Code(coder, read)) return false;
    out = std::move(read);
    return true;
}

template <class Message>
std::vector<uint8_t> WriteOne(const Message& message) {
    std::vector<uint8_t> out;
    Coder coder(out);
    // Code takes a non-const reference because the same function also fills messages when reading;
    // the copy keeps the caller's message const. Its result can be ignored, as a writing coder
    // does not fail.
    Message copy = message;
    Code(coder, copy);
    return out;
}

}  // namespace

Reporter& TraceReporter() {
    // One reporter shared by all callers. It holds no state, and being static it outlives any
    // coder that points to it.
    static TracingReporter reporter;
    return reporter;
}

bool Read(const uint8_t* record, size_t length, DeviceTargetPreCall& out, Reporter& reporter) {
    return ReadOne(record, length, out, reporter);
}
bool Read(const uint8_t* record, size_t length, CallPreRoute& out, Reporter& reporter) {
    return ReadOne(record, length, out, reporter);
}
bool Read(const uint8_t* record, size_t length, LegacyPreCall& out, Reporter& reporter) {
    return ReadOne(record, length, out, reporter);
}
bool Read(const uint8_t* record, size_t length, CallInformation& out, Reporter& reporter) {
    return ReadOne(record, length, out, reporter);
}
std::vector<uint8_t> Write(const DeviceTargetPreCall& message) {
    return WriteOne(message);
}
std::vector<uint8_t> Write(const CallPreRoute& message) {
    return WriteOne(message);
}
std::vector<uint8_t> Write(const LegacyPreCall& message) {
    return WriteOne(message);
}
std::vector<uint8_t> Write(const CallInformation& message) {
    return WriteOne(message);
}

void AppendString(std::vector<uint8_t>& out, const std::string& text) {
    // The length field has 16 bits, so longer text is cut to 65535 characters.
    const size_t length = text.size() > 0xFFFF ? 0xFFFF : text.size();
    const size_t at = out.size();
    // The resize supplies the terminator and padding as zeros. It may also move the buffer, which
    // is why the position is kept as an index and data() is taken afterwards.
    out.resize(at + StringSize(length), 0);
    platform::StoreU16(out.data() + at, static_cast<uint16_t>(length));
    std::memcpy(out.data() + at + 2, text.data(), length);
}

void AppendECC(std::vector<uint8_t>& out, const uint8_t* bytes, int32_t length) {
    // A null pointer or a length of zero or less becomes an empty block: four bytes holding the
    // length 0. Five bytes become 12: the length, the data and three zeros.
    const size_t count = length > 0 && bytes != nullptr ? static_cast<size_t>(length) : 0;
    const size_t at = out.size();
    out.resize(at + ECCSize(count), 0);
    platform::StoreU32(out.data() + at, static_cast<uint32_t>(count));
    // The test keeps a null `bytes` away from memcpy, which does not allow a null pointer even for
    // a count of 0.
    if (count != 0) std::memcpy(out.data() + at + 4, bytes, count);
}

void AppendI32(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 4, 0);
    platform::StoreU32(out.data() + at, static_cast<uint32_t>(value));
}

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
    const size_t at = out.size();
    out.resize(at + 2, 0);
    platform::StoreU16(out.data() + at, value);
}

}  // namespace pre_call_messages
