// The test model of the state-transfer tests; compiled into the test program only.
#include <cinttypes>
#include <cstdio>

#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/transfer/transfer_builder_test_model.h"

// Builds, renders and destroys a small graph of registered objects, so that the state of a model
// can be compared as plain text. BuildTransferTestModel creates and links the nodes, the
// DefineFields methods describe the members a transfer covers, and RenderRegisteredModel walks the
// global object list to print what is there. All of them work on process-wide state: the object
// list, the class statics and the LNQ settings. DestroyRegisteredObjects has to run between two
// models, or the objects of the first still show up in the rendering of the second.
IMPLEMENT_STD_CLASS(TransferTestNode, StdObject)
IMPLEMENT_STD_SINGLETON_CLASS(TransferTestService, StdObject)

IMPLEMENT_STD_CLASS(TransferTestOwner, StdObject)

TransferTestService* TransferTestService::s_Installed = nullptr;

// The owned elements go first, while m_Owned still holds their pointers. SetSize(0) then drops
// those pointers, which dangle by that time, before the array member itself is destroyed.
TransferTestOwner::~TransferTestOwner() {
    for (int32_t i = 0; i < m_Owned.GetSize(); ++i) DestroyObject(m_Owned.GetAt(i));
    for (int32_t i = 0; i < m_Numbers.GetSize(); ++i) m_Value += m_Numbers.GetAt(i);  // reads every element
    m_Owned.SetSize(0);
}

// The two arrays are described as embedded objects by address and size, so they travel as part of
// the owner. A version of 0 or less describes the base class fields alone.
void TransferTestOwner::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Value, FT_LONG);
    AddField(&m_Owned, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_Owned)), "m_Owned");
    AddField(&m_Numbers, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_Numbers)), "m_Numbers");
}

TransferTestService::~TransferTestService() {
    // The test keeps a newer service installed when an older one is destroyed after losing the
    // role.
    if (s_Installed == this) s_Installed = nullptr;
}

void TransferTestService::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Value, FT_LONG);
}

void TransferTestService::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // Without this return an already installed service would retire itself.
    if (s_Installed == this) return;
    TransferTestService* older = s_Installed;
    // The role moves before the older service is retired, so its destructor no longer finds itself
    // in s_Installed and leaves the new pointer alone. The callback puts the object it is given
    // back into the role.
    s_Installed = this;
    RetireOnTransfer(older,
                     [](StdObjectBase* object) { s_Installed = static_cast<TransferTestService*>(object); });
}

TransferTestService* TransferTestService::Install(int32_t value) {
    auto* service = new TransferTestService();
    service->Register();
    service->m_Value = value;
    s_Installed = service;
    return service;
}

int32_t TransferTestNode::s_Counter = 0;
std::string TransferTestNode::s_Title;
TransferTestNode* TransferTestNode::s_Root = nullptr;
bool TransferTestNode::s_ChangeOnTransferComplete = false;

TransferTestNode::TransferTestNode() {
    // The list threads its elements through their m_Link member, so the offset must be set before
    // the first AddTail. With a single m_Link, a node can be in one such list at a time.
    m_Members.linkOffset = MemberOffsetOf(&TransferTestNode::m_Link);
}

// Both blocks belong to the node and come from AllocateFieldBlock, so they go back through
// FreeFieldBlock. Either pointer may still be null, as m_Name is on odd nodes of the built model.
TransferTestNode::~TransferTestNode() {
    FreeFieldBlock(m_Name);
    FreeFieldBlock(m_Data);
}

void TransferTestNode::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Value, FT_LONG);
    STD_FIELD(m_Next, FT_OBJECT_REF);
    STD_FIELD(m_Label, FT_STD_STRING);
    STD_FIELD(m_Counted, FT_COUNTED_STRING);
    STD_FIELD(m_Name, FT_C_STRING);
    STD_FIELD(m_Tags, FT_STRING_ARRAY);
    STD_FIELD(m_Buffer, FT_CHAR_BUFFER);
    STD_FIELD(m_Flag, FT_BOOL);
    STD_FIELD(m_Small, FT_ONE_BYTE_BOOL);
    STD_FIELD(m_Time, FT_TIME);
    STD_FIELD(m_Ratio, FT_EIGHT_BYTES);
    AddField(&m_Children, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_Children)), "m_Children");
    AddField(&m_Values, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_Values)), "m_Values");
    STD_FIELD(m_Members, FT_OBJECT_LIST);
    STD_FIELD(m_Link, FT_OBJECT_LINK);
    STD_FIELD(m_DataLength, FT_DATA_LENGTH);
    STD_FIELD(m_Data, FT_DATA_BLOCK);
    // The statics belong to the class and not to one node, so they are described on request; the
    // base class call above passes 0 and asks for none.
    if (!withStatics) return;
    STD_STATIC_FIELD(s_Counter, FT_LONG);
    STD_STATIC_FIELD(s_Title, FT_STD_STRING);
    STD_STATIC_FIELD(s_Root, FT_OBJECT_REF);
}

