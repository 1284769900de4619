// TransferBuilder: configuration, building a state into records, handing records out, and the
// checksum verification of a finished receive. Receiving is in transfer_builder_receive.cpp, the
// state files and pipes in state_file.cpp.
#include "foundation/transfer/transfer_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "foundation/object/hash_table.h"
#include "foundation/lnq/lnq.h"

using platform::LoadU32;
using platform::StoreU32;
using transfer::ByteWriter;
using transfer::kRecordHeaderSize;
using transfer::RecordChecksum;

namespace {

const char* OutputText(bool output) {
    return output ? "written." : "";
}

uint32_t BuildStampNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint32_t ticks = static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    uint32_t stamp = ticks << 16;
    return stamp == 0 ? 0x10000u : stamp;
}

}  // namespace

TransferBuilder::TransferBuilder() = default;

TransferBuilder::~TransferBuilder() {
    // A receive abandoned before EndReceive leaves nothing of it behind.
    if (!m_Received.empty()) {
        LNQTraceMessage("TransferBuilder: unfinished receive discarded");
        DestroyReceived();
    }
    CloseFile();
    if (m_TemporaryFile && !m_PreserveStateFiles && !m_StateFile.empty()) {
        LNQTraceMessage("TransferBuilder: DeleteFile: %s", m_StateFile.c_str());
        if (::unlink(m_StateFile.c_str()) != 0) {
            LNQTraceMessageErrno("TransferBuilder: Unable to DeleteFile %s", m_StateFile.c_str());
        }
    }
}

// ---- configuration ----

int TransferBuilder::SetStateFile(const char* fileName) {
    CloseFile();
    m_FileMode = 1;
    if (fileName != nullptr && fileName[0] != '\0') {
        m_StateFile = fileName;
        m_TemporaryFile = 0;
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/trbXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return 0;
    ::close(fd);
    m_StateFile = name.data();
    m_TemporaryFile = 1;
    return 1;
}

void TransferBuilder::SetSourceFile(const char* fileName) {
    m_SourceFile = fileName != nullptr ? fileName : "";
    LNQTraceMessage("TransferBuilder: ATTENTION: source of state transfer is set to file [%s]",
                    m_SourceFile.c_str());
}

void TransferBuilder::SetVerifyChecksum(int on) {
    m_VerifyChecksum = on ? 1 : 0;
    if (!on) LNQTraceMessage("TransferBuilder: checksum verification is OFF");
}

void TransferBuilder::SetVerifyTransferComplete(int on) {
    m_VerifyTransferComplete = on ? 1 : 0;
    if (on) LNQTraceMessage("TransferBuilder: ATTENTION: TransferComplete semantics verification is ON!");
}

void TransferBuilder::SetExitOnChecksumFail(int on) {
    m_ExitOnChecksumFail = on ? 1 : 0;
    LNQTraceMessage("TransferBuilder: %s on transfer checksum failure", on ? "exit" : "continue");
}

void TransferBuilder::SetPreserveStateFiles(int on) {
    m_PreserveStateFiles = on ? 1 : 0;
    m_DumpOnChecksumFail = on ? 1 : 0;
    if (on) {
        LNQTraceMessage("TransferBuilder: set to preserve state transfer temp files");
        LNQTraceMessage("TransferBuilder: dump state on transfer checksum failure");
    }
}

void TransferBuilder::SetDumpFile(const char* fileName) {
    m_DumpFile = fileName != nullptr ? fileName : "";
}

void TransferBuilder::SetContinueOnChecksumFail(int on) {
    m_ContinueOnChecksumFail = on ? 1 : 0;
    if (on) LNQTraceMessage("TransferBuilder: ATTENTION: a state whose checksum does not match is accepted");
}

int TransferBuilder::EnableCompression() {
    m_CompressionEnabled = 0;
    LNQTraceMessage("TransferBuilder: Compression not enabled.");
    return 0;
}

// ---- building ----

int TransferBuilder::BuildState(uint16_t version) {
    return Build(version, true);
}

int TransferBuilder::BuildStateTagged(uint16_t version, int32_t tag) {
    m_TransferTag = tag;
    return BuildState(version);
}

uint32_t TransferBuilder::ComputeChecksum(uint16_t version) {
    Build(version, false);
    return m_TotalChecksum;
}

uint32_t TransferBuilder::GetChecksum() {
    if (m_FileMode && m_RecordCount != 0) return m_TotalChecksum;
    if (!m_Queue.Empty()) {
        uint32_t sum = 0;
        for (size_t i = 0; i < m_Queue.Count(); ++i) {
            const uint8_t* record = m_Queue.Record(i);
            if (platform::LoadU16(record + 4) == transfer::kChecksumRecord) continue;
            sum += RecordChecksum(record, m_Queue.RecordLength(i));
        }
        return sum;
    }
    uint16_t version = m_BuildVersion != 0 ? m_BuildVersion : m_ReceiveVersion;
    if (version == 0) return 0;
    TransferBuilder temp;
    return temp.ComputeChecksum(version);
}

void TransferBuilder::DiscardQueue() {
    if (!m_Queue.Empty()) LNQTraceMessage("TransferBuilder: discarding current recordQueue");
    m_Queue.Clear();
    m_NextRecord = 0;
    if (!m_StartRecord.empty()) {
        LNQTraceMessage("TransferBuilder: discaring m_StartRecord");
        m_StartRecord.clear();
    }
}

void TransferBuilder::PrepareFieldTables(uint16_t version) {
    const int16_t wanted = static_cast<int16_t>(version);
    for (ClassInfo* info : GetClassInfoList()) {
        if (info->version == wanted || info->createObject == nullptr) continue;
        StdObjectBase* temp = CreateObject(info);
        if (temp == nullptr) continue;
        temp->MakeFieldTable(wanted);
        DestroyObject(temp);
    }
}

void TransferBuilder::CheckObjects(uint16_t version, bool output) {
    m_BuildStamp = BuildStampNow();
    for (ClassInfo* info : GetClassInfoList()) info->instanceCounter = 0;
    std::vector<StdObjectBase*> objects;
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object))
        objects.push_back(object);
    if (output) {
        for (StdObjectBase* object : objects) object->TransferSetup(static_cast<int16_t>(version));
    }
    m_LiveObjects.clear();
    m_LiveObjects.reserve(list->count);
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        object->flags &= ~(kTransferFlagTransferred | kTransferFlagReferenced | kTransferFlagNumbered |
                           kTransferStampMask);
        object->flags |= m_BuildStamp;
        m_LiveObjects.push_back(object);
    }
    std::sort(m_LiveObjects.begin(), m_LiveObjects.end());
    if (m_FileMode)
        LNQTraceMessage("TransferBuilder: %d objects checked.", static_cast<int>(m_LiveObjects.size()));
}

