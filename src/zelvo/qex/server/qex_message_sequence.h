// The numbering of the events the QEX service publishes: a group name (a time-based UUID, made once) and the
// last number given out. A model object of the controller, so that a standby side that receives the model by
// state transfer goes on with the same group and numbers when it takes over.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/std_object.h"
#include "zelvo/qex/server/qex_service.h"

class QEXMessageSequence : public StdObject, public QEX::MessageSequenceInterface {
    DECLARE_STD_CLASS(QEXMessageSequence)
  public:
    // A new group and number 1.
    QEXMessageSequence();

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    std::string GetUuid() const override { return m_uuid; }
    uint64_t GetNumber() const override { return m_number; }
    QEX::MessageSequenceInterface& Increment() override;
    QEX::MessageSequenceInterface& Decrement() override;

    // A new group name: the text form of a time-based UUID (36 lower-case characters); when no UUID can be
    // made, "<high>-<low>" of the file time.
    static std::string NewGroupName();
    static std::string FallbackGroupName(uint64_t fileTime);

    std::string m_uuid;
    uint64_t m_number = 1;
};
