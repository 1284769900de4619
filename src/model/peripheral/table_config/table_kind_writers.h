// The writers of the configuration download kinds that come from a peripheral's own tables: 4 trunks, 6
// services (every service filed, with its members and the service level values in force), 9 trunk groups, 10
// dialed numbers, 11 peripheral monitors and 12 dialed number plan items (10 and 12 are asked for only of a
// peripheral with a routing client). Each walks its table bucket 0 upwards, each chain from its head, and
// appends one entry per object; an entry that fails its check ends the walk and the download. Main thread
// only.
#pragma once

#include "model/peripheral/qtf_link/qtf_config_message.h"

class DialedNumber;
class DialedNumberPlan;
class PeripheralMonitor;
class ServicePerform;
class PeripheralTables;
class Trunk;
class TrunkGroupPerform;

// The entries of the objects.
TrunkEntry TrunkEntryOf(const Trunk& trunk);
TrunkGroupConfigEntry TrunkGroupEntryOf(const TrunkGroupPerform& group);
DialedNumberConfigEntry DialedNumberEntryOf(const DialedNumber& number);
PeripheralMonitorConfigEntry PeripheralMonitorEntryOf(const PeripheralMonitor& monitor);
DialedNumberPlanConfigEntry DialedNumberPlanEntryOf(const DialedNumberPlan& plan);
// A threshold of -1 and a type of 0 are read through the service level of the service's media routing
// domain in `tables`, then through the domain's own values (DomainServiceLevels; ServiceLevelInForce).
qtf_config::ServiceMemberEntry ServiceEntryOf(PeripheralTables& tables, const ServicePerform& service);

// Registers the six writers with RegisterConfigKindSource.
void RegisterTableKindWriters();
