/*
 * Binds the peripheral-data class to the PD service: the handler passes header and body on
 * unchanged, and the class's trace flag getter is registered beside it.
 */
#include "intake/node/pd_message_intake.h"

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "intake/input/qvo_input.h"
#include "operations/pd_service/pd_service.h"

bool RegisterPdMessageIntake(QVOInput& input) {
    return input.Classes().Register(
        ic::kClassPD,
        {"ProcessPDMsgs",
         [](const XrbHeader& header, const uint8_t* body) { pd_service::ProcessPDMsgs(header, body); },
         &GlobalObject::GetTracePDMessages, kTraceTypePD, ",", true});
}
