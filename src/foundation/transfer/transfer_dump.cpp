// TransferBuilder: the readable dump of live objects, member by member, each value printed by its type
// code's entry of the object model's table.
#include <string>

#include "foundation/transfer/state_file_dump.h"
#include "foundation/transfer/transfer_builder.h"

namespace {

class LiveDumper : public FieldDumper {
  public:
    std::string ReferenceText(const StdObjectBase* target) override {
        if (target == nullptr) return "->NULL";
        if (target == UnlinkedObject()) return "-> <unknown>";
        return "->" + std::string(target->GetClassName()) + " (" + std::to_string(target->GetClassNumber()) +
               ":" + std::to_string(target->objectID) + ")";
    }
};

}  // namespace

int TransferBuilder::DumpObject(StdObjectBase* object, uint16_t version, int detail, int statics, int depth) {
    ClassInfo* info = object->GetClassInfo();
    if (object->objectID == 0) object->objectID = ++info->instanceCounter;
    if (info->members.entries.empty()) object->MakeFieldTable(static_cast<int16_t>(version));
    if (info->members.entries.empty()) {
        StdObjectDumpPrintf("Failed MakeFieldTable\n");
        return 0;
    }
    if (depth == 0) {
        // "\t%s %s\n": at depth 0 the tab's stop is the first column.
        const std::string id =
            statics ? "(static members)"
                    : "(" + std::to_string(info->classNumber) + ":" + std::to_string(object->objectID) + ")";
        StdObjectDumpPrintf("%s %s\n", info->className, id.c_str());
    }
    LiveDumper dumper;
    dumper.classNumber = info->classNumber;
    const FieldTable& table = statics ? info->statics : info->members;
    std::string skipPrefix;
    for (const MemberDescription& entry : table.entries) {
        if (!skipPrefix.empty() && entry.name.compare(0, skipPrefix.size(), skipPrefix) == 0) continue;
        skipPrefix.clear();
        char* member =
            statics ? static_cast<char*>(entry.address) : reinterpret_cast<char*>(object) + entry.offset;
        if (entry.typeCode >= kFieldTypeCodes || entry.typeCode == 23 || entry.typeCode == 24) {
            StdObjectDumpPrintf("!!! Unhandled field: %d\n", entry.typeCode);
            continue;
        }
        // Type 25 is a string handle (pool number in the high 16 bits, offset in the low 16): this process
        // keeps no string pool, so no handle resolves to a text.
        std::string value =
            entry.typeCode == 25 ? "<invalid>" : FieldOpsOf(entry.typeCode).dump(dumper, entry, member);
        if (transfer::IsSecretMember(info->className, entry.name)) value = transfer::kMaskedValue;
        if (!detail && value.find('\n') != std::string::npos) value.resize(value.find('\n'));
        StdObjectDumpPrintf(
            "%s", transfer::ExpandDumpTabs("\t\t" + entry.name + ":\t" + value + "\n", depth).c_str());
        if (entry.typeCode == FT_EMBEDDED) {
            DumpObject(reinterpret_cast<StdObjectBase*>(member), version, detail, 0, depth + 1);
            skipPrefix = entry.name + ".";
        }
    }
    if (depth == 0) StdObjectDumpPrintf("\n");
    return 1;
}

int TransferBuilder::DumpObjects(int32_t classNumber, uint32_t instance, uint16_t version, int detail) {
    if (instance == 0xFFFFFFFFu) {
        for (ClassInfo* info : GetClassInfoList()) {
            StdObjectBase* object = CreateObject(info);
            if (object == nullptr) {
                StdObjectDumpPrintf("CreateObject failed for %s\n", info->className);
                continue;
            }
            object->MakeFieldTable(static_cast<int16_t>(version));
            if (!info->statics.entries.empty()) {
                DumpObject(object, version, detail, 1, 0);
                StdObjectDumpPrintf("\n");
            }
            DestroyObject(object);
        }
        return 1;
    }
    // The objects of the class get fresh instance numbers in list order; the one asked for is dumped.
    ObjectList* list = GetObjectList();
    uint32_t number = 0;
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        if (object->GetClassNumber() != classNumber) continue;
        object->objectID = ++number;
        if (number == instance) return DumpObject(object, version, detail, 0, 0);
    }
    StdObjectDumpPrintf("%d:%u not found\n", classNumber, instance);
    return 0;
}
