/*
 * Keeps a single process-wide maker in a function-local static that starts out empty, and passes
 * each creation request through it. A refused registration leaves the installed maker in place, so
 * replacing one takes RemovePeripheralMaker first.
 */
#include "controller/peripheral_base/peripheral_maker.h"

#include <utility>

#include "foundation/lnq/lnq.h"

namespace {

PeripheralMaker& Registered() {
    static PeripheralMaker maker;
    return maker;
}

}  // namespace

bool RegisterPeripheralMaker(PeripheralMaker maker) {
    if (!maker || Registered()) {
        LNQTraceMessage("Peripheral maker refused (%s)", !maker ? "none given" : "one is registered");
        return false;
    }
    Registered() = std::move(maker);
    return true;
}

void RemovePeripheralMaker() {
    Registered() = nullptr;
}

PeripheralBase* MakePeripheral(int32_t peripheralID, const char* name, int32_t clientType) {
    if (!Registered()) {
        LNQTraceMessage("Peripheral %d not made: no peripheral model is registered", peripheralID);
        return nullptr;
    }
    return Registered()(peripheralID, name, clientType);
}