bool TransferBuilder::IsLiveObject(const StdObjectBase* object) const {
    return std::binary_search(m_LiveObjects.begin(), m_LiveObjects.end(), object);
}

void TransferBuilder::AssignInstance(StdObjectBase* object) {
    if (object->flags & kTransferFlagNumbered) return;
    ClassInfo* info = object->GetClassInfo();
    object->objectID = ++info->instanceCounter;
    object->flags |= kTransferFlagNumbered;
}

void TransferBuilder::BeginRecord(uint16_t type, uint16_t typeWord) {
    m_Scratch.clear();
    m_Scratch.resize(kRecordHeaderSize);
    transfer::RecordHeader header;
    header.type = type;
    header.typeWord = typeWord;
    transfer::EncodeRecordHeader(m_Scratch.data(), header);
}

int TransferBuilder::EndRecord(bool output) {
    platform::StoreU32(m_Scratch.data(), static_cast<uint32_t>(m_Scratch.size() - kRecordHeaderSize));
    return EmitRecord(m_Scratch.data(), m_Scratch.size(), output, false);
}

int TransferBuilder::EmitRecord(const uint8_t* record, size_t length, bool output, bool isStart) {
    if (!isStart) m_TotalChecksum += RecordChecksum(record, length);
    m_ByteCount += static_cast<uint32_t>(length);
    ++m_RecordCount;
    if (!output) return 1;
    if (m_FileMode) return WriteToFile(record, length);
    m_Queue.Append(record, length);
    return 1;
}

