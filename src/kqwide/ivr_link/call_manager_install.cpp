#include "kqwide/ivr_link/call_manager_install.h"

#include "kqwide/ivr_link/ivr_links.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"

namespace {

class LinkedCallManagers : public IVRCallManagers {
  public:
    Peripheral* FirstCallManager(Peripheral& ivr) override {
        return dynamic_cast<Peripheral*>(IVRLinks().FirstAgentPeripheral(ivr));
    }
};

}  // namespace

void InstallIVRCallManagers() {
    static LinkedCallManagers provider;
    SetIVRCallManagers(&provider);
}
