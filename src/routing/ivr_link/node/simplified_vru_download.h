// The configuration download of an IVR peripheral served through call-manager peripherals (a KQ of client
// type 51 or 54): after the begin and DeviceConfigData messages, the controller's expanded call variables
// (kind 17) and media routing domains (22), then for each call manager in the IVR's list: its services
// without members (6), trunk groups (9), trunks (4), one routing-client entry per download (7, for the
// first call manager with a routing client, carrying the IVR's own settings), dialed numbers (10), the
// peripheral targets reaching its trunk groups (8) and its monitors (11); then the end message. Each kind
// is flushed before the next; an entry that fails its check ends the download at once. Each call manager
// done, and each routing-client entry sent, is traced under the simplified trace (a node of KQ client type
// 51 or 52 with the simplified or the default trace flag). Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "model/peripheral/peripheral_config_download.h"

class Peripheral;
class QtfMessageSink;
struct RCTableRow;

// The writer of one kind for a source peripheral (by default the download's registered writer).
using SimplifiedKindSource = std::function<ConfigKindSource(int32_t kind)>;

// `ivrRoutingClient` holds the IVR's own time-outs, domain and configuration string; its routing client id
// is replaced by the call manager's. False when an entry failed its check.
bool ConfigureSimplifiedVRU(Peripheral& ivr, QtfMessageSink& sink,
                            const RoutingClientConfig& ivrRoutingClient,
                            const SimplifiedKindSource& sources = FindConfigKindSource);

// The routing-client part of a configuration for an IVR peripheral: on a call manager (51, 52) each linked
// IVR whose routing-client service is not active takes it with the call manager's routing client id; an
// IVR takes the row's time-outs, domain, name and configuration string and, past QTF_NULL, tells its QTF in
// one kind-7 entry carrying `routingClientID`. Returns the number of entries sent.
int32_t ConfigureSimplifiedVRURCService(Peripheral& peripheral, const RCTableRow& row,
                                        int32_t routingClientID);

// Installs ConfigureSimplifiedVRU as the download's simplified form, with the IVR's routing-client settings
// taken from its routing client, and ConfigureSimplifiedVRURCService as the routing's
// SimplifiedVRURCConfiguration.
void InstallSimplifiedVRUDownload();