void TransferBuilder::EncodeReference(const StdObjectBase* target, const char* memberName,
                                      const char* className) {
    ByteWriter out(&m_Scratch);
    if (target == nullptr) {
        out.PutReference(0, transfer::kNullInstance);
        return;
    }
    if (target == UnlinkedObject()) {
        out.PutReference(0, transfer::kUnlinkedInstance);
        return;
    }
    if (!IsLiveObject(target)) {
        LNQTraceMessage("Bad pointer in StdObject. %s in a %s points to invalid object.", memberName,
                        className);
        out.PutReference(0, transfer::kNullInstance);
        return;
    }
    auto* object = const_cast<StdObjectBase*>(target);
    AssignInstance(object);
    object->flags |= kTransferFlagReferenced;
    out.PutReference(static_cast<uint16_t>(object->GetClassInfo()->classNumber), object->objectID);
}

void TransferBuilder::EncodeMembers(const FieldTable& table, char* base, bool isStatic,
                                    const char* className) {
    ByteWriter out(&m_Scratch);
    int32_t count = 0;
    int32_t elementSize = 0;
    int32_t dataLength = 0;
    for (const MemberDescription& entry : table.entries) {
        char* addr = isStatic ? static_cast<char*>(entry.address) : base + entry.offset;
        const char* name = entry.name.c_str();
        switch (entry.typeCode) {
            case FT_OBJECT_REF:
                EncodeReference(*reinterpret_cast<StdObjectBase**>(addr), name, className);
                break;
            case FT_EMBEDDED: {
                auto* embedded = reinterpret_cast<StdObjectBase*>(addr);
                AssignInstance(embedded);
                embedded->flags |= kTransferFlagTransferred;
                out.PutU16(static_cast<uint16_t>(embedded->GetClassInfo()->classNumber));
                break;
            }
            case FT_BOOL:
                out.PutU8(static_cast<uint8_t>(*reinterpret_cast<int32_t*>(addr) & 0xFF));
                break;
            case FT_ONE_BYTE_BOOL:
                out.PutU8(*reinterpret_cast<bool*>(addr) ? 1 : 0);
                break;
            case FT_COUNT:
                count = std::max(0, *reinterpret_cast<int32_t*>(addr));
                out.PutBytes(addr, static_cast<size_t>(entry.byteCount));
                break;
            case FT_ELEMENT_SIZE:
                elementSize = std::max(0, *reinterpret_cast<int32_t*>(addr));
                out.PutBytes(addr, static_cast<size_t>(entry.byteCount));
                break;
            case FT_DATA_LENGTH:
                dataLength = std::max(0, *reinterpret_cast<int32_t*>(addr));
                out.PutBytes(addr, static_cast<size_t>(entry.byteCount));
                break;
            case FT_PTR_BLOCK: {
                StdObjectBase** block = *reinterpret_cast<StdObjectBase***>(addr);
                for (int32_t i = 0; i < count; ++i)
                    EncodeReference(block ? block[i] : nullptr, name, className);
                break;
            }
            case FT_OBJECT_LIST: {
                auto* list = reinterpret_cast<ObjectList*>(addr);
                EncodeReference(list->first, name, className);
                EncodeReference(list->last, name, className);
                out.PutU32(static_cast<uint32_t>(list->linkOffset));
                out.PutU32(static_cast<uint32_t>(list->count));
                break;
            }
            case FT_OBJECT_LINK: {
                auto* link = reinterpret_cast<ObjectLink*>(addr);
                EncodeReference(link->previous, name, className);
                EncodeReference(link->next, name, className);
                break;
            }
            case FT_HASH_LINK: {
                auto* entryLink = reinterpret_cast<HashEntry*>(addr);
                EncodeReference(entryLink->link.previous, name, className);
                EncodeReference(entryLink->link.next, name, className);
                out.PutU32(static_cast<uint32_t>(entryLink->hash));
                break;
            }
            case FT_C_STRING: {
                const char* text = *reinterpret_cast<char**>(addr);
                if (text == nullptr) {
                    out.PutU32(0xFFFFFFFFu);
                    break;
                }
                size_t length = std::strlen(text);
                out.PutU32(static_cast<uint32_t>(length));
                out.PutBytes(text, length);
                break;
            }
            case FT_TYPED_BLOCK: {
                const uint8_t* block = *reinterpret_cast<uint8_t**>(addr);
                size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(elementSize);
                if (block != nullptr) {
                    out.PutBytes(block, bytes);
                } else {
                    out.PutZeros(bytes);
                }
                break;
            }
            case FT_COUNTED_STRING:
            case FT_STD_STRING: {
                const std::string& text = *reinterpret_cast<std::string*>(addr);
                out.PutU32(static_cast<uint32_t>(text.size()));
                out.PutBytes(text.data(), text.size());
                break;
            }
            case FT_STRING_ARRAY: {
                const auto& strings = *reinterpret_cast<std::vector<std::string>*>(addr);
                out.PutU32(static_cast<uint32_t>(strings.size()));
                for (const std::string& text : strings) {
                    out.PutU32(static_cast<uint32_t>(text.size()));
                    out.PutBytes(text.data(), text.size());
                }
                break;
            }
            case FT_CHAR_BUFFER: {
                size_t length = strnlen(addr, static_cast<size_t>(std::max(0, entry.size)));
                out.PutU32(static_cast<uint32_t>(length));
                out.PutBytes(addr, length);
                break;
            }
            case FT_LIST_BLOCK: {
                auto* block = *reinterpret_cast<ObjectList**>(addr);
                for (int32_t i = 0; i < count; ++i) {
                    ObjectList empty;
                    const ObjectList& list = block ? block[i] : empty;
                    EncodeReference(list.first, name, className);
                    EncodeReference(list.last, name, className);
                    out.PutU32(static_cast<uint32_t>(list.linkOffset));
                    out.PutU32(static_cast<uint32_t>(list.count));
                }
                break;
            }
            case FT_DATA_BLOCK: {
                const uint8_t* block = *reinterpret_cast<uint8_t**>(addr);
                if (block != nullptr) {
                    out.PutBytes(block, static_cast<size_t>(dataLength));
                } else {
                    out.PutZeros(static_cast<size_t>(dataLength));
                }
                break;
            }
            default:  // codes 0, 1, 4, 5, 6, 8, 13, 17, 18, 22 and unknown codes: as in memory
                out.PutBytes(addr, static_cast<size_t>(std::max(0, entry.byteCount)));
                break;
        }
    }
}

