// TrunkGroupPerformBase: what a trunk needs of its trunk group's statistics object. The statistics
// subsystem derives its TrunkGroupPerform from it (the real-time counts, the current bucket, the network
// trunk group it passes deltas on to). Elements moved by trunks: 2 trunks in service, 3 trunks idle,
// 5 trunks busy inbound (calls in now), 7 trunks busy outbound (calls out now), 6 calls in, 8 calls out.
#pragma once

#include <cstdint>

#include "foundation/object/std_object.h"

class TrunkGroupPerformBase : public StdObject {
    DECLARE_STD_CLASS(TrunkGroupPerformBase)
  public:
    static constexpr int32_t kTrunksInService = 2;
    static constexpr int32_t kTrunksIdle = 3;
    static constexpr int32_t kTrunksBusyInbound = 5;
    static constexpr int32_t kCallsIn = 6;
    static constexpr int32_t kTrunksBusyOutbound = 7;
    static constexpr int32_t kCallsOut = 8;

    TrunkGroupPerformBase() = default;
    TrunkGroupPerformBase(int32_t trunkGroupID, int32_t peripheralNumber)
        : m_TrunkGroupID(trunkGroupID), m_PeripheralNumber(peripheralNumber) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Adds delta to the element; another element is traced
    // "TrunkGroupPerform::AddToElement - Invalid elementType specified %d".
    virtual void AddToElement(int32_t element, int32_t delta);
    int32_t GetTrunkGroupID() const { return m_TrunkGroupID; }
    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }

  protected:
    int32_t m_TrunkGroupID = -1;
    int32_t m_PeripheralNumber = -1;
};
