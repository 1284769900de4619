/*
 * Stands between the router message path and the functions ProcessVXRTMessageIn and
 * ProcessVXRTMessageOut. For each message the relay looks up the control block and the client type
 * afresh, builds a context from its own links, call provider and call matrices, and passes it on
 * with the message. The links and matrices belong to the relay object, so they last from one
 * message to the next and end when another relay is installed.
 */
#include "kqwide/ivr_link/relay_install.h"

#include <map>
#include <memory>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/ivr_link/call_matrix.h"
#include "kqwide/ivr_link/dialogue_relay.h"
#include "kqwide/ivr_link/ivr_links.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "routing/dialogue_relay_seam.h"

namespace {

class NodeDialogueRelay : public VXRTDialogueRelay {
  public:
    // A null provider is replaced by the relay's own m_NoCalls, so Context can dereference m_Calls
    // without a check.
    explicit NodeDialogueRelay(IVRLinkCalls* calls) : m_Calls(calls != nullptr ? calls : &m_NoCalls) {}

    Peripheral* Inbound(Peripheral& routing, std::span<uint8_t> message) override {
        QVOCtrlBlock* block = Block();
        // Without a control block, or on another client type, the message keeps the peripheral it
        // was routed to.
        if (block == nullptr || !Simplified()) return &routing;
        IVRLinkContext context = Context(*block);
        // The cast gives null when the result is null or no Peripheral, so Inbound can return
        // null.
        return dynamic_cast<Peripheral*>(ProcessVXRTMessageIn(context, routing, message));
    }
    void Outbound(Peripheral& sender, std::span<uint8_t> message) override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr || !Simplified()) return;
        IVRLinkContext context = Context(*block);
        ProcessVXRTMessageOut(context, sender, message);
    }

  private:
    static QVOCtrlBlock* Block() { return GetGlobalInformation()->PeekQVOCtrlBlock(); }
    static bool Simplified() {
        const int32_t type = GetQtfLinkEnvironment().Settings().KQClientType;
        return type == 51 || type == 52;
    }
    IVRLinkContext Context(QVOCtrlBlock& block) {
        // The setting is read per message; without a global object the VRU component method
        // applies.
        GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        const uint32_t method = global != nullptr && global->GetMethodForMatchingCalls() == 0x2222
                                    ? kMatchByCallMatrix
                                    : kMatchByVRUComponent;
        return IVRLinkContext{block,
                              m_Links,
                              *m_Calls,
                              [this](PeripheralBase& p) -> CallMatrices* {
                                  // The index creates an empty entry for an unknown id, and the
                                  // matrices are built on first use. The function captures this
                                  // relay, so a context must not outlive it.
                                  auto& entry = m_Matrices[p.GetPeripheralID()];
                                  if (!entry || &entry->Owner() != &p)
                                      entry = std::make_unique<CallMatrices>(p);
                                  return entry.get();
                              },
                              method,
                              GetQtfLinkEnvironment().Settings().KQClientType};
    }

    IVRLinkCalls m_NoCalls;
    IVRLinkCalls* m_Calls;
    IVRLinks m_Links;
    // By peripheral id; a peripheral object that replaced an earlier one of its id starts afresh.
    std::map<int32_t, std::unique_ptr<CallMatrices>> m_Matrices;
};

}  // namespace

void InstallVXRTDialogueRelay(IVRLinkCalls* calls) {
    static NodeDialogueRelay* relay = nullptr;
    // A repeated install discards the earlier relay with its links and matrices; on the first call
    // the pointer is null and the delete does nothing.
    delete relay;
    relay = new NodeDialogueRelay(calls);
    SetVXRTDialogueRelay(relay);
}
