// The status text of the process for support staff: version and release date, the controller's and the
// machine's times, start and synchronisation, the process status table, the KQ agent, the peripherals and
// the CTI servers. Building it only reads the model (the heartbeat check runs in the status timer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/command/version.h"

class GlobalInformation;
class ProcessStatusEntry;

namespace status_text {

// "%02d/%02d %02d:%02d:%02d" (month, day, hour, minute, second) of a controller time; "--" for 0,
// "Invalid" when it does not convert. With age: " (" ["+" when later than now] age ")", the age in whole
// seconds rounded, as "%d sec" up to 120 seconds, then minutes up to 7,200 seconds, hours up to 172,800
// seconds and days beyond, cut to one decimal.
std::string FormatStatusTime(uint64_t time, uint64_t now, bool withAge);

// What the status text shows, read from the model (ReadStatusFacts) or built by a test.
struct StatusFacts {
    std::string version;
    QVOReleaseDate releaseDate;
    bool tvlForm = true;
    uint64_t now = 0;
    uint64_t localTime = 0;
    uint64_t centralControllerOffset = 0;
    uint64_t startTime = 0;
    uint64_t syncTime = 0;
    char syncFrom = 0;
    // The KQ agent: its state (1 active A, 2 active B, 3 and 4 idle on A and B), presence per side.
    int32_t kqAgentState = 0;
    int32_t kqAgentPresentA = 0;
    int32_t kqAgentPresentB = 0;
    uint64_t kqAgentStateTime = 0;
    uint64_t kqAgentPresentTimeA = 0;
    uint64_t kqAgentPresentTimeB = 0;
    uint64_t routerATime = 0;
    uint64_t routerBTime = 0;
    int32_t routerA = 0;
    int32_t routerB = 0;
    // One peripheral or CTI server line.
    struct Row {
        int32_t id = 0;
        int32_t activeSide = 0;
        std::string state;
        bool pdActive = false;
        bool rcActive = false;
        uint64_t stateInitTime = 0;
        uint64_t lastHeard = 0;
        // The peripheral's routing client supports graceful shutdown (a third flag column in qvo-tdm).
        bool gracefulShutdown = false;
    };
    std::vector<Row> peripherals;
    std::vector<Row> ctiServers;
};

StatusFacts ReadStatusFacts(GlobalInformation& info, bool tvlForm);

// Appends the status text of the facts and the table's entries.
void AppendStatusText(std::string& text, const StatusFacts& facts,
                      const std::vector<ProcessStatusEntry*>& entries);

// The status text of the running process (its model and table).
void ProcessStatusText(std::string& text, bool tvlForm);

}  // namespace status_text
