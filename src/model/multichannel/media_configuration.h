// The central controller's media class (27) and media routing domain (28) tables as the control block
// applies them: each row adds, deletes or updates its object (media_domains.h); every MRD row is then
// told to each peripheral's QTF that is not idle (configuration entry kind 22) and, in qvo-tvl, to every
// CTI server (configuration item 13), whatever became of the row. Deleting an MRD logs every agent out of
// it first. A QTF's whole configuration download takes every MRD of the table as its kind 22. The provider of
// the MRD settings the agent model reads (MediaRoutingDomains), of the interrupt services over them
// (AgentInterruptServices) and of the service level defaults the QTF's service entries read
// (DomainServiceLevels) is installed here. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class MediaRoutingDomains;
class QVOCtrlBlock;

namespace config_rows {
class MediaClassConfigRecord;
class MediaRoutingDomainConfigRecord;
}  // namespace config_rows

namespace media_configuration {

// CTI server configuration item of an MRD.
inline constexpr int32_t kItemMediaRoutingDomain = 13;

void ProcessMediaClass(QVOCtrlBlock& block, const config_rows::MediaClassConfigRecord& record);
void ProcessMediaRoutingDomain(QVOCtrlBlock& block,
                               const config_rows::MediaRoutingDomainConfigRecord& record);

// The body a CTI server receives for the row: MRD id, maximum task duration (the media class's when the
// MRD's is -1), interruptible, then the enterprise name and the description as floating strings.
std::vector<uint8_t> BuildCTIEntry(QVOCtrlBlock& block,
                                   const config_rows::MediaRoutingDomainConfigRecord& record);

// The provider of the MRD settings over the control block's MRD table (what the programs install).
MediaRoutingDomains& ControlBlockDomains();

// Registers the two table handlers, the tables' set-up and the download's kind 22, and installs the
// providers; `tvlForm` false (qvo-tdm) tells no CTI server of MRD changes and traces an added or updated
// MRD as a "Media Class ID". Calling it again changes only the form (and registers kind 22 again).
void InstallMediaConfiguration(bool tvlForm);
// Whether MRD changes go to the CTI servers (tests).
void SetTellsCTIServers(bool on);

}  // namespace media_configuration
