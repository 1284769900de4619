#include "operations/admin/admin_install.h"

#include "controller/global_information.h"
#include "model/peripheral/qtf_link/process_qtf_blocks.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/admin/admin_channel.h"
#include "operations/admin/admin_reply.h"
#include "operations/admin/process_status.h"
#include "operations/kq_link/process_status_report.h"

namespace {

// The KQ link's reports of a companion process out of service reach the process status table.
class ProcessStatusTable : public ProcessStatusReports {
  public:
    void ProcessReported(int32_t side, uint8_t handle, int32_t state) override {
        GlobalInformation* info = GetGlobalInformation();
        const uint64_t now = info->PeekGlobalObject() != nullptr ? info->GetCurrentTime() : 0;
        process_status::ProcessReported(side, handle, state, now);
    }
};

}  // namespace

void InstallAdmin(bool tvlForm) {
    admin::SetTVLForm(tvlForm);
    process_status::InstallProcessStatusTexts();
    static admin_reply::AdminReplyProvider reply;
    SetAdminReply(&reply);
    static ProcessStatusTable table;
    SetProcessStatusReports(&table);
    // The QTFs of a side that went out of service are reported out of service too.
    ProcessQtfBlocks().SetProcessStatusHook([](int32_t sideIsA, uint8_t handle, int32_t state) {
        table.ProcessReported(sideIsA, handle, state);
    });
}
