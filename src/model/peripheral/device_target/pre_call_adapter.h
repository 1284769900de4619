// PreCallAdapter: the controller's pre-routed call as the peripheral's pending pre-call lists and the call
// at a device target see it. One adapter per pre-routed call, made on first use; it stays until the call
// goes back to the control block's pool through the adapter (ReleaseToPool), which also ends the adapter.
// Not transferred: a receiving side makes the adapters again as it files the calls. Main thread only.
#pragma once

#include <cstdint>

#include "controller/pre_routed/pre_routed_call.h"
#include "model/peripheral/calls/peripheral_call.h"

class PreCallAdapter final : public PeripheralPreRoutedCall {
  public:
    // The adapter of the call (made when it has none yet).
    static PreCallAdapter& Of(QVOPreRoutedCall& call);
    // The adapter of the call, none when it has none.
    static PreCallAdapter* Find(const QVOPreRoutedCall& call);
    // Adapters alive (for checks).
    static int32_t Count();

    PreCallAdapter(const PreCallAdapter&) = delete;
    PreCallAdapter& operator=(const PreCallAdapter&) = delete;

    QVOPreRoutedCall& Underlying() const { return m_Call; }

    int32_t GetPeripheralTargetID() const override { return m_Call.GetPeripheralTargetID(); }
    int32_t GetNetworkTargetID() const override { return m_Call.GetPeripheralTargetID(); }
    int32_t GetPreRouteType() const override { return m_Call.GetPreRouteType(); }
    int32_t GetRouteID() const override { return m_Call.GetRouteID(); }
    RouterCallKey GetRouterCallKey() const override {
        return static_cast<const PreRoutedCall&>(m_Call).GetRouterCallKey();
    }
    int32_t GetRouterCallKeySequenceNumber() const override {
        return m_Call.GetRouterCallKeySequenceNumber();
    }
    int32_t GetAgentSkillTargetID() const override { return m_Call.GetAgentSkillTargetID(); }
    const ConnectionKey& GetSourceConnectionKey() const override;
    uint64_t GetDateTime() const override { return m_Call.GetDateTime(); }
    void SetPendingRNADTAbortInd(bool on) override;
    uint64_t GetQueueInitTime() const override { return m_Call.GetQueueInitTime(); }
    void SetQueueInitTime(uint64_t time) override { m_Call.SetQueueInitTime(time); }
    void RNAAbortCallHandler() override { m_Call.RNAAbortCallHandler(); }
    bool IsRequeryEnabled() const override { return m_Call.GetRequeryEnabled() != 0; }
    // Everything the router gave the pre-routed call: route, key and sequence number, network target, cross
    // reference, numbers and digits, variables, expanded call context, queue delay, service, call type,
    // invoke id and the network (JVN) call data.
    PreCallRouterData GetRouterData() const override;
    // The call goes back to the control block's pool (without a pool it is destroyed) and the adapter ends.
    void ReleaseToPool() override;

  private:
    explicit PreCallAdapter(QVOPreRoutedCall& call) : m_Call(call) {}
    ~PreCallAdapter() override = default;

    QVOPreRoutedCall& m_Call;
    mutable ConnectionKey m_SourceKey;
};
