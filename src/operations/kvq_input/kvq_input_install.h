// The KVQ input's install function: the KVQ handlers built so far join the class-17 dispatcher, and the
// multichannel tasks answer the controller's task-id supply (TaskRequests). The program entry calls it once
// at start-up, after the CTI clients.
#pragma once

class CTIDispatcher;

void InstallKVQInput(CTIDispatcher& dispatcher);
