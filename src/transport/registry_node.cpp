/*
 * Mirrors a registry subtree in memory and keeps it in step with a peer in both directions.
 * Incoming records are queued by Post and applied to mirror and registry by ProcessQueue; local
 * changes are found by ScanAndSend, which compares the registry with the mirror and sends the
 * differences to an XRB destination or a pipe. RunLoop is the worker that waits for either event;
 * without it, Post does the work on the caller's thread. m_MirrorLock guards the keys and output
 * settings, m_QueueLock the queue and running flag, m_SignalLock the two pending flags. The mirror
 * lock is taken before the others, never while holding one of them.
 */
#include "transport/registry_node.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"
#include "transport/xrb/xrb_pipe.h"
#include "transport/xrb/xrb_send_sink.h"

namespace {

// Flush sends to this destination with SendInput, and to the other XRB destinations with
// SendOutput.
constexpr uint8_t kOwnInputDestination = 1;
constexpr size_t kMaxDataSize = 0xFFFF;  // the record's 16-bit size field

std::string Lower(const std::string& text) {
    std::string lower = text;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 0x7F can have.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

// Writes a 16-bit length, the text, and zeroes up to FloatingStringSize, then returns the position
// behind them. The length counts the text only, and the text must not exceed 0xFFFF bytes or the
// field would be cut.
uint8_t* WriteFloatingString(uint8_t* out, const std::string& text) {
    const size_t total = registry_record::FloatingStringSize(text.size());
    platform::StoreU16(out, static_cast<uint16_t>(text.size()));
    std::memcpy(out + 2, text.data(), text.size());
    std::memset(out + 2 + text.size(), 0, total - 2 - text.size());
    return out + total;
}

// Writes one record at out (room checked by the caller) → its length.
size_t WriteRecord(uint8_t* out, const std::string& subkey, const std::string& name, uint32_t type,
                   uint32_t size, const uint8_t* data) {
    // The order is subkey, name, 32-bit type, 16-bit size, data. NextRecord reads the same layout,
    // so the two must change together.
    uint8_t* p = WriteFloatingString(out, subkey);
    p = WriteFloatingString(p, name);
    platform::StoreU32(p, type);
    platform::StoreU16(p + 4, static_cast<uint16_t>(size));
    p += 6;
    if (size > 0) std::memcpy(p, data, size);
    p += size;
    // The zero after REG_SZ data is not part of the size field: "abc" is sent with size 3 and
    // takes 4 bytes.
    if (type == REG_SZ) *p++ = 0;
    return static_cast<size_t>(p - out);
}

// A REG_SZ read from the registry holds its terminator; the mirror keeps the text without it.
void DropTerminator(uint32_t type, std::vector<uint8_t>* data) {
    // Just one zero goes, and WriteValue puts one back, so 'a' 'b' 0 is mirrored as 'a' 'b' and
    // compares equal with a received text.
    if (type == REG_SZ && !data->empty() && data->back() == 0) data->pop_back();
}

}  // namespace

bool IsProtectedRegistryValue(const char* name) {
    return name != nullptr && std::strcmp(name, RegistryKey::kProtectedValueName) == 0;
}

// ---- RegInputMsg ----

RegInputMsg::RegInputMsg(uint32_t command) : m_Command(command) {}

// The body is copied, so the caller's buffer is not needed afterwards. A null or empty body gives
// a message without records.
RegInputMsg::RegInputMsg(const uint8_t* body, size_t length) : m_Command(kValues) {
    if (body != nullptr && length > 0) m_Data.assign(body, body + length);
}

// Puts a single value into the same format as a received message, so that it is applied along the
// same path. For REG_SZ the size leaves out the terminator.
RegInputMsg::RegInputMsg(const char* subkey, const char* name, uint32_t type, uint32_t size, const void* data)
    : m_Command(kValues) {
    const std::string s = subkey != nullptr ? subkey : "";
    const std::string n = name != nullptr ? name : "";
    // Longer inputs would not fit their 16-bit fields. The message then stays empty, and applying
    // it changes nothing.
    if (size > kMaxDataSize || s.size() > kMaxDataSize || n.size() > kMaxDataSize) return;
    m_Data.resize(registry_record::RecordSize(s.size(), n.size(), type, size));
    WriteRecord(m_Data.data(), s, n, type, size, static_cast<const uint8_t*>(data));
}

// Moving the position to the end makes further NextRecord calls return 0, while records already
// returned stay valid. The trace comes first so that it shows where the bad record starts.
int RegInputMsg::Refuse(const char* reason) {
    m_Refusal = reason;
    LNQTraceMessage("RegInputMsg::NextRecord - %s at offset %zu of %zu; the rest of the message is dropped.",
                    reason, m_Position, m_Data.size());
    m_Position = m_Data.size();
    return 0;
}

// Returns 1 with the next record, or 0 at the end or after a refusal, when the record may be
// partly filled. The position only moves on once a whole record has passed its checks.
int RegInputMsg::NextRecord(RegistryRecord* record) {
    const uint8_t* const begin = m_Data.data();
    const size_t end = m_Data.size();
    if (m_Position >= end) return 0;
    size_t cursor = m_Position;
    auto readString = [&](std::string* out) {
        // Since cursor never passes end, subtracting cannot wrap around, whereas adding an
        // untested length to the cursor might run past the end.
        if (end - cursor < 2) return false;
        const size_t length = platform::LoadU16(begin + cursor);
        const size_t total = registry_record::FloatingStringSize(length);
        if (end - cursor < total) return false;
        // Up to the first zero byte, as the text is read as a C string.
        const char* text = reinterpret_cast<const char*>(begin + cursor + 2);
        out->assign(text, ::strnlen(text, length));
        cursor += total;
        return true;
    };
    if (!readString(&record->subkey)) return Refuse("subkey runs past the message");
    if (!readString(&record->name)) return Refuse("name runs past the message");
    if (end - cursor < 6) return Refuse("type and size run past the message");
    record->type = platform::LoadU32(begin + cursor);
    const size_t size = platform::LoadU16(begin + cursor + 4);
    cursor += 6;
    // A REG_SZ record has to hold one byte more than its size says: size 3 needs 4 bytes.
    const size_t terminator = record->type == REG_SZ ? 1 : 0;
    if (end - cursor < size + terminator) return Refuse("data runs past the message");
    if (record->type == REG_DWORD && size != 4) return Refuse("REG_DWORD record whose size is not 4");
    record->data.assign(begin + cursor, begin + cursor + size);
    m_Position = cursor + size + terminator;
    return 1;
}

// ---- RegOutputMsg ----

RegOutputMsg::RegOutputMsg(uint8_t messageClass, uint8_t messageType, uint8_t destination)
    : m_MessageClass(messageClass), m_MessageType(messageType), m_Destination(destination) {}

RegOutputMsg::RegOutputMsg(uint8_t messageClass, uint8_t messageType, const std::string& pipeName)
    : m_MessageClass(messageClass),
      m_MessageType(messageType),
      m_Destination(RegistryNode::kPipeDestination),
      m_PipeName(pipeName) {}

// Records that were not flushed are dropped here, so the user of this class must call Flush at the
// end.
RegOutputMsg::~RegOutputMsg() {
    DropBody();
    if (m_Pipe) m_Pipe->Close();
}

bool RegOutputMsg::TakeBody() {
    if (m_Body != nullptr) return true;
    if (m_Destination == RegistryNode::kPipeDestination) {
        // The block has room for the frame header in front of the body, so that Flush can send
        // both with one write. The trailing parentheses zero the block.
        auto* block = new uint8_t[registry_record::kPipeHeaderSize + registry_record::kMaxBody]();
        m_Body = block + registry_record::kPipeHeaderSize;
    } else {
        m_Body = GetXRBSendSink().AllocBuffer(registry_record::kMaxBody);
        if (m_Body == nullptr) {
            LNQTraceMessageApiError(
                "RegOutputMsg: unable to allocate an XRB buffer; registry changes are lost.");
            return false;
        }
        // The sink's buffer may hold old content, so it is cleared before records go in.
        std::memset(m_Body, 0, registry_record::kMaxBody);
    }
    m_Used = 0;
    return true;
}

void RegOutputMsg::DropBody() {
    if (m_Body == nullptr) return;
    if (m_Destination == RegistryNode::kPipeDestination) {
        // m_Body points behind the header room, so the start of the block must be restored before
        // deleting it. The branches have to match those of TakeBody.
        delete[](m_Body - registry_record::kPipeHeaderSize);
    } else {
        GetXRBSendSink().FreeBuffer(m_Body);
    }
    m_Body = nullptr;
    m_Used = 0;
}

void RegOutputMsg::AddRecord(const char* subkey, const char* name, uint32_t type, uint32_t size,
                             const uint8_t* data) {
    const std::string s = subkey != nullptr ? subkey : "";
    const std::string n = name != nullptr ? name : "";
    const size_t length = registry_record::RecordSize(s.size(), n.size(), type, size);
    // A record that is too big for an empty message is dropped before any buffer is taken, and the
    // records collected so far stay.
    if (length > registry_record::kMaxBody) {
        LNQTraceMessage("RegOutputMsg: the record of %s:%s (%zu bytes) does not fit in a message; dropped.",
                        s.c_str(), n.c_str(), length);
        return;
    }
    if (!TakeBody()) return;
    // The length fits an empty body, so getting here means that m_Used is above 0 and Flush really
    // runs. Flush leaves no body behind, sent or not, hence the second TakeBody.
    if (m_Used + length > registry_record::kMaxBody) {
        Flush();
        if (!TakeBody()) return;
    }
    m_Used += WriteRecord(m_Body + m_Used, s, n, type, size, data);
}

void RegOutputMsg::Flush() {
    if (m_Body == nullptr || m_Used == 0) return;
    const uint16_t used = static_cast<uint16_t>(m_Used);
    if (m_Destination == RegistryNode::kPipeDestination) {
        uint8_t* frame = m_Body - registry_record::kPipeHeaderSize;
        WriteFrameHeader(frame, used, 0, 0, m_MessageClass, m_MessageType);
        // The pipe is opened at the first flush and kept for later ones, until the destructor
        // closes it.
        if (!m_Pipe) {
            m_Pipe = std::make_unique<XRBPipe>(m_PipeName, ".");
            m_Pipe->Connect();
        }
        m_Pipe->WriteClient(frame, registry_record::kPipeHeaderSize + used);
        DropBody();
        return;
    }
    XRBSendSink& sink = GetXRBSendSink();
    const int sent = m_Destination == kOwnInputDestination
                         ? sink.SendInput(m_MessageClass, m_MessageType, 0, m_Body, used)
                         : sink.SendOutput(m_Destination, m_MessageClass, m_MessageType, m_Body, used);
    if (sent != 0) {
        m_Body = nullptr;  // the send took the buffer over
        m_Used = 0;
        return;
    }
    LNQTraceMessageApiError("RegOutputMsg: unable to send registry changes to XRB destination %d.",
                            m_Destination);
    // After a failed send the buffer still belongs to this object and must be freed; its records
    // are not sent again.
    DropBody();
}

// ---- RegistryNode ----

RegistryNode::~RegistryNode() {
    // The watch callback uses this object's members, so it is disarmed before they go. Nothing
    // here waits for RunLoop, which must have returned already.
    m_Watch.Disarm();
    std::lock_guard<std::mutex> lock(m_MirrorLock);
    ClearAll();
}

int RegistryNode::OpenRoot(const char* path, uint32_t access, RegHandle root) {
    std::lock_guard<std::mutex> lock(m_MirrorLock);
    ClearAll();
    // Clearing the flag lets a node that was stopped be opened and run again.
    m_Stopped.store(false);
    m_Access = access;
    if (m_Root.Create(path, access, root) == 0) {
        m_LastResult = m_Root.GetLastResult();
        return 0;
    }
    // The entry for the root has an empty path and no key of its own, since m_Root is already
    // open.
    LoadKey("", nullptr);
    return 1;
}

// Adds an entry for this path and then, by recursion, for each subkey that opens. The map index is
// in lower case for lookups, while entry.path keeps the given spelling for outgoing records.
void RegistryNode::LoadKey(const std::string& path, std::unique_ptr<RegistryKey> key) {
    KeyEntry& entry = m_Keys[Lower(path)];
    entry.key = std::move(key);
    entry.path = path;
    entry.values.clear();
    RegistryKey& parent = KeyOf(entry);
    std::vector<std::string> children;
    int first = 1;
    std::string name;
    while (parent.EnumKey(&first, &name) != 0) children.push_back(name);
    for (const std::string& child : children) {
        // Below the root the child name stands alone, without a leading backslash: "A", then
        // "A\B".
        const std::string childPath = path.empty() ? child : path + "\\" + child;
        auto childKey = std::make_unique<RegistryKey>();
        // A subkey that cannot be opened is left out together with everything below it.
        if (childKey->Open(childPath.c_str(), m_Access, m_Root) == 0) continue;  // skipped
        LoadKey(childPath, std::move(childKey));
    }
}

// Names are collected before the values are queried, so the enumeration is finished by then.
// Protected values stay out of the mirror and therefore out of the scans.
void RegistryNode::LoadValues(KeyEntry& entry) {
    RegistryKey& key = KeyOf(entry);
    std::vector<std::pair<std::string, uint32_t>> names;
    int first = 1;
    std::string name;
    uint32_t type = 0;
    while (key.EnumValue(&first, &name, &type) != 0) names.emplace_back(name, type);
    for (const auto& [valueName, valueType] : names) {
        if (IsProtectedRegistryValue(valueName.c_str())) continue;
        ValueEntry value;
        value.name = valueName;
        if (key.QueryValue(valueName.c_str(), &value.type, &value.data) == 0) continue;
        DropTerminator(value.type, &value.data);
        entry.values.push_back(std::move(value));
    }
}

// Finds the entry regardless of case, or creates the key in the registry and loads it. Returns
// null when the root is closed or the creation fails. The pointer leads into m_Keys, so callers
// hold m_MirrorLock while they use it.
RegistryNode::KeyEntry* RegistryNode::FindOrCreateKey(const std::string& subkey) {
    auto found = m_Keys.find(Lower(subkey));
    if (found != m_Keys.end()) return &found->second;
    if (m_Root.IsOpen() == 0) return nullptr;
    auto key = std::make_unique<RegistryKey>();
    if (key->Create(subkey.c_str(), m_Access, m_Root) == 0) {
        m_LastResult = key->GetLastResult();
        return nullptr;
    }
    LoadKey(subkey, std::move(key));
    return &m_Keys[Lower(subkey)];
}

RegistryNode::ValueEntry* RegistryNode::FindValue(KeyEntry& entry, const std::string& name) {
    for (ValueEntry& value : entry.values) {
        if (EqualNoCase(value.name, name)) return &value;
    }
    return nullptr;
}

// Writes a mirrored value to the registry, with the terminator added again for REG_SZ. On failure
// the error goes to m_LastResult and the mirror keeps the new value.
int RegistryNode::WriteValue(KeyEntry& entry, const ValueEntry& value) {
    std::vector<uint8_t> bytes = value.data;
    if (value.type == REG_SZ) bytes.push_back(0);
    RegistryKey& key = KeyOf(entry);
    if (key.SetValue(value.name.c_str(), value.type, static_cast<uint32_t>(bytes.size()), bytes.data()) ==
        0) {
        m_LastResult = key.GetLastResult();
        return 0;
    }
    return 1;
}

int RegistryNode::GetValue(const char* subkey, const char* name, uint32_t type, uint32_t* size,
                           std::vector<uint8_t>* data) {
    if (name == nullptr || IsProtectedRegistryValue(name)) return 0;
    std::lock_guard<std::mutex> lock(m_MirrorLock);
    KeyEntry* entry = FindOrCreateKey(subkey != nullptr ? subkey : "");
    if (entry == nullptr) return 0;
    ValueEntry* value = FindValue(*entry, name);
    if (value == nullptr) {
        ValueEntry added;
        added.name = name;
        added.type = type;
        // The default is four zero bytes for REG_DWORD, an empty text for REG_SZ and a single zero
        // byte for other types.
        added.data.assign(type == REG_DWORD ? 4 : type == REG_SZ ? 0 : 1, 0);
        entry->values.push_back(std::move(added));
        value = &entry->values.back();
        WriteValue(*entry, *value);
    }
    // An entry of another type is neither converted nor replaced; the call returns 0 and leaves
    // the outputs alone.
    if (value->type != type) return 0;
    *size = static_cast<uint32_t>(value->data.size());
    *data = value->data;
    // The returned text gets its terminator, but the size set above does not count it: "abc" gives
    // size 3 and 4 bytes of data.
    if (type == REG_SZ) data->push_back(0);
    return 1;
}

void RegistryNode::ApplyValue(const RegistryRecord& record) {
    if (IsProtectedRegistryValue(record.name.c_str())) return;
    KeyEntry* entry = FindOrCreateKey(record.subkey);
    if (entry == nullptr) return;
    ValueEntry* value = FindValue(*entry, record.name);
    // An unchanged value is not written again, so it causes no new change notification. This stops
    // two nodes from sending the same value back and forth.
    if (value != nullptr && value->type == record.type && value->data == record.data) return;
    if (value == nullptr) {
        entry->values.push_back(ValueEntry{record.name, record.type, record.data});
        value = &entry->values.back();
    } else {
        value->type = record.type;
        value->data = record.data;
    }
    // Mirror and registry change under the same lock, so the scan that this write may trigger
    // finds both equal and does not send the value back.
    WriteValue(*entry, *value);
}

// Reads the values of the keys already in the mirror and does not look for new subkeys. Changes
// picked up here are not sent, because the next scan finds no difference.
void RegistryNode::ReloadAll() {
    for (auto& [path, entry] : m_Keys) {
        entry.values.clear();
        LoadValues(entry);
    }
}

// The caller holds m_MirrorLock. The watch was armed on the root's handle, so it ends before the
// root closes.
void RegistryNode::ClearAll() {
    m_Watch.Disarm();
    m_Keys.clear();  // each entry's own key closes with it
    m_Root.Close();
}

// Queues a command and either wakes the worker or, when none runs, applies it before returning. In
// that case ProcessQueue takes m_MirrorLock, so the caller must not hold it.
int RegistryNode::Post(std::unique_ptr<RegInputMsg> command) {
    bool running;
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_Queue.push_back(std::move(command));
        running = m_WorkerRunning;
    }
    if (running) {
        {
            // The flag is set under the lock that WaitForChange waits with, so a wake-up between
            // its test and its sleep is not lost.
            std::lock_guard<std::mutex> lock(m_SignalLock);
            m_WakePending = true;
        }
        m_Signal.notify_all();
    } else {
        ProcessQueue();
    }
    return 1;
}

