/*
 * Holds the subscribed values and carries each change to the mirror, the stored copy and the
 * callback. The value list owns the subscriptions and travels with the state; the map only points
 * into it, keyed by lower-case tag. Received messages and local sets both end in ApplyRecord,
 * which posts to the mirror before it updates the subscription. Both connect calls and
 * TransferComplete go through Start, which must stop the old worker, fill the mirror and add the
 * subclass's values before it launches the new worker.
 */
#include "transport/registry_sync.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "platform/thread.h"
#include "transport/registry_node.h"

IMPLEMENT_STD_CLASS(RegistryValue, StdObject)
IMPLEMENT_STD_CLASS(RegistrySync, StdObject)

std::string RegistryTag(const char* subkey, const char* name) {
    // A null part counts as empty, so a null subkey and "Top" give ":top", the same tag as an
    // empty subkey.
    std::string tag = std::string(subkey != nullptr ? subkey : "") + ":" + (name != nullptr ? name : "");
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(tag.begin(), tag.end(), tag.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tag;
}

// ---- RegistryValue ----

RegistryValue::~RegistryValue() {
    // The value owns these three blocks, so pointers handed to callbacks or returned by GetText
    // die with it.
    FreeFieldBlock(m_data);
    FreeFieldBlock(m_name);
    FreeFieldBlock(m_subkey);
}

// The callback pointers and the context are left out because they mean nothing in another process.
// A value that arrives with the state therefore calls nobody until it is subscribed again. Version
// 0 or below adds no fields of this class.
void RegistryValue::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_thread, FT_OBJECT_LINK);
    STD_FIELD(m_size, FT_LONG);
    STD_FIELD(m_callbackType, FT_LONG);
    STD_FIELD(m_dataSize, FT_COUNT);
    STD_FIELD(m_dataMaxSize, FT_CAPACITY);
    STD_FIELD(m_dataElementSize, FT_ELEMENT_SIZE);
    STD_FIELD(m_data, FT_TYPED_BLOCK);
    STD_FIELD(m_subkey, FT_C_STRING);
    STD_FIELD(m_name, FT_C_STRING);
    STD_FIELD(m_tag, FT_COUNTED_STRING);
    STD_FIELD(m_type, FT_LONG);
}

// m_type must be set before the call, since it picks the layout. The data must not point into
// m_data, because the old block may be freed before the copy.
void RegistryValue::SetData(const uint8_t* data, uint32_t size) {
    if (m_type == static_cast<int32_t>(REG_DWORD)) {
        if (m_data == nullptr) m_data = AllocateFieldBlock(4);
        // Clearing first makes short input well defined: the two bytes 1, 2 give 0x0201.
        std::memset(m_data, 0, 4);
        std::memcpy(m_data, data, std::min<uint32_t>(size, 4));
        m_size = m_dataSize = m_dataMaxSize = 4;
        return;
    }
    // The block is replaced only when the length changes; a text of equal length is overwritten in
    // place. For "abc", m_size becomes 3 and the block sizes 4.
    if (m_data == nullptr || static_cast<int32_t>(size) != m_size) {
        FreeFieldBlock(m_data);
        m_data = AllocateFieldBlock(size + 1);  // zero-filled: the terminator is in place
        m_size = static_cast<int32_t>(size);
        m_dataSize = m_dataMaxSize = static_cast<int32_t>(size) + 1;
    }
    if (size > 0) std::memcpy(m_data, data, size);
    static_cast<uint8_t*>(m_data)[size] = 0;
}

void RegistryValue::SettleReceived() {
    // The bytes really held are count times element size, such as 3 * 2 = 6; a negative number
    // counts as 0.
    const size_t held = m_data != nullptr ? static_cast<size_t>(std::max(0, m_dataSize)) *
                                                static_cast<size_t>(std::max(0, m_dataElementSize))
                                          : 0;
    std::vector<uint8_t> bytes(held, 0);
    if (held > 0) std::memcpy(bytes.data(), m_data, held);
    // The bytes are already copied out. Setting m_data to null forces SetData to allocate a new
    // block instead of relying on the m_size that came with the state.
    FreeFieldBlock(m_data);
    m_data = nullptr;
    m_dataElementSize = 1;
    if (m_type == static_cast<int32_t>(REG_DWORD)) {
        // Cuts or zero-pads to exactly 4 bytes, so even an empty block becomes a valid zero.
        bytes.resize(4, 0);
        SetData(bytes.data(), 4);
        return;
    }
    // The text ends at the first zero: 'a', 'b', 0, 'c' gives length 2 and a block of 3. Without a
    // zero all bytes count, and no bytes give an empty text.
    const size_t length = std::find(bytes.begin(), bytes.end(), uint8_t{0}) - bytes.begin();
    SetData(bytes.data(), static_cast<uint32_t>(length));
}