void TransferTestNode::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    ++m_TransferCompleteCalls;
    if (s_ChangeOnTransferComplete) ++m_Value;
}

// The old block is freed before the copy, so text must not point into the current m_Name. The
// extra byte holds the terminator: "name4" takes 6 bytes.
void TransferTestNode::SetName(const char* text) {
    FreeFieldBlock(m_Name);
    m_Name = static_cast<char*>(AllocateFieldBlock(std::strlen(text) + 1));
    std::memcpy(m_Name, text, std::strlen(text) + 1);
}

// m_DataLength must match the size of the block, because RenderNode reads that many bytes from
// m_Data. The length must not be negative, since the cast to size_t would turn it into a huge
// size.
void TransferTestNode::SetData(const void* data, int32_t length) {
    FreeFieldBlock(m_Data);
    m_Data = AllocateFieldBlock(static_cast<size_t>(length));
    std::memcpy(m_Data, data, static_cast<size_t>(length));
    m_DataLength = length;
}

std::vector<TransferTestNode*> BuildTransferTestModel(int nodes) {
    std::vector<TransferTestNode*> all;
    for (int i = 0; i < nodes; ++i) {
        auto* node = new TransferTestNode();
        node->Register();
        node->m_Value = i * 7 - 3;
        node->m_Label = "label-" + std::to_string(i);
        // Lengths cycle from 0 to 4, so nodes 0 and 5 carry an empty string.
        node->m_Counted = std::string(static_cast<size_t>(i % 5), 'c');
        // Odd nodes keep a null m_Name, which renders as "(null)" and so stays distinct from an
        // empty name.
        if (i % 2 == 0) node->SetName(("name" + std::to_string(i)).c_str());
        node->m_Tags = {"a", std::to_string(i), ""};
        std::snprintf(node->m_Buffer, sizeof(node->m_Buffer), "buf%d", i);
        node->m_Flag = i % 2;
        node->m_Small = i % 3 == 0;
        node->m_Time = 0x01DA000000000000ull + static_cast<uint64_t>(i);
        node->m_Ratio = i / 4.0;
        node->m_Values.Add(i);
        node->m_Values.Add(-i);
        // The zero byte shows that the block is handled by length and not as a string; node 1
        // renders as "1.255.0.".
        const uint8_t data[3] = {static_cast<uint8_t>(i), 0xFF, 0x00};
        if (i % 4 == 1) node->SetData(data, 3);
        all.push_back(node);
    }
    // Linking needs a second pass because references point forward to nodes that must already
    // exist. The modulo closes the chain into a ring. With 4 nodes, node 3 refers to node 0 and
    // its children are node 1, null and the m_Values array inside node 0, which is a reference
    // into the middle of another object.
    for (int i = 0; i < nodes; ++i) {
        all[static_cast<size_t>(i)]->m_Next = all[static_cast<size_t>((i + 1) % nodes)];
        if (i % 3 == 0) {
            all[static_cast<size_t>(i)]->m_Children.Add(all[static_cast<size_t>((i + 2) % nodes)]);
            all[static_cast<size_t>(i)]->m_Children.Add(nullptr);
            all[static_cast<size_t>(i)]->m_Children.Add(&all[static_cast<size_t>((i + 1) % nodes)]->m_Values);
        }
    }
    for (int i = 1; i < nodes; ++i) all[0]->m_Members.AddTail(all[static_cast<size_t>(i)]);
    TransferTestNode::s_Counter = 42;
    TransferTestNode::s_Title = "title";
    TransferTestNode::s_Root = all[0];
    return all;
}

