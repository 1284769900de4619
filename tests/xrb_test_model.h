// The model object the XRB test programs move through the state-transfer channel; every program that sends
// or receives such a model includes this header in one source file.
#pragma once

#include <string>

#include "foundation/object/std_object.h"

class XrbTestNode : public StdObject {
    DECLARE_STD_CLASS(XrbTestNode)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override {
        StdObject::DefineFields(version, 0);
        (void)withStatics;
        if (version <= 0) return;
        STD_FIELD(m_ID, FT_LONG);
        STD_FIELD(m_Peer, FT_OBJECT_REF);
        STD_FIELD(m_Name, FT_STD_STRING);
    }
    int32_t m_ID = 0;
    XrbTestNode* m_Peer = nullptr;
    std::string m_Name;
};
IMPLEMENT_STD_CLASS(XrbTestNode, StdObject)

// Registers `count` nodes whose references form one pattern, the same in every program.
inline void BuildXrbTestModel(int count) {
    std::vector<XrbTestNode*> nodes;
    for (int i = 0; i < count; ++i) {
        auto* node = new XrbTestNode();
        node->Register();
        node->m_ID = i * 3 + 1;
        node->m_Name = "node-" + std::to_string(i);
        nodes.push_back(node);
    }
    for (int i = 0; i < count; ++i)
        nodes[static_cast<size_t>(i)]->m_Peer = nodes[static_cast<size_t>((i * 7) % count)];
}

// Destroys every registered object of the process.
inline void DestroyRegisteredObjects() {
    std::vector<StdObjectBase*> registered;
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object))
        if (object->IsRegistered()) registered.push_back(object);
    for (StdObjectBase* object : registered) DestroyObject(object);
}
