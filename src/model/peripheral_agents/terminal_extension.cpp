// The QTF's terminal records (message type 32): a terminal address added, changed or removed.
#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/terminal_address.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace {

// Reads the floating strings of a terminal record: a 16-bit length, the characters and zero padding, the
// whole (length + 6) rounded down to a multiple of 4 bytes. Never reads past the end.
class FloatingStrings {
  public:
    FloatingStrings(const uint8_t* data, size_t length) : m_Data(data), m_Length(length) {}
    void Seek(size_t offset) { m_Offset = offset; }
    bool Next(std::string* text) {
        if (m_Offset > m_Length || m_Length - m_Offset < 2) return false;
        const size_t characters = platform::LoadU16(m_Data + m_Offset);
        const size_t size = (characters + 6) & ~size_t{3};
        if (m_Length - m_Offset < size) return false;
        const auto* start = reinterpret_cast<const char*>(m_Data + m_Offset + 2);
        // A text ends at its first NUL, if any, inside its length.
        const void* nul = std::memchr(start, 0, characters);
        text->assign(
            start, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : characters);
        m_Offset += size;
        return true;
    }

  private:
    const uint8_t* m_Data;
    size_t m_Length;
    size_t m_Offset = 0;
};

}  // namespace

bool PeripheralAgents::UpdateTerminalExtension(const uint8_t* record, size_t length) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    if (m_Peripheral == nullptr) return false;
    if (record == nullptr || length < 12) {
        LNQTraceMessage("UpdateTerminalExtension: record of %zu bytes on Peripheral %d is too short: dropped",
                        record != nullptr ? length : size_t{0}, peripheralID);
        return false;
    }
    const int32_t operation = static_cast<int32_t>(platform::LoadU32(record));
    const uint32_t count = platform::LoadU32(record + 4);
    const int32_t type = static_cast<int32_t>(platform::LoadU32(record + 8));
    FloatingStrings strings(record, length);
    strings.Seek(12);
    std::string name;
    std::string typeName;
    if (!strings.Next(&name) || !strings.Next(&typeName)) {
        LNQTraceMessage("UpdateTerminalExtension: terminal name of Peripheral %d cannot be read: dropped",
                        peripheralID);
        return false;
    }
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global != nullptr && global->GetDisplayAgentChanges() != 0)
        LNQTraceMessage("UpdateTerminalExtension: op type: %d on terminal name %s", operation, name.c_str());
    if (operation == 0) {
        TerminalAddress* stored = m_Peripheral->FindTerminalAddress(name);
        if (stored == nullptr) return true;
        SendTerminalConfigurationToCTIClients(*stored, kTerminalDelete);
        m_Peripheral->RemoveTerminalAddress(name);
        return true;
    }
    // Every address must be there: a count beyond the record is refused as a whole.
    std::vector<std::string> addresses;
    for (uint32_t i = 0; i < count; ++i) {
        std::string address;
        if (!strings.Next(&address)) {
            LNQTraceMessage(
                "UpdateTerminalExtension: %u addresses of terminal %s on Peripheral %d do not fit the "
                "record: "
                "dropped",
                count, name.c_str(), peripheralID);
            return false;
        }
        addresses.push_back(std::move(address));
    }
    auto* address = new TerminalAddress(m_Peripheral, name, typeName, type);
    address->Register();
    for (const std::string& text : addresses) address->AddAddress(text);
    // A terminal sent again replaces the stored one, which is freed; the clients hear an add or change.
    const bool known = m_Peripheral->FindTerminalAddress(name) != nullptr;
    if (known) m_Peripheral->RemoveTerminalAddress(name);
    m_Peripheral->AddTerminalAddress(address);
    SendTerminalConfigurationToCTIClients(*address, kTerminalAddOrChange);
    return true;
}
