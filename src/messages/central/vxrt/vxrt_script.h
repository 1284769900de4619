// VXRT script and microapp messages: RUN_SCRIPT and SCRIPT_RESP; MICROAPP_CONTEXT, MICROAPP_PLAY,
// MICROAPP_PLAY_CONTINUE, MICROAPP_COLLECT_DATA, MICROAPP_MENU and MICROAPP_RESULT. All are dialogue
// messages; all but MICROAPP_CONTEXT and MICROAPP_PLAY_CONTINUE carry expanded call context. Field
// offsets are body offsets; media specifiers are 255 bytes (vxrt_text.h).
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

namespace run_script {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField RtrDate = Int32("RtrDate", 20);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 24);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 28);
inline constexpr VXRTField CallTypeID = Int32("CallTypeID", 32);
inline constexpr VXRTField JVNCalledParty = Text("JVNCalledParty#", 36, 40);
inline constexpr VXRTField ScriptID = Text("ScriptID", 76, 40);
inline constexpr VXRTField ScriptConfig = Text("ScriptConfig", 116, 256);
inline constexpr VXRTField CallingParty = Text("CallingParty#", 372, 40);
inline constexpr VXRTField CED = Text("CED", 412, 40);
inline constexpr VXRTField PV = Text("PV", 452, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 864);
inline constexpr VXRTField ECCData = Bytes("ECCData", 868, 2000);
inline constexpr VXRTField UUIType = Int32("UUIType", 2868);
inline constexpr VXRTField UUI = Text("UUI", 2872, 132);
inline constexpr VXRTField CallGUID = Text("CallGUID", 3004, 33);
inline constexpr VXRTField Carried3037 = UInt8("Carried3037", 3037);
inline constexpr VXRTField Carried3038 = Text("Carried3038", 3038, 33);
inline constexpr VXRTField Carried3071 = Text("Carried3071", 3071, 33);
inline constexpr VXRTField EstimatedWaitTime = Int32("EstimatedWaitTime", 3104);
}  // namespace run_script

namespace script_resp {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField ResultCode = Int32("ResultCode", 20);
inline constexpr VXRTField Carried = Int32("Carried", 24, 3);
inline constexpr VXRTField CED = Text("CED", 36, 40);
inline constexpr VXRTField PV = Text("PV", 76, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 488);
inline constexpr VXRTField ECCData = Bytes("ECCData", 492, 2000);
}  // namespace script_resp

namespace microapp_context {
inline constexpr VXRTField DateOfCall = Int32("DateOfCall", 16);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 20);
inline constexpr VXRTField Currency = Text("Currency", 24, 11);
inline constexpr VXRTField CustomerID = Text("CustomerID", 35, 256);
inline constexpr VXRTField MediaServerSet = Text("MediaServerSet", 291, 256);
inline constexpr VXRTField Locale = Text("Locale", 547, 11);
inline constexpr VXRTField SystemMediaLibrary = Text("SystemMediaLibrary", 558, 256);
inline constexpr VXRTField ApplicationMediaLibrary = Text("ApplicationMediaLibrary", 814, 256);
}  // namespace microapp_context

namespace microapp_play {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField DateOfCall = Int32("DateOfCall", 20);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 24);
inline constexpr VXRTField BargeIn = Int32("BargeIn", 28);
inline constexpr VXRTField Continued = Int32("Continued", 32);
inline constexpr VXRTField MediaSpecifiers = Media("MediaSpecifiers", 36, 5);
inline constexpr VXRTField PV = Text("PV", 1311, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1724);
inline constexpr VXRTField ECCData = Bytes("ECCData", 1728, 2000);
}  // namespace microapp_play

namespace microapp_play_continue {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField DateOfCall = Int32("DateOfCall", 20);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 24);
inline constexpr VXRTField Continued = Int32("Continued", 28);
inline constexpr VXRTField MediaSpecifiers = Media("MediaSpecifiers", 32, 15);
}  // namespace microapp_play_continue