void RegistryNode::RequestReload() {
    Post(std::make_unique<RegInputMsg>(RegInputMsg::kReload));
}

// With a worker running this returns before the keys are closed; commands queued earlier are still
// applied first.
void RegistryNode::Stop() {
    Post(std::make_unique<RegInputMsg>(RegInputMsg::kStop));
}

int RegistryNode::IsWorkerRunning() {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    return m_WorkerRunning ? 1 : 0;
}

// Empties the queue and returns false if a stop was among the commands. Commands behind a stop are
// still taken out, but with the root closed, values find no key and have no effect.
bool RegistryNode::ProcessQueue() {
    // The mirror lock is held across the whole queue, so commands apply in the order they were posted.
    std::lock_guard<std::mutex> mirror(m_MirrorLock);
    bool proceed = true;
    for (;;) {
        std::unique_ptr<RegInputMsg> command;
        {
            // The queue lock is only held to take one command out, so Post can add more while this
            // one is applied; the loop picks those up too.
            std::lock_guard<std::mutex> lock(m_QueueLock);
            if (m_Queue.empty()) return proceed;
            command = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        switch (command->GetCommand()) {
            case RegInputMsg::kValues: {
                RegistryRecord record;
                while (command->NextRecord(&record) != 0) ApplyValue(record);
                break;
            }
            case RegInputMsg::kReload:
                ReloadAll();
                break;
            case RegInputMsg::kStop:
                ClearAll();
                m_Stopped.store(true);
                proceed = false;
                break;
            default:
                break;
        }
    }
}

// Returns 2 for posted commands and 1 for a registry change. If both are pending, commands go
// first and the change flag stays set for the next call. Several changes before a wake-up lead to
// one scan.
int RegistryNode::WaitForChange() {
    std::unique_lock<std::mutex> lock(m_SignalLock);
    m_Signal.wait(lock, [this] { return m_WakePending || m_ChangePending; });
    if (m_WakePending) {
        m_WakePending = false;
        return 2;
    }
    m_ChangePending = false;
    return 1;
}

void RegistryNode::CompareValue(KeyEntry& entry, ValueEntry& value, RegOutputMsg& out) {
    RegistryKey& key = KeyOf(entry);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // When the value cannot be read, for example because it was deleted, the mirror keeps its last
    // content and nothing is sent.
    if (key.QueryValue(value.name.c_str(), &type, &data) == 0) {
        m_LastResult = key.GetLastResult();
        return;
    }
    DropTerminator(type, &data);
    if (type == value.type && data == value.data) return;
    // The mirror takes the new content before anything is sent, so a change is reported once, even
    // if it is too long or the send fails.
    value.type = type;
    value.data = std::move(data);
    if (value.data.size() > kMaxDataSize) {
        LNQTraceMessage("RegistryNode: value %s:%s of %zu bytes is too long to send.", entry.path.c_str(),
                        value.name.c_str(), value.data.size());
        return;
    }
    out.AddRecord(entry.path.c_str(), value.name.c_str(), value.type,
                  static_cast<uint32_t>(value.data.size()), value.data.data());
}

// Compares the values held in the mirror only; one that another process adds is not noticed here.
// The changes of one scan share messages as far as they fit.
void RegistryNode::ScanAndSend() {
    std::lock_guard<std::mutex> mirror(m_MirrorLock);
    std::unique_ptr<RegOutputMsg> out =
        m_Destination == kPipeDestination
            ? std::make_unique<RegOutputMsg>(m_MessageClass, m_MessageType, m_PipeName)
            : std::make_unique<RegOutputMsg>(m_MessageClass, m_MessageType, m_Destination);
    for (auto& [path, entry] : m_Keys) {
        for (ValueEntry& value : entry.values) CompareValue(entry, value, *out);
    }
    // Without this the records still collected would be dropped by the destructor.
    out->Flush();
    ++m_ScanCount;
}

void RegistryNode::SetOutput(uint8_t messageClass, uint8_t messageType, uint8_t destination,
                             const std::string& pipeName) {
    // ScanAndSend reads these settings under the same lock, so a scan never sees half of a change.
    std::lock_guard<std::mutex> mirror(m_MirrorLock);
    m_MessageClass = messageClass;
    m_MessageType = messageType;
    m_Destination = destination;
    m_PipeName = destination == kPipeDestination ? pipeName : std::string();
}

void RegistryNode::RunXRB(uint8_t messageClass, uint8_t messageType, uint8_t destination) {
    SetOutput(messageClass, messageType, destination, "");
    RunLoop();
}

void RegistryNode::RunPipe(uint8_t messageClass, uint8_t messageType, const std::string& pipeName) {
    SetOutput(messageClass, messageType, kPipeDestination, pipeName);
    RunLoop();
}

// Runs on the calling thread until a stop command is processed. The order matters: callback,
// watch, first comparison, running flag, then the commands that are already queued.
void RegistryNode::RunLoop() {
    {
        std::lock_guard<std::mutex> mirror(m_MirrorLock);
        // The callback sets a flag and signals, and takes only m_SignalLock, so it can run while
        // the mirror lock is held. The scan itself is left to the loop.
        m_Watch.SetCallback([this] {
            {
                std::lock_guard<std::mutex> lock(m_SignalLock);
                m_ChangePending = true;
            }
            m_Signal.notify_all();
        });
        if (m_Root.IsOpen() != 0) {
            const uint32_t result = m_Watch.Arm(m_Root.GetHandle(), true, kNotifyFilter);
            // A watch that could not be armed does not end the loop: the first comparison and
            // posted commands still work.
            if (result != platform::kRegOk) m_LastResult = result;
        }
    }
    {
        // The watch starts here, on this thread, while the owner may already have subscribed and another
        // process changed a value: a first comparison sends what changed before the watch was armed.
        std::lock_guard<std::mutex> lock(m_SignalLock);
        m_ChangePending = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        // Set before the queue is processed, so a command posted from now on is either found by
        // that call or wakes the wait.
        m_WorkerRunning = true;
    }
    // A stop processed before this thread got here (posted while no worker ran) ends the loop at once.
    if (ProcessQueue() && !m_Stopped.load()) {
        for (;;) {
            if (WaitForChange() == 2) {
                // Only a stop makes this false, and that is the one way out of the loop.
                if (!ProcessQueue()) break;
            } else {
                ScanAndSend();
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        // From here on Post applies commands on the caller's thread again.
        m_WorkerRunning = false;
    }
    // The callback captures this object, so the watch is disarmed first and the callback is then
    // removed.
    m_Watch.Disarm();
    m_Watch.SetCallback(nullptr);
}
