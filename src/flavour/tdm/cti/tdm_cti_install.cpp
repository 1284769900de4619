/*
 * Puts the TDM forms of the CTI code in place, handing the dispatcher to each installer in turn
 * and setting the download adapter in between.
 */
#include "flavour/tdm/cti/tdm_cti_install.h"

#include "cti/cti_configuration_download.h"
#include "cti/cti_ctrl_block.h"
#include "flavour/tdm/cti/tdm_app_paths.h"
#include "flavour/tdm/cti/tdm_csta_requests.h"
#include "flavour/tdm/cti/tdm_cti_channel.h"
#include "flavour/tdm/cti/tdm_cti_config_download.h"
#include "flavour/tdm/cti/tdm_cti_requests.h"

namespace {

class TdmDownload : public CtiConfigurationDownload {
  public:
    void SendConfigurationData(CTICtrlBlock& block) override { tdm_cti::SendTdmConfigurationData(block); }
};

}  // namespace

void InstallTdmCtiForms(CTIDispatcher& dispatcher) {
    tdm_cti::InstallTdmCtiChannel(dispatcher);
    // Static because its address is handed over and must stay good after this function returns.
    static TdmDownload download;
    SetCtiConfigurationDownload(&download);
    tdm_cti::InstallTdmCstaRequests(dispatcher);
    tdm_cti::InstallTdmCtiRequests(dispatcher);
    tdm_cti::InstallTdmAppPaths(dispatcher);
}
