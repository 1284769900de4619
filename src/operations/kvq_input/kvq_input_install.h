// The KVQ input's install function: the KVQ handlers built so far join the class-17 dispatcher, the
// multichannel tasks answer the controller's task-id supply (TaskRequests), and the task initialisations of
// an agent initialisation are processed (TaskInitProcessing). The program entry calls it once at start-up,
// after the CTI clients.
#pragma once

class CTIDispatcher;

void InstallKVQInput(CTIDispatcher& dispatcher);
