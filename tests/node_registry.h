// The registry a node test's controller machine has beside the XRB keys that xrbsim::WriteXrbNodeRegistry
// writes: the QTF link's time-outs, the generic data of the QTF "qtf1" of peripheral 5000, the get-in-sync id
// of a duplex pair and the trace mask of the process "qvo".
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace node_registry {

// What the controller machine's registry holds (the defaults: a simplex QTF-link node).
struct ControllerRegistry {
    // Both sides of a duplex pair use one get-in-sync id: side A's handle (20).
    bool pairClientHandle = false;
    // The QTF link's configured and active time-outs in seconds; the null and idle time-outs and the idle
    // retries are those of an installed node (a value missing from the registry is created with 0).
    int configuredTimeout = 30;
    int activeTimeout = 20;
    // The generic data of "qtf1": peripheral 5000, enabled, of this client type; 0 writes no such key.
    int qtfClientType = 13;
    // false: that generic data has no "PeripheralID".
    bool qtfPeripheralID = true;
    // The trace mask of the process "qvo" (0x80: the QTF link's state changes); 0 writes no LNQ key.
    uint32_t traceMask = 0x80;
    // The delay of a peripheral's voice PD activation in seconds ("ActivationPDDelayTime"; the installed
    // default is 10): the nodes of the tests activate at once unless a test asks for the delay.
    int activationPDDelay = 0;
    // Further DWORD values of the controller's settings key (name, value).
    std::vector<std::pair<std::string, uint32_t>> settings;
    // DWORD values of its reporting key "QVO\WZUData" (name, value).
    std::vector<std::pair<std::string, uint32_t>> wzuData;
};

// Appends `r` to the registry of the machine directory `machine` under the registry base `base` → false
// when the file could not be written.
inline bool AppendControllerRegistry(const std::string& machine, const char* base,
                                     const ControllerRegistry& r) {
    std::ofstream out(machine + "/registry.reg", std::ios::app);
    const std::string root = std::string("[SOFTWARE\\Velmora Systems, Inc.\\") + base;
    auto value = [&out](const char* name, uint32_t v) {
        char dword[9];
        std::snprintf(dword, sizeof dword, "%08X", v);
        out << '"' << name << "\"=dword:" << dword << '\n';
    };
    if (r.pairClientHandle) {
        out << root << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n";
        value("PairClientHandle", 20);
    }
    out << root << "\\KQ\\CurrentVersion\\QVO]\n";
    value("QTFNullTimeout", 10);
    value("QTFIdleTimeout", 20);
    value("QTFConfiguredTimeout", static_cast<uint32_t>(r.configuredTimeout));
    value("QTFActiveTimeout", static_cast<uint32_t>(r.activeTimeout));
    value("QTFIdleRetryDelayTime", 10);
    value("QTFIdleRetryCount", 2);
    value("ActivationPDDelayTime", static_cast<uint32_t>(r.activationPDDelay));
    for (const auto& [name, v] : r.settings) value(name.c_str(), v);
    if (!r.wzuData.empty()) {
        out << root << "\\KQ\\CurrentVersion\\QVO\\WZUData]\n";
        for (const auto& [name, v] : r.wzuData) value(name.c_str(), v);
    }
    if (r.qtfClientType != 0) {
        out << root << "\\KQ\\CurrentVersion\\QTFS\\qtf1\\GenericData]\n";
        if (r.qtfPeripheralID) value("PeripheralID", 5000);
        value("PeripheralEnabled", 1);
        value("ClientType", static_cast<uint32_t>(r.qtfClientType));
    }
    if (r.traceMask != 0) {
        out << root << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n";
        value("LNQTraceMask", r.traceMask);
    }
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace node_registry
