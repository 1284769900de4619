/*
 * Keeps a peripheral's table of terminals, filed by name, in step with the lifetimes of the
 * terminals themselves. A filing is recorded on both sides, in the map entry and in the terminal's
 * m_filedIn, and the two must change together: the destructor goes by m_filedIn to take a dying
 * terminal out of its table. Terminals enter through AddTerminalAddress, which TransferComplete
 * also calls, and leave by being unfiled, forgotten or destroyed.
 */
#include "model/peripheral/terminal_address.h"

#include <utility>

#include "model/peripheral/peripheral.h"

IMPLEMENT_STD_CLASS(TerminalAddress, StdObject)

TerminalAddress::TerminalAddress(Peripheral* peripheral, std::string terminalName,
                                 std::string terminalTypeName, int32_t terminalType)
    : m_terminalName(std::move(terminalName)),
      m_peripheral(peripheral),
      m_terminalTypeName(std::move(terminalTypeName)),
      m_terminalType(terminalType) {}

TerminalAddress::~TerminalAddress() {
    // The lookup makes sure that the entry is this very object, so that another terminal filed
    // under the same name keeps its place.
    if (m_filedIn != nullptr && m_filedIn->FindTerminalAddress(m_terminalName) == this)
        m_filedIn->UnfileTerminalAddress(m_terminalName);
}

void TerminalAddress::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_terminalName, FT_STD_STRING);
    STD_FIELD(m_addresses, FT_STRING_ARRAY);
    STD_FIELD(m_peripheral, FT_OBJECT_REF);
    STD_FIELD(m_terminalTypeName, FT_STD_STRING);
    STD_FIELD(m_terminalType, FT_LONG);
    (void)withStatics;
}

void TerminalAddress::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    if (m_peripheral != nullptr) m_peripheral->AddTerminalAddress(this);
}

void TerminalAddress::Dump(std::string& text) const {
    text += "TermName: " + m_terminalName + "\n";
    text += "TermTypeName: " + m_terminalTypeName + ",TermType: " + std::to_string(m_terminalType) + "\n";
    text += "Addresses :";
    for (const std::string& address : m_addresses) text += address + "\n";
}

// ---- the peripheral's table of terminal addresses ----

void Peripheral::AddTerminalAddress(TerminalAddress* address) {
    if (address == nullptr) return;
    const std::string& name = address->GetTerminalName();
    // A terminal is filed in one peripheral at a time, so it leaves the other table before it
    // enters this one.
    if (Peripheral* other = address->GetFiledIn(); other != nullptr && other != this) {
        if (other->FindTerminalAddress(name) == address) other->UnfileTerminalAddress(name);
    }
    // A new name gets a null entry here, filled below. A different terminal already under the name
    // is displaced, not destroyed; clearing its m_filedIn keeps its destructor away from the
    // newcomer's entry.
    TerminalAddress*& filed = m_TerminalAddresses[name];
    if (filed != nullptr && filed != address) filed->SetFiledIn(nullptr);
    filed = address;
    address->SetFiledIn(this);
}

TerminalAddress* Peripheral::FindTerminalAddress(const std::string& name) const {
    auto found = m_TerminalAddresses.find(name);
    return found != m_TerminalAddresses.end() ? found->second : nullptr;
}

std::vector<TerminalAddress*> Peripheral::ListTerminalAddresses() const {
    std::vector<TerminalAddress*> list;
    for (const auto& [name, address] : m_TerminalAddresses)
        if (address != nullptr) list.push_back(address);
    return list;
}

void Peripheral::RemoveTerminalAddress(const std::string& name) {
    auto found = m_TerminalAddresses.find(name);
    if (found == m_TerminalAddresses.end()) return;
    TerminalAddress* address = found->second;
    m_TerminalAddresses.erase(found);
    // With the entry erased and m_filedIn cleared, the destructor does not come back into the
    // table.
    address->SetFiledIn(nullptr);
    DestroyObject(address);
}

void Peripheral::UnfileTerminalAddress(const std::string& name) {
    auto found = m_TerminalAddresses.find(name);
    if (found == m_TerminalAddresses.end()) return;
    found->second->SetFiledIn(nullptr);
    m_TerminalAddresses.erase(found);
}

void Peripheral::ForgetTerminalAddresses() {
    for (auto& [name, address] : m_TerminalAddresses) address->ForgetPeripheral();
    m_TerminalAddresses.clear();
}

void Peripheral::DeleteAllTerminalAddresses() {
    std::map<std::string, TerminalAddress*> addresses;
    // The loop runs over a local map, so nothing that happens during the destruction can disturb
    // the iteration.
    addresses.swap(m_TerminalAddresses);
    for (auto& [name, address] : addresses) {
        address->SetFiledIn(nullptr);
        DestroyObject(address);
    }
}

void Peripheral::DumpTerminalAddresses(std::string& text) const {
    for (const auto& [name, address] : m_TerminalAddresses) address->Dump(text);
}
