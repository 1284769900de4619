// VXRT script and microapp messages: RUN_SCRIPT and SCRIPT_RESP; MICROAPP_CONTEXT, MICROAPP_PLAY,
// MICROAPP_PLAY_CONTINUE, MICROAPP_COLLECT_DATA, MICROAPP_MENU and MICROAPP_RESULT. All are dialogue
// messages; all but MICROAPP_CONTEXT and MICROAPP_PLAY_CONTINUE carry expanded call context. Field
// offsets are body offsets.
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

namespace run_script {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 864);
}
namespace script_resp {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 488);
}
namespace microapp_play {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1724);
}
namespace microapp_collect_data {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1280);
}
namespace microapp_menu {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1268);
}
namespace microapp_result {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 732);
}

VXRT_CLASS(RunScript, ContextDialogMSG, RUN_SCRIPT);
VXRT_CLASS(ScriptResp, ContextDialogMSG, SCRIPT_RESP);
VXRT_CLASS(MicroappContext, DialogMSG, MICROAPP_CONTEXT);
VXRT_CLASS(MicroappPlay, ContextDialogMSG, MICROAPP_PLAY);
VXRT_CLASS(MicroappPlayContinue, DialogMSG, MICROAPP_PLAY_CONTINUE);
VXRT_CLASS(MicroappCollectData, ContextDialogMSG, MICROAPP_COLLECT_DATA);
VXRT_CLASS(MicroappMenu, ContextDialogMSG, MICROAPP_MENU);
VXRT_CLASS(MicroappResult, ContextDialogMSG, MICROAPP_RESULT);

}  // namespace vxrt
