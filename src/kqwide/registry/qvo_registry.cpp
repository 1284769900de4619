/*
 * Builds the registry paths, subscribes the settings below them and gives the rest of the process
 * static access to the one current object. Setup publishes the object in g_instance, registers it
 * and then connects it by pipe or XRB; AddValues supplies the subscriptions. TransferComplete
 * makes a received object the current one and holds m_Renewing set meanwhile, which turns
 * AddValues from probing the local registry to following the values that came with the transfer.
 * ProcessRegistryMessage and the QVO value setters do nothing while g_instance is null.
 */
#include "kqwide/registry/qvo_registry.h"

#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/registry/registry_key.h"
#include "kqwide/registry/registry_values.h"

IMPLEMENT_STD_CLASS(QVORegistry, RegistrySync)

namespace {

constexpr const char* kRootPrefix = "SOFTWARE\\Velmora Systems, Inc.\\";
constexpr const char* kQVOKey = "QVO";
constexpr const char* kInputPipe = "QVOInput";
constexpr uint8_t kOwnInput = 1;
constexpr uint32_t kTraceMaskBit40 = 0x40;

QVORegistry* g_instance = nullptr;
// Kept outside the object, so the flavour can be set before Setup and survives Destroy.
bool g_tdm = false;

// The prefix ends in a backslash, so the registry base follows directly; callers add their own
// backslash before a subkey.
std::string BaseKey() {
    return std::string(kRootPrefix) + GetGlobalInformation()->GetRegBase();
}

}  // namespace

QVORegistry::~QVORegistry() {
    // After a transfer another object may be the current one; deleting the older one must not
    // clear its pointer.
    if (g_instance == this) g_instance = nullptr;
}

QVORegistry* QVORegistry::Instance() {
    return g_instance;
}

void QVORegistry::SetTDMFlavour(bool tdm) {
    g_tdm = tdm;
}

bool QVORegistry::IsTDMFlavour() {
    return g_tdm;
}

void QVORegistry::Setup(RegHandle root) {
    if (g_instance != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "QVORegistry::Setup - Registry already setup!");
        return;
    }
    auto* registry = new QVORegistry();
    // The root has to be in place before the connection, because GetRootKey hands it out.
    registry->m_Root = root;
    g_instance = registry;
    registry->Register();
    GlobalInformation* info = GetGlobalInformation();
    const int connected = info->IsPlaybackMode()
                              ? registry->ConnectPipe(kMessageClass, kMessageType, kInputPipe, 1)
                              : registry->ConnectXRB(kMessageClass, kMessageType, kOwnInput, 1);
    // A failed connection is traced but the instance stays, so a further Setup is refused until
    // Destroy.
    if (connected == 0) QVOTraceMessage(FAIL_CONTROLLER, "Couldn't setup QVORegistry!");
}

void QVORegistry::Destroy() {
    delete g_instance;
    g_instance = nullptr;
}

void QVORegistry::TransferComplete(int16_t version) {
    g_instance = this;
    // Set around the base call, so that an AddValues run within it takes the renewal branches.
    m_Renewing = true;
    RegistrySync::TransferComplete(version);
    m_Renewing = false;
}

std::string QVORegistry::GetSubKeyName() {
    return BaseKey() + "\\KQ\\CurrentVersion";
}

std::string QVORegistry::GetPipePrefixName() {
    return GetGlobalInformation()->GetRegBase();
}

void QVORegistry::AddValues() {
    registry_values::AddControllerValues(*this);
    AddQTFValues();
    // Last, so the read-once listeners are told after the subscriptions exist.
    if (!m_Renewing) ReadOnceValues();
}