uint32_t RegistryValue::GetDWORD() const {
    return m_data != nullptr && m_dataSize >= 4 ? platform::LoadU32(static_cast<const uint8_t*>(m_data)) : 0;
}

// Only the callback of the kind in m_callbackType can run, and a null one is skipped, as after
// state transfer. A string callback receives "" rather than null.
void RegistryValue::Call() {
    if (m_callbackType == kCallbackDWORD && m_dwordCallback != nullptr) {
        m_dwordCallback(m_subkey, m_name, GetDWORD(), m_callbackContext);
    } else if (m_callbackType == kCallbackString && m_stringCallback != nullptr) {
        m_stringCallback(m_subkey, m_name, GetText() != nullptr ? GetText() : "", m_callbackContext);
    }
}

// ---- RegistrySync ----

RegistrySync::RegistrySync() : m_mirror(std::make_unique<RegistryNode>()) {
    // Tells the list where the link sits inside a RegistryValue; it has to be set before the first
    // AddTail or Next.
    m_valueQueue.linkOffset = MemberOffsetOf(&RegistryValue::m_thread);
}

RegistrySync::~RegistrySync() {
    // The worker runs on the raw mirror pointer, so it must have ended before the mirror is
    // destroyed. The list then deletes the values, and the map only drops its pointers to them.
    StopWorker();
    m_mirror.reset();
    FreeFieldBlock(m_pipe);
    while (StdObjectBase* element = m_valueQueue.RemoveHead()) delete static_cast<RegistryValue*>(element);
    m_map.clear();
}

// The map, the mirror and the worker are not transferred; TransferComplete rebuilds or restarts
// them from these fields.
void RegistrySync::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_msgclass, FT_BYTE);
    STD_FIELD(m_msgtype, FT_BYTE);
    STD_FIELD(m_pipe, FT_C_STRING);
    STD_FIELD(m_mdsh, FT_BYTE);
    STD_FIELD(m_valueQueue, FT_OBJECT_LIST);
}

std::string RegistrySync::GetSubKeyName() {
    LNQFailMessage("RegistrySync::GetSubKeyName, subclass must override.");
    return std::string();
}

std::string RegistrySync::GetPipePrefixName() {
    LNQFailMessage("RegistrySync::GetPipePrefixName, subclass must override.");
    return std::string();
}

void RegistrySync::StopWorker() {
    // Nothing to do before the first start or after an earlier stop, since join leaves the thread
    // not joinable. The worker itself must not call this, as it would wait for its own end.
    if (!m_worker.joinable()) return;
    m_mirror->Stop();
    m_worker.join();
}

// Destination 255 yields 0 here: it means pipe mode, and the pipe name has just been cleared.
int RegistrySync::ConnectXRB(uint8_t msgclass, uint8_t msgtype, uint8_t destination, int loadFromRegistry) {
    m_msgclass = msgclass;
    m_msgtype = msgtype;
    m_mdsh = destination;
    FreeFieldBlock(m_pipe);
    m_pipe = nullptr;
    return Start(loadFromRegistry);
}

int RegistrySync::ConnectPipe(uint8_t msgclass, uint8_t msgtype, const char* pipeName, int loadFromRegistry) {
    // Returns before anything is touched, so an existing connection keeps running.
    if (pipeName == nullptr) return 0;
    m_msgclass = msgclass;
    m_msgtype = msgtype;
    // TransferComplete passes m_pipe itself; the pointer test keeps it from being freed and then
    // copied from. An equal name in another buffer keeps the old block too.
    if (m_pipe != pipeName && (m_pipe == nullptr || std::strcmp(m_pipe, pipeName) != 0)) {
        FreeFieldBlock(m_pipe);
        m_pipe = CopyFieldText(pipeName);
    }
    m_mdsh = kPipeMode;
    return Start(loadFromRegistry);
}