int TransferBuilder::Build(uint16_t version, bool output) {
    DiscardQueue();
    CloseFile();
    m_TotalChecksum = 0;
    m_ByteCount = 0;
    m_ObjectCount = 0;
    m_RecordCount = 0;
    m_BuildVersion = version;
    if (m_FileMode && output && !OpenStateFileForWrite()) return 0;

    PrepareFieldTables(version);
    CheckObjects(version, output);
    const auto& classes = GetClassInfoList();
    const bool fileMode = m_FileMode != 0;

    transfer::StartRecordPayload start;
    start.buildVersion = version;
    m_StartRecord.assign(transfer::kStartRecordSize, 0);
    transfer::RecordHeader startHeader{transfer::kStartPayloadSize, transfer::kStartRecord,
                                       static_cast<uint16_t>(classes.size())};
    transfer::EncodeRecordHeader(m_StartRecord.data(), startHeader);
    transfer::EncodeStartPayload(m_StartRecord.data() + kRecordHeaderSize, start);
    if (!EmitRecord(m_StartRecord.data(), m_StartRecord.size(), output, true)) return 0;
    if (fileMode) LNQTraceMessage("TransferBuilder: start record written.");

    int written = 0;
    for (ClassInfo* info : classes) {
        BeginRecord(transfer::kClassRecord, static_cast<uint16_t>(info->classNumber));
        ByteWriter(&m_Scratch).PutBytes(info->className, std::strlen(info->className) + 1);
        if (!EndRecord(output)) return 0;
        ++written;
    }
    if (fileMode) LNQTraceMessage("TransferBuilder: %d class records %s", written, OutputText(output));

    written = 0;
    for (ClassInfo* info : classes) {
        if (info->statics.entries.empty()) continue;
        BeginRecord(transfer::kStaticRecord, static_cast<uint16_t>(info->classNumber));
        EncodeMembers(info->statics, nullptr, true, info->className);
        if (!EndRecord(output)) return 0;
        ++written;
    }
    if (fileMode) LNQTraceMessage("TransferBuilder: %d static records %s", written, OutputText(output));

    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        if (!object->IsRegistered()) continue;
        object->flags |= kTransferFlagTransferred;
        AssignInstance(object);
        object->MakeFieldTable(static_cast<int16_t>(version));
        ClassInfo* info = object->GetClassInfo();
        BeginRecord(transfer::kObjectRecord, static_cast<uint16_t>(info->classNumber));
        m_Scratch.reserve(kRecordHeaderSize + static_cast<size_t>(std::max(0, info->members.byteCount)));
        EncodeMembers(info->members, reinterpret_cast<char*>(object), false, info->className);
        if (!EndRecord(output)) return 0;
        ++m_ObjectCount;
    }
    if (fileMode) LNQTraceMessage("TransferBuilder: %d object records %s", m_ObjectCount, OutputText(output));

    written = 0;
    for (ClassInfo* info : classes) {
        BeginRecord(transfer::kClassFieldRecord, static_cast<uint16_t>(info->classNumber));
        ByteWriter out(&m_Scratch);
        out.PutU32(static_cast<uint32_t>(info->members.entries.size()));
        out.PutU32(static_cast<uint32_t>(info->statics.entries.size()));
        uint32_t nameOffset = 0;
        for (const FieldTable* table : {&info->members, &info->statics}) {
            for (const MemberDescription& entry : table->entries) {
                out.PutU32(entry.offset < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.offset));
                out.PutU32(static_cast<uint32_t>(entry.byteCount));
                out.PutU16(entry.typeCode);
                out.PutU16(static_cast<uint16_t>(nameOffset));
                nameOffset += static_cast<uint32_t>(entry.name.size() + 1);
            }
        }
        for (const FieldTable* table : {&info->members, &info->statics}) {
            for (const MemberDescription& entry : table->entries)
                out.PutBytes(entry.name.c_str(), entry.name.size() + 1);
        }
        if (!EndRecord(output)) return 0;
        ++written;
    }
    if (fileMode) LNQTraceMessage("TransferBuilder: %d class field records %s", written, OutputText(output));

    // The start record in its final form, then the checksum record.
    start.objectCount = m_ObjectCount;
    start.byteCount = m_ByteCount + transfer::kChecksumRecordSize;
    transfer::EncodeStartPayload(m_StartRecord.data() + kRecordHeaderSize, start);
    m_TotalChecksum += RecordChecksum(m_StartRecord.data(), m_StartRecord.size());
    LNQTraceMessage("TransferBuilder: byte count = %d", static_cast<int>(start.byteCount));
    LNQTraceMessage("TransferBuilder: calculated checksum = 0x%x", m_TotalChecksum);
    uint8_t checksumRecord[transfer::kChecksumRecordSize];
    transfer::EncodeRecordHeader(checksumRecord,
                                 {transfer::kChecksumPayloadSize, transfer::kChecksumRecord, 0});
    platform::StoreU32(checksumRecord + kRecordHeaderSize, m_TotalChecksum);
    m_ByteCount += transfer::kChecksumRecordSize;
    ++m_RecordCount;
    if (output) {
        int ok = m_FileMode ? WriteToFile(checksumRecord, sizeof(checksumRecord)) : 1;
        if (!m_FileMode) m_Queue.Append(checksumRecord, sizeof(checksumRecord));
        if (!ok || !RewriteStartRecord(m_StartRecord.data())) return 0;
        VerifyReferences(fileMode);
        if (fileMode && !m_TemporaryFile) {
            LNQTraceMessage("TransferBuilder: wrote %d records to %s, total length = %d bytes.",
                            static_cast<int>(m_RecordCount), m_StateFile.c_str(),
                            static_cast<int>(m_ByteCount));
        }
    }
    m_StartRecord.clear();
    return 1;
}