namespace {

std::string Ref(const StdObjectBase* object) {
    if (object == nullptr) return "null";
    // A pointer with all bits set is a marker and not an object, so it must be caught before the
    // dereference below.
    if (object == reinterpret_cast<const StdObjectBase*>(~uintptr_t{0})) return "-1";
    return std::string(object->GetClassName()) + "#" + std::to_string(object->objectID);
}

// m_TransferCompleteCalls is left out, so models that differ just in that count render alike. The
// capacity of m_Children is printed, so a rebuilt array with another capacity counts as a
// difference.
void RenderNode(std::ostringstream& out, const TransferTestNode* node) {
    out << " v=" << node->m_Value << " next=" << Ref(node->m_Next) << " label=" << node->m_Label
        << " counted=" << node->m_Counted << " name=" << (node->m_Name ? node->m_Name : "(null)") << " tags=";
    for (const std::string& tag : node->m_Tags) out << "[" << tag << "]";
    out << " buf=" << node->m_Buffer << " flag=" << node->m_Flag << " small=" << node->m_Small
        << " time=" << node->m_Time << " ratio=" << node->m_Ratio << " children=" << Ref(&node->m_Children)
        << "{";
    for (int32_t i = 0; i < node->m_Children.m_nSize; ++i) out << Ref(node->m_Children.m_pData[i]) << ",";
    out << "} cap=" << node->m_Children.m_nMaxSize << " values=" << Ref(&node->m_Values) << "{";
    for (int32_t i = 0; i < node->m_Values.GetSize(); ++i) out << node->m_Values.GetAt(i) << ",";
    out << "} list=" << Ref(node->m_Members.first) << ".." << Ref(node->m_Members.last) << "/"
        << node->m_Members.count << "@" << node->m_Members.linkOffset
        << " link=" << Ref(node->m_Link.previous) << "," << Ref(node->m_Link.next) << " data=";
    for (int32_t i = 0; i < node->m_DataLength; ++i)
        out << static_cast<int>(static_cast<uint8_t*>(node->m_Data)[i]) << ".";
}

void RenderEntry(std::ostringstream& out, const LNQEntry* entry) {
    out << " id=" << entry->m_ID << " last=" << entry->m_LastTime << " sup=" << entry->m_Suppressed
        << " bin=" << entry->m_Binary << " mask=" << entry->m_ArgsUsed << " d=" << entry->m_D1 << ","
        << entry->m_D2 << "," << entry->m_D3 << "," << entry->m_D4 << "," << entry->m_D5
        << " s=" << entry->m_S1 << "|" << entry->m_S2 << "|" << entry->m_S3 << "|" << entry->m_S4 << "|"
        << entry->m_S5 << " text=" << entry->m_FullText;
}

}  // namespace

std::string RenderRegisteredModel() {
    std::ostringstream out;
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        if (!object->IsRegistered()) continue;
        out << Ref(object);
        // Objects of other classes, such as TransferTestService, get a line with class name and
        // objectID but no field values, so a changed m_Value there goes unnoticed.
        if (object->IsKindOf(&TransferTestNode::StaticClassInfo())) {
            RenderNode(out, static_cast<TransferTestNode*>(object));
        } else if (object->IsKindOf(&LNQEntry::StaticClassInfo())) {
            RenderEntry(out, static_cast<LNQEntry*>(object));
        }
        out << "\n";
    }
    out << "statics " << TransferTestNode::s_Counter << " " << TransferTestNode::s_Title << " "
        << Ref(TransferTestNode::s_Root) << " lnq " << LNQEntry::m_Interval << " " << LNQEntry::m_Enabled
        << " " << LNQEntry::m_LastFlushTime << " " << LNQEntry::m_ForcePrintCount << "\n";
    return out.str();
}

void DestroyRegisteredObjects() {
    LNQ::DeleteTable(0);
    // The pointers are collected first because stepping on from a destroyed object would read
    // freed memory.
    std::vector<StdObjectBase*> registered;
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        if (object->IsRegistered()) registered.push_back(object);
    }
    for (StdObjectBase* object : registered) DestroyObject(object);
    TransferTestNode::s_Counter = 0;
    TransferTestNode::s_Title.clear();
    // The root was destroyed above, so the pointer would dangle. TransferTestService::s_Installed
    // needs no reset here, as the destructor of the service clears it.
    TransferTestNode::s_Root = nullptr;
    TransferTestNode::s_ChangeOnTransferComplete = false;
    LNQ::ResetSettings();
}

// Counts unregistered objects in the list too, unlike RenderRegisteredModel, which skips them.
int32_t LiveObjectCount() {
    return GetObjectList()->count;
}
