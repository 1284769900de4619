// TerminalAddress: a terminal of a peripheral (qvo-tvl) with its type and the addresses it answers to. The
// agent model creates and fills it; the peripheral files it by terminal name, dumps it on request and
// deletes it with its other objects. It is carried to the standby side by state transfer and files itself
// with its peripheral again there. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object/std_object.h"

class Peripheral;

class TerminalAddress : public StdObject {
    DECLARE_STD_CLASS(TerminalAddress)
  public:
    TerminalAddress() = default;  // the factory
    TerminalAddress(Peripheral* peripheral, std::string terminalName, std::string terminalTypeName,
                    int32_t terminalType);
    // Unfiles itself from the peripheral that filed it when it is still filed there.
    ~TerminalAddress() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    const std::string& GetTerminalName() const { return m_terminalName; }
    const std::vector<std::string>& GetAddresses() const { return m_addresses; }
    void AddAddress(const std::string& address) { m_addresses.push_back(address); }
    void ClearAddresses() { m_addresses.clear(); }
    Peripheral* GetPeripheral() const { return m_peripheral; }
    // The peripheral goes before the address (a model being replaced): the address no longer refers to it.
    void ForgetPeripheral() {
        m_peripheral = nullptr;
        m_filedIn = nullptr;
    }
    // The peripheral whose table holds the address (kept by the peripheral as it files and unfiles it). Not
    // part of the state: a received state that is refused clears the received references before any
    // destructor runs, and the address still unfiles itself from the peripheral whose table holds it.
    Peripheral* GetFiledIn() const { return m_filedIn; }
    void SetFiledIn(Peripheral* peripheral) { m_filedIn = peripheral; }
    const std::string& GetTerminalTypeName() const { return m_terminalTypeName; }
    int32_t GetTerminalType() const { return m_terminalType; }
    void SetTerminalType(const std::string& typeName, int32_t type) {
        m_terminalTypeName = typeName;
        m_terminalType = type;
    }
    // Appends "TermName: <name>\nTermTypeName: <type name>,TermType: <type>\nAddresses :" and every address
    // followed by a new line.
    void Dump(std::string& text) const;

  private:
    std::string m_terminalName;
    std::vector<std::string> m_addresses;
    Peripheral* m_peripheral = nullptr;
    Peripheral* m_filedIn = nullptr;
    std::string m_terminalTypeName;
    int32_t m_terminalType = 0;
};