int TransferBuilder::RewriteStartRecord(const uint8_t* start) {
    if (!m_FileMode) {
        std::memcpy(m_Queue.MutableRecord(0), start, transfer::kStartRecordSize);
        return 1;
    }
    if (!FlushWriteBuffer()) return 0;
    if (std::fseek(m_File, 0, SEEK_SET) != 0) {
        LNQTraceMessageErrno("Unable to SetFilePointer to position 0 in %s", m_StateFile.c_str());
        return 0;
    }
    uint8_t header[kRecordHeaderSize];
    size_t got = std::fread(header, 1, sizeof(header), m_File);
    if (got != sizeof(header)) {
        if (std::ferror(m_File)) {
            LNQTraceMessageErrno("Unable to ReadFile to verify start header in %s", m_StateFile.c_str());
        } else {
            LNQTraceMessage("Wrong number of bytes read checking header of %s. Was %d, should be %d.",
                            m_StateFile.c_str(), static_cast<int>(got), static_cast<int>(sizeof(header)));
        }
        return 0;
    }
    if (std::fseek(m_File, 0, SEEK_SET) != 0 ||
        std::fwrite(start, 1, transfer::kStartRecordSize, m_File) != transfer::kStartRecordSize ||
        std::fflush(m_File) != 0) {
        LNQTraceMessageErrno("Unable to WriteFile %d bytes rewriting header to %s",
                             static_cast<int>(transfer::kStartRecordSize), m_StateFile.c_str());
        return 0;
    }
    std::fseek(m_File, 0, SEEK_END);
    LNQTraceMessage("TransferBuilder: start record re-written.");
    return 1;
}

