// A small transferable model for the state-transfer tests (compiled into the test program only): nodes with
// references, embedded arrays, an intrusive list, strings of every kind, a data block and class statics.
#pragma once

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"

class TransferTestNode : public StdObject {
    DECLARE_STD_CLASS(TransferTestNode)
  public:
    TransferTestNode();
    ~TransferTestNode() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    void SetName(const char* text);
    void SetData(const void* data, int32_t length);

    int32_t m_Value = 0;
    TransferTestNode* m_Next = nullptr;
    std::string m_Label;
    std::string m_Counted;
    char* m_Name = nullptr;
    std::vector<std::string> m_Tags;
    char m_Buffer[16] = {};
    int32_t m_Flag = 0;
    bool m_Small = false;
    uint64_t m_Time = 0;
    double m_Ratio = 0.0;
    StdObjectArray m_Children;
    StdLongArray m_Values;
    ObjectList m_Members;
    ObjectLink m_Link;
    int32_t m_DataLength = 0;
    void* m_Data = nullptr;
    int32_t m_TransferCompleteCalls = 0;  // not described

    static int32_t s_Counter;
    static std::string s_Title;
    static TransferTestNode* s_Root;
    // Not described: when set, TransferComplete changes m_Value, so the rebuilt model no longer matches.
    static bool s_ChangeOnTransferComplete;
};

// A process-wide service of the test model: at most one belongs to a state, and a received one takes over
// from the installed one in TransferComplete (the older one is retired, so a refused receive hands the role
// back).
class TransferTestService : public StdObject {
    DECLARE_STD_CLASS(TransferTestService)
  public:
    ~TransferTestService() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    // Creates, registers and installs a service.
    static TransferTestService* Install(int32_t value);

    int32_t m_Value = 0;
    static TransferTestService* s_Installed;  // not described
};

// An owner that destroys the elements of its array with it (as the controller's blocks destroy the
// objects they keep in arrays).
class TransferTestOwner : public StdObject {
    DECLARE_STD_CLASS(TransferTestOwner)
  public:
    ~TransferTestOwner() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t m_Value = 0;
    StdObjectArray m_Owned;
    StdLongArray m_Numbers;
};

// Builds a model of `nodes` registered nodes (at least 3): node 0 is the root whose list holds the others,
// references form a chain and every third node keeps children.
std::vector<TransferTestNode*> BuildTransferTestModel(int nodes);
// Every registered object of the process, in list order, rendered with its references as
// (class name, objectID), so two models can be compared without comparing addresses.
std::string RenderRegisteredModel();
// Destroys every registered object and resets the statics of the test node.
void DestroyRegisteredObjects();
// Number of objects in the global list.
int32_t LiveObjectCount();
