/*
 * Describes the eight script and microapp messages as data: each has a list of its body fields, a
 * list of trace pieces, and one row in kScriptClasses that joins the two with a fixed body length,
 * flags and a create function. VXRTScriptClasses hands out the rows. The wire layouts in
 * vxrt_wire.cpp repeat the same body offsets and lengths as plain numbers, so a field that is
 * moved or resized must change in both places. The tables are constant, and the only code that
 * touches a live message here is the block copy of the peripheral variables.
 */
#include "messages/central/vxrt/vxrt_script.h"

#include <cstring>

namespace vxrt {

// Works as one block copy because the ten elements lie side by side: 10 * 41 bytes from body
// offset 452, ending at 862, just before ECCDataLen at 864. NULs and leftover bytes are copied as
// they stand, with no stop at the end of a text, so the destination must have room for the full
// block.
void VXRTMSGRunScript::CopyPeripheralVariables(uint8_t* destination) const {
    const VXRTField& pv = run_script::PV;
    std::memcpy(destination, FieldAddress(pv), static_cast<size_t>(pv.count) * pv.width);
}

namespace {

// --- RUN_SCRIPT
namespace rs = run_script;
// Fields stand in body order, and the last one, EstimatedWaitTime, takes four bytes at 3104, which
// gives the fixed length 3108 in the class row. The three Carried fields are listed here and go
// over the wire, but no trace piece prints them.
constexpr const VXRTField* kRunScriptFields[] = {
    &rs::InvokeID,     &rs::RtrDate,
    &rs::RtrCID,       &rs::RCKSeqNo,
    &rs::CallTypeID,   &rs::JVNCalledParty,
    &rs::ScriptID,     &rs::ScriptConfig,
    &rs::CallingParty, &rs::CED,
    &rs::PV,           &rs::ECCDataLen,
    &rs::ECCData,      &rs::UUIType,
    &rs::UUI,          &rs::CallGUID,
    &rs::Carried3037,  &rs::Carried3038,
    &rs::Carried3071,  &rs::EstimatedWaitTime,
};
// Conversions and arguments are paired by position: %d takes an integer field and %s a text field.
// A field added to a format must also be added to the argument list at the same place.
const VXRTPiece kRunScriptPieces[] = {
    Fmt(" InvokeID=%d PLQ(RtrDate=%d,RtrCID=%d) RCKSeq#=%d", A(rs::InvokeID), A(rs::RtrDate), A(rs::RtrCID),
        A(rs::RCKSeqNo)),
    Fmt(" CallTypeID=%d JVNCalledParty#=%s", A(rs::CallTypeID), A(rs::JVNCalledParty)),
    Fmt(" ScriptID=%s ScriptConfig=%s", A(rs::ScriptID), A(rs::ScriptConfig)),
    Fmt(" CallingParty#=%s CED=%s", A(rs::CallingParty), A(rs::CED)),
    IfText(" CallGUID=%s", A(rs::CallGUID)),
    UUIPiece(rs::UUIType, rs::UUI),
    PVs(rs::PV),
    Fmt(" EstimatedWaitTime=%d", A(rs::EstimatedWaitTime)),
    Ctx(),
};

// --- SCRIPT_RESP
namespace sr = script_resp;
// Carried is three int32 at 24, 28 and 32, which is why CED starts at 36. ECCData ends at 492 +
// 2000 = 2492, the fixed length in the class row.
constexpr const VXRTField* kScriptRespFields[] = {&sr::InvokeID, &sr::ResultCode, &sr::Carried, &sr::CED,
                                                  &sr::PV,       &sr::ECCDataLen, &sr::ECCData};
const VXRTPiece kScriptRespPieces[] = {
    Fmt(" InvokeID=%d ResultCode=%d CED=%s", A(sr::InvokeID), A(sr::ResultCode), A(sr::CED)),
    PVs(sr::PV),
    Ctx(),
};

// --- MICROAPP_CONTEXT
namespace mc = microapp_context;
// With no PV and no ECC fields, the class row has its context flag off and a null ECC length. The
// last text ends at 814 + 256 = 1070, and the row gives that rounded up to a multiple of 4, 1072.
constexpr const VXRTField* kContextFields[] = {
    &mc::DateOfCall,     &mc::RtrCID, &mc::Currency,           &mc::CustomerID,
    &mc::MediaServerSet, &mc::Locale, &mc::SystemMediaLibrary, &mc::ApplicationMediaLibrary};
// Each 256-byte text has a piece of its own. The longest is " ApplicationMediaLibrary=" with 25
// characters plus at most 255 of text, 280 in all, which is why the row asks for a piece buffer of
// 300 and not 250.
const VXRTPiece kContextPieces[] = {
    Fmt(" DateOfCall=%d RtrCID=%d Currency=%s", A(mc::DateOfCall), A(mc::RtrCID), A(mc::Currency)),
    Fmt(" CustomerID=%s", A(mc::CustomerID)),
    Fmt(" MediaServerSet=%s", A(mc::MediaServerSet)),
    Fmt(" Locale=%s", A(mc::Locale)),
    Fmt(" SystemMediaLibrary=%s", A(mc::SystemMediaLibrary)),
    Fmt(" ApplicationMediaLibrary=%s", A(mc::ApplicationMediaLibrary)),
};

// --- MICROAPP_PLAY, MICROAPP_PLAY_CONTINUE
namespace mp = microapp_play;
// Five media specifiers of 255 bytes fill 36 to 1311, where PV starts without a gap. PV ends at
// 1721, so ECCDataLen moves up to the next multiple of 4, 1724.
constexpr const VXRTField* kPlayFields[] = {&mp::InvokeID, &mp::DateOfCall, &mp::RtrCID,
                                            &mp::BargeIn,  &mp::Continued,  &mp::MediaSpecifiers,
                                            &mp::PV,       &mp::ECCDataLen, &mp::ECCData};
// The line feed closing the first piece puts the prompts on lines of their own. The two flags are
// int32 in the body but are printed with %c, so they need YN arguments and not A.
const VXRTPiece kPlayPieces[] = {
    Fmt(" InvokeID=%d DateOfCall=%d RtrCID=%d BargeIn=%c Continued=%c\n", A(mp::InvokeID), A(mp::DateOfCall),
        A(mp::RtrCID), YN(mp::BargeIn), YN(mp::Continued)),
    Prompt("", mp::MediaSpecifiers),
    PVs(mp::PV),
    Ctx(),
};

namespace mpc = microapp_play_continue;
// Fifteen specifiers from offset 32 end at 32 + 15 * 255 = 3857, and the class row rounds this up
// to 3860.
constexpr const VXRTField* kPlayContinueFields[] = {&mpc::InvokeID, &mpc::DateOfCall, &mpc::RtrCID,
                                                    &mpc::Continued, &mpc::MediaSpecifiers};
const VXRTPiece kPlayContinuePieces[] = {
    Fmt(" InvokeID=%d DateOfCall=%d RtrCID=%d Continued=%c\n", A(mpc::InvokeID), A(mpc::DateOfCall),
        A(mpc::RtrCID), YN(mpc::Continued)),
    Prompt("", mpc::MediaSpecifiers),
};

// --- MICROAPP_COLLECT_DATA
namespace cd = microapp_collect_data;
// The three prompts follow each other 255 bytes apart, at 105, 360 and 615, and PV starts at 870.
// Here 870 + 410 = 1280 is already a multiple of 4, so ECCDataLen follows with no gap.
constexpr const VXRTField* kCollectFields[] = {
    &cd::InvokeID,
    &cd::DateOfCall,
    &cd::RtrCID,
    &cd::DTMFTerminationKey,
    &cd::BargeIn,
    &cd::ASR,
    &cd::NoEntryTimeout,
    &cd::InterdigitTimeout,
    &cd::NumOfNoEntryTries,
    &cd::NumOfInvalidEntryTries,
    &cd::MinLength,
    &cd::MaxLength,
    &cd::ASRGrammar,
    &cd::InitialPrompt,
    &cd::TimeoutPrompt,
    &cd::InvalidPrompt,
    &cd::PV,
    &cd::ECCDataLen,
    &cd::ECCData,
};
// The key is printed in hexadecimal and the other numbers in decimal. The line feed belongs to the
// last piece before the prompts and has to stay there if pieces are added or reordered.
const VXRTPiece kCollectPieces[] = {
    Fmt(" InvokeID=%d DateOfCall=%d RtrCID=%d", A(cd::InvokeID), A(cd::DateOfCall), A(cd::RtrCID)),
    Fmt(" MinLength=%d MaxLength=%d DTMFTerminationKey=0x%X BargeIn=%c", A(cd::MinLength), A(cd::MaxLength),
        A(cd::DTMFTerminationKey), YN(cd::BargeIn)),
    Fmt(" ASR=%c ASRGrammar='%s'", YN(cd::ASR), A(cd::ASRGrammar)),
    Fmt(" NoEntryTimeout=%d InterdigitTimeout=%d NumOfNoEntryTries=%d NumOfInvalidEntryTries=%d\n",
        A(cd::NoEntryTimeout), A(cd::InterdigitTimeout), A(cd::NumOfNoEntryTries),
        A(cd::NumOfInvalidEntryTries)),
    Prompt("Initial Prompt=", cd::InitialPrompt),
    Prompt("Timeout Prompt=", cd::TimeoutPrompt),
    Prompt("Invalid Prompt=", cd::InvalidPrompt),
    PVs(cd::PV),
    Ctx(),
};

// --- MICROAPP_MENU
namespace mm = microapp_menu;
// Same chain as in the collect message, but twelve bytes lower: prompts at 93, 348 and 603, PV at
// 858, ECCDataLen at 1268.
constexpr const VXRTField* kMenuFields[] = {
    &mm::InvokeID,
    &mm::DateOfCall,
    &mm::RtrCID,
    &mm::NoEntryTimeout,
    &mm::NumOfNoEntryTries,
    &mm::NumOfInvalidEntryTries,
    &mm::DTMFMenuKeys,
    &mm::BargeIn,
    &mm::ASR,
    &mm::ASRGrammar,
    &mm::InitialPrompt,
    &mm::TimeoutPrompt,
    &mm::InvalidPrompt,
    &mm::PV,
    &mm::ECCDataLen,
    &mm::ECCData,
};
const VXRTPiece kMenuPieces[] = {
    Fmt(" InvokeID=%d DateOfCall=%d RtrCID=%d", A(mm::InvokeID), A(mm::DateOfCall), A(mm::RtrCID)),
    Fmt(" DTMFMenuKeys=0x%X BargeIn=%c ASR=%c ASRGrammar='%s'", A(mm::DTMFMenuKeys), YN(mm::BargeIn),
        YN(mm::ASR), A(mm::ASRGrammar)),
    Fmt(" NoEntryTimeout=%d NumOfNoEntryTries=%d NumOfInvalidEntryTries=%d\n", A(mm::NoEntryTimeout),
        A(mm::NumOfNoEntryTries), A(mm::NumOfInvalidEntryTries)),
    Prompt("Initial Prompt=", mm::InitialPrompt),
    Prompt("Timeout Prompt=", mm::TimeoutPrompt),
    Prompt("Invalid Prompt=", mm::InvalidPrompt),
    PVs(mm::PV),
    Ctx(),
};

// --- MICROAPP_RESULT
namespace mr = microapp_result;
// PV ends at 320 + 410 = 730, so two unused bytes come before ECCDataLen at 732.
constexpr const VXRTField* kResultFields[] = {
    &mr::InvokeID, &mr::MicroappErrorCode, &mr::CED,    &mr::MicroappErrorText,
    &mr::PV,       &mr::ECCDataLen,        &mr::ECCData};
const VXRTPiece kResultPieces[] = {
    Fmt(" InvokeID=%d MicroappErrorCode=%d", A(mr::InvokeID), A(mr::MicroappErrorCode)),
    Fmt(" CED=%s", A(mr::CED)),
    Fmt(" MicroappErrorText='%s'", A(mr::MicroappErrorText)),
    PVs(mr::PV),
    Ctx(),
};

// type, name, class, fixed length, dialogue, context, trailing blank, trace head, piece buffer, defaults,
// fields, pieces, ECC length, agent-service count, counts, create
const VXRTClassInfo kScriptClasses[] = {
    {RUN_SCRIPT,
     "RUN_SCRIPT",
     "RunScript",
     3108,
     true,
     true,
     true,
     TraceHead::Dialogue,
     250,
     {},
     kRunScriptFields,
     kRunScriptPieces,
     &rs::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGRunScript>},
    {SCRIPT_RESP,
     "SCRIPT_RESP",
     "ScriptResp",
     2492,
     true,
     true,
     true,
     TraceHead::Dialogue,
     250,
     {},
     kScriptRespFields,
     kScriptRespPieces,
     &sr::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGScriptResp>},
    {MICROAPP_CONTEXT,
     "MICROAPP_CONTEXT",
     "MicroappContext",
     1072,
     true,
     false,
     true,
     TraceHead::Dialogue,
     300,
     {},
     kContextFields,
     kContextPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGMicroappContext>},
    {MICROAPP_PLAY,
     "MICROAPP_PLAY",
     "MicroappPlay",
     3728,
     true,
     true,
     true,
     TraceHead::Dialogue,
     250,
     {},
     kPlayFields,
     kPlayPieces,
     &mp::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGMicroappPlay>},
    {MICROAPP_PLAY_CONTINUE,
     "MICROAPP_PLAY_CONTINUE",
     "MicroappPlayContinue",
     3860,
     true,
     false,
     true,
     TraceHead::Dialogue,
     250,
     {},
     kPlayContinueFields,
     kPlayContinuePieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGMicroappPlayContinue>},
    {MICROAPP_COLLECT_DATA,
     "MICROAPP_COLLECT_DATA",
     "MicroappCollectData",
     3284,
     true,
     true,
     true,
     TraceHead::Dialogue,
     250,
     {},
     kCollectFields,
     kCollectPieces,
     &cd::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGMicroappCollectData>},
    {MICROAPP_MENU,
     "MICROAPP_MENU",
     "MicroappMenu",
     3272,
     true,
     true,
     true,
     TraceHead::Dialogue,
     250,
     {},
     kMenuFields,
     kMenuPieces,
     &mm::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGMicroappMenu>},
    {MICROAPP_RESULT,
     "MICROAPP_RESULT",
     "MicroappResult",
     2736,
     true,
     true,
     true,
     TraceHead::Dialogue,
     300,
     {},
     kResultFields,
     kResultPieces,
     &mr::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGMicroappResult>},
};

}  // namespace

// The span views a static array and stays valid for the whole run. Its length comes from the array
// itself, so a row added to the table is handed out without a change here.
std::span<const VXRTClassInfo> VXRTScriptClasses() {
    return kScriptClasses;
}

}  // namespace vxrt