void TransferBuilder::VerifyReferences(bool fileMode) {
    int verified = 0;
    ObjectList* list = GetObjectList();
    const uint32_t needed = kTransferFlagTransferred | kTransferFlagNumbered;
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        if (!(object->flags & kTransferFlagReferenced)) continue;
        ++verified;
        if ((object->flags & needed) != needed) {
            LNQTraceMessage("An unregistered %s was referenced building the state.", object->GetClassName());
        }
    }
    if (fileMode) LNQTraceMessage("TransferBuilder: %d objects verified.", verified);
}

// ---- records out ----

int TransferBuilder::GetFirstRecord(const uint8_t** record, uint32_t* length) {
    *record = nullptr;
    *length = 0;
    if (!m_FileMode) {
        m_NextRecord = 0;
        return GetNextRecord(record, length);
    }
    CloseFile();
    const std::string* name = &m_StateFile;
    if (!m_SourceFile.empty()) {
        std::FILE* source = std::fopen(m_SourceFile.c_str(), "rb");
        if (source != nullptr) {
            m_File = source;
            name = &m_SourceFile;
        }
    }
    if (m_File == nullptr) m_File = std::fopen(name->c_str(), "rb");
    if (m_File == nullptr) {
        LNQTraceMessageErrno("Unable to CreateFile to %s to reread.", name->c_str());
        return 0;
    }
    return ReadRecordFromFile(record, length);
}

int TransferBuilder::GetNextRecord(const uint8_t** record, uint32_t* length) {
    *record = nullptr;
    *length = 0;
    if (m_FileMode) return m_File != nullptr ? ReadRecordFromFile(record, length) : 0;
    if (m_NextRecord >= m_Queue.Count()) return 1;
    *record = m_Queue.Record(m_NextRecord);
    *length = static_cast<uint32_t>(m_Queue.RecordLength(m_NextRecord));
    ++m_NextRecord;
    return 1;
}

// ---- verification of a receive ----

uint32_t TransferBuilder::ChecksumOfModel() {
    TransferBuilder temp;
    return temp.ComputeChecksum(m_BuildVersion);
}

int TransferBuilder::VerifyChecksum(uint32_t expected, uint16_t buildVersion) {
    if (!m_VerifyChecksum) {
        LNQTraceMessage("TransferBuilder: verify transfer checksum is OFF");
        return 1;
    }
    LNQTraceMessage("TransferBuilder: calculating state transfer final checksum ...");
    TransferBuilder temp;
    uint32_t obtained = temp.ComputeChecksum(buildVersion);
    if (obtained == expected) {
        LNQTraceMessage("TransferBuilder: checksum match: 0x%x (transfer successful)", obtained);
        return 1;
    }
    ChecksumFailed(expected, obtained);
    return 0;
}

void TransferBuilder::ChecksumFailed(uint32_t expected, uint32_t obtained) {
    LNQTraceMessage("TransferBuilder: checksum : expected=0x%x obtained=0x%x (FAILED)", expected, obtained);
    if (m_DumpOnChecksumFail) {
        TransferBuilder dump;
        dump.SetPreserveStateFiles(1);
        if (dump.SetStateFile(m_DumpFile.empty() ? nullptr : m_DumpFile.c_str())) {
            LNQTraceMessage("TransferBuilder: (on checksum fail): state dump to file: %s",
                            dump.GetStateFileName().c_str());
            dump.BuildState(m_BuildVersion);
        }
    }
    if (m_ExitOnChecksumFail) {
        LNQFailMessage("TransferBuilder: checksum : expected=0x%x obtained=0x%x (FAILED)", expected,
                       obtained);
    }
}
