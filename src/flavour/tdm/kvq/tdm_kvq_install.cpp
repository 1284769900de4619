#include "flavour/tdm/kvq/tdm_kvq_install.h"

#include "flavour/tdm/kvq/tdm_kvq_input.h"
#include "flavour/tdm/kvq/tdm_kvq_input_form.h"

void InstallTdmKvqForms(CTIDispatcher& dispatcher) {
    static tdm_kvq::TdmKVQInputForm form;
    SetKVQInputForm(&form);
    static tdm_kvq::TdmKVQPreCallForm preCalls;
    SetKVQPreCallForm(&preCalls);
    tdm_kvq::RegisterTdmKVQHandlers(dispatcher);
}