void QVORegistry::AddQTFValues() {
    registry_values::PrepareQtfBlocks();
    const std::string root = GetSubKeyName();
    for (int32_t n = 1; n <= kMaxQtfNumber; ++n) {
        const std::string generic = root + "\\QTFS\\qtf" + std::to_string(n) + "\\GenericData";
        if (m_Renewing) {
            // The QTFs followed are those of the sending side.
            const std::string subkey = "QTFS\\qtf" + std::to_string(n) + "\\GenericData";
            if (FindValue(subkey.c_str(), "PeripheralID") != nullptr) registry_values::AddQtfValues(*this, n);
            continue;
        }
        {
            RegistryKey key;
            // A QTF number without a generic key is skipped, so gaps in the numbering are allowed.
            // A missing "PeripheralID" is traced, yet the QTF is still subscribed below.
            if (key.Open(generic.c_str(), platform::kKeyRead, m_Root) == 0) continue;
            // The value that ties the QTF to its peripheral: without it the value is created with 0 and the
            // QTF drives no configured peripheral. Said once, as the values are first read.
            uint32_t peripheralID = 0;
            if (!RegReadDWORD(key.GetHandle(), "PeripheralID", &peripheralID)) {
                LNQTraceMessage(
                    "QTF %d: the registry key %s has no \"PeripheralID\" value: the QTF drives no peripheral "
                    "until it names one.",
                    static_cast<int>(n), generic.c_str());
            }
        }
        registry_values::AddQtfValues(*this, n);
    }
}

void QVORegistry::WriteBack(const char* subkey, const char* name, uint32_t value) {
    SetDWORD(subkey, name, value);
}

// "DkmEnabled" and "VRUServiceControlQueueReporting" of the base key: read once, at start-up.
void QVORegistry::ReadOnceValues() {
    const std::string base = BaseKey();
    RegistryKey key;
    if (key.Open(base.c_str(), platform::kKeyRead, m_Root) == 0) return;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Without a control block the listeners are not told either.
    if (block == nullptr) return;
    uint32_t value = 0;
    if (RegReadDWORD(key.GetHandle(), "DkmEnabled", &value)) {
        // The member takes 0 or 1 while the event carries the raw value: 5 is applied as 1 and
        // reported as 5.
        block->SetDKMEnabled(value != 0 ? 1 : 0);
        registry_values::RaiseValueEvent(kEventValueApplied, static_cast<int32_t>(value),
                                         base + "\\DkmEnabled");
    }
    if (RegReadDWORD(key.GetHandle(), "VRUServiceControlQueueReporting", &value)) {
        block->SetQueueReporting(value != 0 ? 1 : 0);
        registry_values::RaiseValueEvent(kEventValueApplied, static_cast<int32_t>(value),
                                         base + "\\VRUServiceControlQueueReporting");
    }
    ReadOnceListeners().Notify(m_Root, base);
}

ListenerList<RegHandle, const std::string&>& QVORegistry::ReadOnceListeners() {
    // Built on first use, so a listener can be added before Setup.
    static ListenerList<RegHandle, const std::string&> listeners;
    return listeners;
}

void QVORegistry::ProcessRegistryMessage(const uint8_t* body, size_t length) {
    if (g_instance != nullptr) g_instance->ProcessMessage(body, length);
}

void QVORegistry::SetQVOValue(uint32_t value, const char* valueName) {
    if (g_instance != nullptr) g_instance->SetDWORD(kQVOKey, valueName, value);
}

void QVORegistry::SetGenerationCounter(uint32_t value) {
    SetQVOValue(value, "GenerationCounter");
}

void QVORegistry::SetLNQTraceMaskBits(uint32_t bits) {
    const std::string path = BaseKey() + "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo";
    RegistryKey key;
    const RegHandle root = g_instance != nullptr ? g_instance->m_Root : HKEY_LOCAL_MACHINE;
    if (key.Open(path.c_str(), platform::kKeyRead | platform::kKeyWrite, root) == 0) return;
    uint32_t mask = 0;
    if (!RegReadDWORD(key.GetHandle(), "LNQTraceMask", &mask)) return;
    // 0x50 with bits 0x3 gives 0x53; bits 0 then gives 0x13. A missing key or value ends the call
    // earlier and is not created.
    mask = bits != 0 ? (mask | bits) : (mask & ~kTraceMaskBit40);
    key.SetDWORD("LNQTraceMask", mask);
    registry_values::RaiseValueEvent(kEventValueApplied, static_cast<int32_t>(mask), "LNQTraceMask");
}
