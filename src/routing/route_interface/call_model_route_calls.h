// The calls of a call-manager peripheral as its route interface reads and changes them: the peripheral's
// own call model. The node's route interface of a peripheral uses it; tests use doubles. Main thread only.
#pragma once

#include "routing/route_interface/route_interface.h"

class Peripheral;

class CallModelRouteCalls final : public HBFORouteCalls {
  public:
    explicit CallModelRouteCalls(Peripheral& peripheral) : m_Peripheral(peripheral) {}

    int32_t GetCallID(const Call* call) override;
    CallIdSet GetKQCallID(const Call* call, int32_t physicalControllerID, int32_t routingClientID,
                          int32_t crossReferenceID) override;
    Call* FindCall(int32_t callID) override;
    std::string GetDNIS(const Call* call) override;
    std::string GetANI(const Call* call) override;
    std::string GetCED(const Call* call) override;
    std::string GetCurrentRoute(const Call* call) override;
    void SetCurrentRoute(Call* call, const std::string& route) override;
    HBFOConnection GetSourceConnection(const Call* call) override;
    std::array<std::string, 10> GetPeripheralVariables(const Call* call) override;
    void SetPeripheralVariables(Call* call, const std::array<std::string, 10>& variables) override;
    std::vector<uint8_t> GetECC(const Call* call) override;
    void MergeECC(Call* call, const std::vector<uint8_t>& ecc) override;
    void EnableRequery(Call* call) override;
    void SetEnterpriseQueueTime(Call* call, int32_t seconds) override;
    void SendCallDataUpdate(Call* call) override;

  private:
    Peripheral& m_Peripheral;
};
