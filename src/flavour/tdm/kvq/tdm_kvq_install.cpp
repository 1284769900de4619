/*
 * Puts the TDM forms of the KVQ input in place: it switches two classes to their TDM member lists,
 * hands over one form object per hook, then registers handlers on the dispatcher.
 */
#include "flavour/tdm/kvq/tdm_kvq_install.h"

#include "flavour/tdm/kvq/tdm_interrupt_restore.h"
#include "flavour/tdm/kvq/tdm_kvq_agent_requests.h"
#include "flavour/tdm/kvq/tdm_kvq_input.h"
#include "flavour/tdm/kvq/tdm_kvq_input_form.h"
#include "model/tasks/task_obj.h"
#include "operations/app_paths/session_init.h"

void InstallTdmKvqForms(CTIDispatcher& dispatcher) {
    AppInitMember::SetTDMMembers(true);
    TaskObj::SetTDMMembers(true);
    // Static, because the setter gets only its address and the form must outlive this call.
    static tdm_kvq::TdmKVQInputForm form;
    SetKVQInputForm(&form);
    static tdm_kvq::TdmKVQPreCallForm preCalls;
    SetKVQPreCallForm(&preCalls);
    static tdm_kvq::TdmInterruptRestoreForm interruptRestore;
    SetInterruptRestoreForm(&interruptRestore);
    tdm_kvq::RegisterTdmKVQHandlers(dispatcher);
    // Over the agent configuration's providers, the TDM agent configuration's among them (installed before).
    tdm_kvq::InstallTdmConfiguredSkillGroupLogins();
}