void RegistrySync::PostValue(const RegistryValue* value) {
    // Uses m_size, not m_dataSize, because a record does not count the terminator: "abc" is posted
    // with size 3.
    const uint32_t size = static_cast<uint32_t>(value->m_size);
    m_mirror->Post(std::make_unique<RegInputMsg>(value->m_subkey, value->m_name,
                                                 static_cast<uint32_t>(value->m_type), size, value->m_data));
}

int RegistrySync::Start(int loadFromRegistry) {
    // Comes first because OpenRoot clears the mirror the old worker is using. With no worker
    // running, the posts below are also processed at once on this thread, so AddValues already
    // sees their effect.
    StopWorker();
    const std::string path = GetSubKeyName();
    // A failed open is reported as an event and does not end the start; the return value speaks
    // only of the thread.
    if (m_mirror->OpenRoot(path.c_str(), kMirrorAccess, GetRootKey()) == 0) {
        LNQEvent(kMirrorOpenFailedEvent, 2, m_mirror->GetLastResult());
    }
    if (loadFromRegistry) {
        m_mirror->RequestReload();
    } else {
        // The subscriptions are the source here: each one is posted to the mirror and so overrides
        // what the local registry holds. The map is rebuilt from the list on the way.
        m_map.clear();
        for (StdObjectBase* element = m_valueQueue.first; element != nullptr;
             element = m_valueQueue.Next(element)) {
            auto* value = static_cast<RegistryValue*>(element);
            m_map[value->m_tag] = value;
            PostValue(value);
        }
    }
    // Runs after the mirror is filled, so new subscriptions read the right values, and before the
    // thread starts. For values already in the map it only renews the callbacks.
    AddValues();
    // The lambdas capture copies, so the worker never reads members that the main thread may
    // change or free, such as m_pipe. The mirror pointer stays valid because StopWorker joins
    // before the mirror is destroyed.
    RegistryNode* mirror = m_mirror.get();
    const uint8_t msgclass = m_msgclass;
    const uint8_t msgtype = m_msgtype;
    bool started;
    if (m_mdsh != kPipeMode) {
        const uint8_t destination = m_mdsh;
        started = platform::LaunchThread(&m_worker, [=] { mirror->RunXRB(msgclass, msgtype, destination); });
    } else if (m_pipe != nullptr) {
        m_fullPipeName = GetPipePrefixName() + "\\" + m_pipe;
        const std::string pipeName = m_fullPipeName;
        started = platform::LaunchThread(&m_worker, [=] { mirror->RunPipe(msgclass, msgtype, pipeName); });
    } else {
        // Pipe mode without a name has nowhere to send, so no thread is launched.
        started = false;
    }
    return started ? 1 : 0;
}

RegistryValue* RegistrySync::FindValue(const char* subkey, const char* name) {
    auto found = m_map.find(RegistryTag(subkey, name));
    return found != m_map.end() ? found->second : nullptr;
}

RegistryValue* RegistrySync::Subscribe(const char* subkey, const char* name, uint32_t type,
                                       int32_t callbackType, uintptr_t context, uint32_t* size,
                                       std::vector<uint8_t>* data) {
    // Asked first: it creates a missing value and refuses a wrong type before anything is
    // allocated or listed.
    if (m_mirror->GetValue(subkey, name, type, size, data) == 0) return nullptr;
    const std::string tag = RegistryTag(subkey, name);
    RegistryValue* value = FindValue(subkey, name);
    if (value == nullptr) {
        value = new RegistryValue();
        // Has to precede SetData, which chooses between the DWORD and text layout by m_type.
        value->m_type = static_cast<int32_t>(type);
        value->m_subkey = CopyFieldText(subkey);
        value->m_name = CopyFieldText(name);
        value->m_tag = tag;
        value->SetData(data->data(), *size);
        value->Register();
        m_valueQueue.AddTail(value);
        m_map[tag] = value;
        value->m_callbackType = callbackType;
        value->m_callbackContext = context;
        return value;
    }
    // An existing subscription keeps its own data; size and data carry the mirror's value back to
    // the caller.
    value->m_callbackType = callbackType;
    value->m_callbackContext = context;
    return value;
}

