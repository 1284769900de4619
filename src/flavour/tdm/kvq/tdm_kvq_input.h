// The KVQ input handlers of qvo-tdm whose form differs from the common one: media login (49, answered
// whatever the peripheral returns, with no login limit before it), media logout (51), routable (52), not
// routable (53), ready (55), not ready (56) and agent initialisation (80, no MRD entry made). They find the
// agent by skill target id and hand the request to the peripheral's TDM handling (TdmKVQAgentRequests); a
// refusal is answered once, a request with its own response and an indication with KVQ_FAILURE_RESP, every
// answer carrying the request's invoke id (and session id) only. Main thread only.
#pragma once

class CTIDispatcher;
class KVQMsg;

namespace tdm_kvq {

void ProcessKVQMediaLoginReq(const KVQMsg& message);
void ProcessKVQAgentInitReq(const KVQMsg& message);
// Media logout, routable, not routable, ready and not ready.
void ProcessKVQAgentRequest(const KVQMsg& message);

// Puts the handlers above in place of the common ones.
void RegisterTdmKVQHandlers(CTIDispatcher& dispatcher);

}  // namespace tdm_kvq