namespace microapp_collect_data {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField DateOfCall = Int32("DateOfCall", 20);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 24);
inline constexpr VXRTField DTMFTerminationKey = Int32("DTMFTerminationKey", 28);
inline constexpr VXRTField BargeIn = Int32("BargeIn", 32);
inline constexpr VXRTField ASR = Int32("ASR", 36);
inline constexpr VXRTField NoEntryTimeout = Int32("NoEntryTimeout", 40);
inline constexpr VXRTField InterdigitTimeout = Int32("InterdigitTimeout", 44);
inline constexpr VXRTField NumOfNoEntryTries = Int32("NumOfNoEntryTries", 48);
inline constexpr VXRTField NumOfInvalidEntryTries = Int32("NumOfInvalidEntryTries", 52);
inline constexpr VXRTField MinLength = Int32("MinLength", 56);
inline constexpr VXRTField MaxLength = Int32("MaxLength", 60);
inline constexpr VXRTField ASRGrammar = Text("ASRGrammar", 64, 41);
inline constexpr VXRTField InitialPrompt = Media("InitialPrompt", 105);
inline constexpr VXRTField TimeoutPrompt = Media("TimeoutPrompt", 360);
inline constexpr VXRTField InvalidPrompt = Media("InvalidPrompt", 615);
inline constexpr VXRTField PV = Text("PV", 870, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1280);
inline constexpr VXRTField ECCData = Bytes("ECCData", 1284, 2000);
}  // namespace microapp_collect_data

namespace microapp_menu {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField DateOfCall = Int32("DateOfCall", 20);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 24);
inline constexpr VXRTField NoEntryTimeout = Int32("NoEntryTimeout", 28);
inline constexpr VXRTField NumOfNoEntryTries = Int32("NumOfNoEntryTries", 32);
inline constexpr VXRTField NumOfInvalidEntryTries = Int32("NumOfInvalidEntryTries", 36);
inline constexpr VXRTField DTMFMenuKeys = Int32("DTMFMenuKeys", 40);
inline constexpr VXRTField BargeIn = Int32("BargeIn", 44);
inline constexpr VXRTField ASR = Int32("ASR", 48);
inline constexpr VXRTField ASRGrammar = Text("ASRGrammar", 52, 41);
inline constexpr VXRTField InitialPrompt = Media("InitialPrompt", 93);
inline constexpr VXRTField TimeoutPrompt = Media("TimeoutPrompt", 348);
inline constexpr VXRTField InvalidPrompt = Media("InvalidPrompt", 603);
inline constexpr VXRTField PV = Text("PV", 858, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1268);
inline constexpr VXRTField ECCData = Bytes("ECCData", 1272, 2000);
}  // namespace microapp_menu

namespace microapp_result {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField MicroappErrorCode = Int32("MicroappErrorCode", 20);
inline constexpr VXRTField CED = Text("CED", 24, 40);
inline constexpr VXRTField MicroappErrorText = Text("MicroappErrorText", 64, 256);
inline constexpr VXRTField PV = Text("PV", 320, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 732);
inline constexpr VXRTField ECCData = Bytes("ECCData", 736, 2000);
}  // namespace microapp_result

VXRT_CLASS_BEGIN(RunScript, ContextDialogMSG, RUN_SCRIPT)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(run_script::PV, i);
}
// Copies the ten 41-byte peripheral variables (410 bytes) to destination.
void CopyPeripheralVariables(uint8_t* destination) const;
};

VXRT_CLASS_BEGIN(ScriptResp, ContextDialogMSG, SCRIPT_RESP)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(script_resp::PV, i);
}
}
;

VXRT_CLASS(MicroappContext, DialogMSG, MICROAPP_CONTEXT);

VXRT_CLASS_BEGIN(MicroappPlay, ContextDialogMSG, MICROAPP_PLAY)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(microapp_play::PV, i);
}
}
;

VXRT_CLASS(MicroappPlayContinue, DialogMSG, MICROAPP_PLAY_CONTINUE);

VXRT_CLASS_BEGIN(MicroappCollectData, ContextDialogMSG, MICROAPP_COLLECT_DATA)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(microapp_collect_data::PV, i);
}
}
;

VXRT_CLASS_BEGIN(MicroappMenu, ContextDialogMSG, MICROAPP_MENU)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(microapp_menu::PV, i);
}
}
;

VXRT_CLASS_BEGIN(MicroappResult, ContextDialogMSG, MICROAPP_RESULT)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(microapp_result::PV, i);
}
}
;

}  // namespace vxrt