uint32_t RegistrySync::GetDWORD(const char* subkey, const char* name, RegistryDWORDCallback callback,
                                uintptr_t context) {
    uint32_t size = 0;
    std::vector<uint8_t> data;
    // Must be read before Subscribe, which adds the value and would make every subscription look
    // known.
    const bool known = FindValue(subkey, name) != nullptr;
    RegistryValue* value =
        Subscribe(subkey, name, REG_DWORD, RegistryValue::kCallbackDWORD, context, &size, &data);
    if (value == nullptr) return 0;
    value->m_dwordCallback = callback;
    value->m_stringCallback = nullptr;
    if (!known && callback != nullptr) value->Call();
    // Guarantees four bytes for the load. The number returned is the mirror's, not the
    // subscription's copy.
    data.resize(4, 0);
    return platform::LoadU32(data.data());
}

const char* RegistrySync::GetString(const char* subkey, const char* name, RegistryStringCallback callback,
                                    uintptr_t context) {
    uint32_t size = 0;
    std::vector<uint8_t> data;
    const bool known = FindValue(subkey, name) != nullptr;
    RegistryValue* value =
        Subscribe(subkey, name, REG_SZ, RegistryValue::kCallbackString, context, &size, &data);
    if (value == nullptr) return nullptr;
    value->m_stringCallback = callback;
    value->m_dwordCallback = nullptr;
    if (!known && callback != nullptr) value->Call();
    // Points into the subscription's own block: a later text of another length frees it, and one
    // of equal length changes it in place.
    return value->GetText();
}

void RegistrySync::ApplyRecord(const RegistryRecord& record) {
    RegistryValue* value = FindValue(record.subkey.c_str(), record.name.c_str());
    // Without a subscription the record does not reach the mirror either.
    if (value == nullptr) return;
    const uint32_t size = static_cast<uint32_t>(record.data.size());
    // Posted ahead of the type test, so the mirror gets the record even if the subscription then
    // ignores it.
    m_mirror->Post(std::make_unique<RegInputMsg>(record.subkey.c_str(), record.name.c_str(), record.type,
                                                 size, record.data.data()));
    if (record.type != static_cast<uint32_t>(value->m_type)) return;
    value->SetData(record.data.data(), size);
    // Comes after SetData so that the callback sees the new value. Old and new are not compared,
    // so setting the same value again calls it again.
    value->Call();
}

// Records are applied as they are read, so those ahead of a malformed one stay applied.
void RegistrySync::ProcessMessage(const uint8_t* body, size_t length) {
    RegInputMsg message(body, length);
    RegistryRecord record;
    while (message.NextRecord(&record) != 0) ApplyRecord(record);
}

int RegistrySync::SetDWORD(const char* subkey, const char* name, uint32_t value) {
    if (FindValue(subkey, name) == nullptr) return 0;
    // Null becomes empty because std::string cannot be built from null; RegistryTag does the same,
    // so the record finds the same subscription.
    RegistryRecord record{subkey != nullptr ? subkey : "", name != nullptr ? name : "", REG_DWORD,
                          std::vector<uint8_t>(4)};
    platform::StoreU32(record.data.data(), value);
    ApplyRecord(record);
    return 1;
}

int RegistrySync::SetString(const char* subkey, const char* name, const char* text) {
    if (text == nullptr || FindValue(subkey, name) == nullptr) return 0;
    // The record holds the text without its terminator, 3 bytes for "abc"; SetData adds the zero
    // to the stored copy.
    RegistryRecord record{subkey != nullptr ? subkey : "", name != nullptr ? name : "", REG_SZ,
                          std::vector<uint8_t>(text, text + std::strlen(text))};
    ApplyRecord(record);
    return 1;
}

void RegistrySync::TransferComplete(int16_t /*version*/) {
    m_map.clear();
    for (StdObjectBase* element = m_valueQueue.first; element != nullptr;
         element = m_valueQueue.Next(element)) {
        auto* value = static_cast<RegistryValue*>(element);
        // Must happen before connecting, because Start posts m_size bytes out of each block.
        value->SettleReceived();
        m_map[value->m_tag] = value;
    }
    if (m_mdsh == kPipeMode) {
        // The final 0 makes the transferred values win over the local registry. Without a pipe
        // name nothing is connected, but the map filled above still serves lookups.
        if (m_pipe != nullptr) ConnectPipe(m_msgclass, m_msgtype, m_pipe, 0);
    } else {
        ConnectXRB(m_msgclass, m_msgtype, m_mdsh, 0);
    }
}
