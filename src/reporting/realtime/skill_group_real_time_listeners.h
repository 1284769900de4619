// Who hears of a skill group's real-time send: a listener added at start-up is told of each skill group of
// a peripheral just before its real-time deltas are built (the values it reads are still compared with
// those of the last send). Without listeners nothing more happens. Main thread only.
#pragma once

#include "controller/seams/listener_list.h"

class AgentGroupPerform;
class Peripheral;

ListenerList<Peripheral&, AgentGroupPerform&>& SkillGroupRealTimeSendListeners();
