// The configuration entries of a peripheral's own tables as they go to its QTF (in the full download and
// as single changes): kinds 4 (trunk), 9 (trunk group), 10 (dialed number), 11 (peripheral monitor) and 12
// (dialed number plan item). Integers are 32-bit little-endian at their offsets; VStrings follow the fixed
// part in the order given (qtf_config_message.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/peripheral/qtf_config_message.h"

// Kind 4, trunk: 12 bytes: @0 TrunkID, @4 PeripheralNumber, @8 TrunkGroupPeripheralNumber (-1: no group).
struct TrunkEntry {
    static constexpr int32_t kKind = qtf_config::kEntryTrunk;
    static constexpr size_t kFixedSize = 12;
    size_t Size() const { return kFixedSize; }
    void Write(qtf_config::EntryWriter& writer) const;

    int32_t m_TrunkID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_TrunkGroupPeripheralNumber = -1;
};

// Kind 9, TrunkGroupConfigEntry: 16 bytes: @0 TrunkGroupID, @4 PeripheralNumber, @8 NumTrunksConfigured,
// @12 NetworkTrunkGroupID; then VStrings Extension, ConfigParam.
struct TrunkGroupConfigEntry {
    static constexpr int32_t kKind = qtf_config::kEntryTrunkGroup;
    static constexpr size_t kFixedSize = 16;
    size_t Size() const;
    void Write(qtf_config::EntryWriter& writer) const;

    int32_t m_TrunkGroupID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_NumTrunksConfigured = 0;
    int32_t m_NetworkTrunkGroupID = -1;
    std::string m_Extension;
    std::string m_ConfigParam;
};

// Kind 10, DialedNumberConfigEntry: 16 bytes: @0 DialedNumberID, @4 MRDomainID, @8 ReservedByIVR,
// @12 PermitApplicationRouting (BOOL 0 or 1); then VString DialedNumberString.
struct DialedNumberConfigEntry {
    static constexpr int32_t kKind = qtf_config::kEntryDialedNumber;
    static constexpr size_t kFixedSize = 16;
    size_t Size() const;
    void Write(qtf_config::EntryWriter& writer) const;

    int32_t m_DialedNumberID = -1;
    int32_t m_MRDomainID = -1;
    int32_t m_ReservedByIVR = 0;
    int32_t m_PermitApplicationRouting = 0;
    std::string m_DialedNumberString;
};

// Kind 11, PeripheralMonitorConfigEntry: 8 bytes: @0 PeripheralMonitorID, @4 PeripheralMonitorType; then
// VStrings Extension, ParamString.
struct PeripheralMonitorConfigEntry {
    static constexpr int32_t kKind = qtf_config::kEntryPeripheralMonitor;
    static constexpr size_t kFixedSize = 8;
    size_t Size() const;
    void Write(qtf_config::EntryWriter& writer) const;

    int32_t m_PeripheralMonitorID = -1;
    int32_t m_PeripheralMonitorType = -1;
    std::string m_Extension;
    std::string m_ParamString;
};

// Kind 12, DialedNumberPlanConfigEntry: 12 bytes: @0 DialedNumberPlanID, @4 DialedNumberPlanType,
// @8 DialedNumberID; then VStrings WildcardPattern, DialString.
struct DialedNumberPlanConfigEntry {
    static constexpr int32_t kKind = qtf_config::kEntryDialedNumberPlan;
    static constexpr size_t kFixedSize = 12;
    size_t Size() const;
    void Write(qtf_config::EntryWriter& writer) const;

    int32_t m_DialedNumberPlanID = -1;
    int32_t m_DialedNumberPlanType = -1;
    int32_t m_DialedNumberID = -1;
    std::string m_WildcardPattern;
    std::string m_DialString;
};
