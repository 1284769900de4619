// Compiled on its own: the confirmation classes and the call model name their connection records alike.
#include "events/third_party/universal_failure_conf.h"

#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"

void BuildUniversalFailureConf(int32_t peripheralID, int32_t invokeID, int32_t clientInvokeID, int32_t error,
                               CSTAImage& image) {
    TPCSTAUniversalFailureConfEventMsg conf(static_cast<uint16_t>(peripheralID), invokeID, clientInvokeID);
    conf.SetError(error);
    image = conf.Image();
}
