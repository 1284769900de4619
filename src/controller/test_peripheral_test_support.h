// Test double of a peripheral for the layers below the peripheral model (tests only): TestPeripheral keeps
// the few values the control block and the configuration tables read back (client type, desk settings,
// multi-line agent control, routing client ID, the QTF block, a QTF state stored without transition and
// its time) and does nothing else (no transition, no supervision); the row operations of
// the peripheral's own tables are traced as not applied. UseTestPeripherals registers it as the control
// block's peripheral maker.
#pragma once

#include <cstdint>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/peripheral_base/peripheral_maker.h"

class TestPeripheral : public PeripheralBase {
    DECLARE_STD_CLASS(TestPeripheral)
  public:
    TestPeripheral() = default;
    TestPeripheral(int32_t peripheralID, const char* name, int32_t clientType);

    int32_t GetState() const override { return m_State; }
    void SetState(int32_t /*state*/) override {}
    int32_t GetIdleTransactionID() const override { return 0; }
    void SetLastQTFNotification(uint64_t /*time*/) override {}
    void DisablePeripheral() override {}
    void Supervise() override {}
    uint64_t GetStateInitTime() const override { return m_StateInitTime; }
    void SetStateValue(int32_t state) override { m_State = state; }
    void ConfigureQTF() override {}
    void SetTempIDRangeNeeded() override {}
    void StopServiceRequestTimers() override {}
    bool SetQTFCtrlBlock(QTFCtrlBlock* block) override;
    void IdleQTF() override {}
    void SendQTFDeviceConfiguration() override {}
    void ConfigurationComplete() override {}
    void SetConfiguration(const config_rows_kq::PeripheralConfigRecord& record) override;
    void ConfigureRCService(const config_rows_kq::PeripheralConfigRecord& record) override;
    void RemoveAllObjects() override {}
    void ReportProcessorOffline() override;
    void ConfigureRouteTable(const config_rows_kq::RouteConfigRecord& record,
                             RoutePerformBase* route) override;
    void ConfigureDefaultRoute(const config_rows::DefaultRouteConfigRecord& record) override;
    void ConfigureDialerPortMapTable(const config_rows::DialerPortMapConfigRecord& record) override;
    bool HasRoute(int32_t /*routeID*/) override { return false; }
    bool HasService(int32_t /*serviceSkillTargetID*/) override { return false; }
    void UpdatePeripheralTargetToActiveQTFs(const config_rows_kq::PeripheralTargetConfigRecord& record,
                                            PeripheralTarget* target) override;
    void SetCallRejectionPercentage(int16_t /*level*/, int16_t /*reductionPercent*/) override {}

    int32_t GetStateValue() const { return m_State; }
    void SetStateInitTime(uint64_t time) { m_StateInitTime = time; }

  protected:
    // "Peripheral %d: %s not applied".
    void TraceNotApplied(const char* operation) const;

    int32_t m_State = 0;
    uint64_t m_StateInitTime = 0;
};

namespace controller_test {

// Registers the maker given (a registered one is taken away first).
void UsePeripheralMaker(PeripheralMaker maker);
// Registers a maker of TestPeripherals.
void UseTestPeripherals();

}  // namespace controller_test
