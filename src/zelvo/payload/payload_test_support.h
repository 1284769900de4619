// Payload classes for tests of the payload framework and of everything that carries payloads: one with a
// member of every value kind, one nested payload, and a request read back from received data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zelvo/payload/payload_fields.h"

namespace payload_test {

// Serves as the list element of KindsPayload::skills. It derives from PayloadInterface through
// EventInterface, which the WriteValue overload for lists of payloads requires.
class SkillPayload : public QEX::EventInterface {
  public:
    explicit SkillPayload(int32_t id = 0) : id_(id) {}
    int32_t GetId() const { return id_; }
    const QEX::PayloadFieldList& GetFieldList() const override {
        // The lambda runs once, on the first call, and the language makes that initialization
        // thread-safe. Later calls return the same list for every object.
        static const QEX::PayloadFieldList list = [] {
            QEX::PayloadFieldList l("Skill");
            l.AddField("skillGroupSkillTargetID", &SkillPayload::GetId);
            return l;
        }();
        return list;
    }

  private:
    int32_t id_;
};

// Every value kind, plain members first, then the optional ones, then a list of nested payloads.
class KindsPayload : public QEX::EventInterface {
  public:
    // The initializers matter to the tests: a default-constructed payload must render as 0, false
    // and empty values, not as indeterminate ones.
    int32_t agentID = 0;
    uint32_t state = 0;
    int64_t signedBig = 0;
    uint64_t unsignedBig = 0;
    bool ready = false;
    std::string text;
    std::vector<int32_t> numbers;
    // The optional members start absent, so their keys stay out of the JSON until a test calls
    // Set, even with a default value such as false.
    QEX::OptionalField<int32_t> optInt;
    QEX::OptionalField<uint64_t> optU64;
    QEX::OptionalField<bool> optBool;
    QEX::OptionalField<std::string> optText;
    QEX::OptionalField<std::vector<int32_t>> optList;
    // An element may be null; it is written as null.
    std::vector<std::shared_ptr<SkillPayload>> skills;

    int32_t GetAgentID() const { return agentID; }
    uint32_t GetState() const { return state; }
    int64_t GetSignedBig() const { return signedBig; }
    uint64_t GetUnsignedBig() const { return unsignedBig; }
    bool GetReady() const { return ready; }
    const std::string& GetText() const { return text; }
    // Returns by value, while GetText returns a const reference. AddField takes both forms because
    // the field writer strips the reference and const from the getter's type.
    std::vector<int32_t> GetNumbers() const { return numbers; }
    // The copy shares the stored value through its shared pointer. The temporary lives until
    // WriteMember returns, so the pointer that Peek gives there stays valid.
    QEX::OptionalField<int32_t> GetOptInt() const { return optInt; }
    QEX::OptionalField<uint64_t> GetOptU64() const { return optU64; }
    QEX::OptionalField<bool> GetOptBool() const { return optBool; }
    QEX::OptionalField<std::string> GetOptText() const { return optText; }
    QEX::OptionalField<std::vector<int32_t>> GetOptList() const { return optList; }
    const std::vector<std::shared_ptr<SkillPayload>>& GetSkills() const { return skills; }

    // The order of the calls is the order of the JSON members, and the tests compare whole
    // strings, so moving a line here changes their expected text. The list is returned by value,
    // which lets another class keep its own list made of the same getters.
    static QEX::PayloadFieldList BuildList() {
        QEX::PayloadFieldList l("KindsEvent");
        l.AddField("agentID", &KindsPayload::GetAgentID);
        l.AddField("state", &KindsPayload::GetState);
        l.AddField("signedBig", &KindsPayload::GetSignedBig);
        l.AddField("unsignedBig", &KindsPayload::GetUnsignedBig);
        l.AddField("ready", &KindsPayload::GetReady);
        l.AddField("text", &KindsPayload::GetText);
        l.AddField("numbers", &KindsPayload::GetNumbers);
        l.AddField("optInt", &KindsPayload::GetOptInt);
        l.AddField("optU64", &KindsPayload::GetOptU64);
        l.AddField("optBool", &KindsPayload::GetOptBool);
        l.AddField("optText", &KindsPayload::GetOptText);
        l.AddField("optList", &KindsPayload::GetOptList);
        l.AddField("skills", &KindsPayload::GetSkills);
        return l;
    }
    const QEX::PayloadFieldList& GetFieldList() const override {
        static const QEX::PayloadFieldList list = BuildList();
        return list;
    }
};

// A received request: one text member read back.
class RequestPayload : public QEX::PayloadInterface {
  public:
    std::string requestId;
    // The signature must stay void with a const std::string& parameter, because StringFieldReader
    // stores exactly that kind of member pointer.
    void SetRequestId(const std::string& value) { requestId = value; }
    const std::string& GetRequestId() const { return requestId; }
    const QEX::PayloadFieldList& GetFieldList() const override {
        static const QEX::PayloadFieldList list = [] {
            QEX::PayloadFieldList l("SnapshotRequest");
            // The same name goes into the writers and the readers. These are separate lists, and
            // the replacement of a repeated name works within each one, so neither entry removes
            // the other.
            l.AddField("requestId", &RequestPayload::GetRequestId);
            l.AddReader("requestId", &RequestPayload::SetRequestId);
            return l;
        }();
        return list;
    }
};

}  // namespace payload_test
