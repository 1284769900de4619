/*
 * Picks one peripheral of a control block for a call, by dialed number and trunk or by a label.
 * Apart from the shortcut for a lone peripheral, candidates are taken in index order, limited to
 * routing client types and tested through the installed RoutingClientPeripherals. The search by
 * number and trunk refuses an ambiguous result, while the label search takes the first match. Null
 * means that no peripheral was chosen.
 */
#include <string>
#include <vector>

#include "config/model_objects/dialed_number.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/routing_client_peripherals.h"
#include "routing/call_source/vru_component_tables.h"

QVO_SEAM_DEFINE(RoutingClientPeripherals)

bool RoutingClientPeripherals::HasDialedNumber(PeripheralBase& peripheral, const std::string& dialedNumber) {
    DialedNumberTables* tables = DialedNumberTablesOf(peripheral);
    // A peripheral without dialed number tables counts as having no numbers.
    return tables != nullptr && tables->FindDialedNumberByString(dialedNumber) != nullptr;
}

namespace {

using call_source::IsRoutingClientType;

// A negative peripheralID selects the failure message. The form labels are numbered separately for
// the two messages: "(2)" is a match on trunk and number in the first, but no match at all in the
// second.
void TraceChoice(const char* form, int32_t peripheralID, const char* dn, const char* ani, int32_t trunk) {
    if (!TraceSimplifiedCalls()) return;
    if (peripheralID >= 0) {
        LNQTraceMessage("FindPeripheralRoutingClient(PID=%d):%s DN=%s ANI=%s TG=%d", peripheralID, form, dn,
                        ani, trunk);
    } else {
        LNQTraceMessage("FindPeripheralRoutingClient:%s NO RC Configured for DN=%s ANI=%s TG=%d", form, dn,
                        ani, trunk);
    }
}

}  // namespace

PeripheralBase* FindPeripheralRoutingClient(QVOCtrlBlock& block, const char* dnText, const char* aniText,
                                            int32_t trunkNumber) {
    const char* dn = dnText != nullptr ? dnText : "";
    const char* ani = aniText != nullptr ? aniText : "";
    // A lone peripheral is returned without a check of its type, trunks or numbers; an empty slot
    // gives null.
    if (block.GetNumPeripherals() == 1) {
        PeripheralBase* only = block.GetPeripheral(0);
        if (only != nullptr) TraceChoice("(1)", only->GetPeripheralID(), dn, ani, trunkNumber);
        return only;
    }
    RoutingClientPeripherals& peripherals = GetRoutingClientPeripherals();
    std::vector<PeripheralBase*> byTrunk, byNumber, byBoth;
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheral(i);
        if (peripheral == nullptr || !IsRoutingClientType(peripheral->GetClientType())) continue;
        const bool trunk = peripherals.HasTrunk(*peripheral, trunkNumber);
        const bool number = peripherals.HasDialedNumber(*peripheral, dn);
        if (trunk) byTrunk.push_back(peripheral);
        if (number) byNumber.push_back(peripheral);
        if (trunk && number) byBoth.push_back(peripheral);
    }
    if (byBoth.size() == 1) {
        TraceChoice("(2)", byBoth.front()->GetPeripheralID(), dn, ani, trunkNumber);
        return byBoth.front();
    }
    // Each of these peripherals is also in byNumber and byTrunk, so the single-match tests below
    // could not succeed either; returning here gives the case its own trace label.
    if (byBoth.size() > 1) {
        TraceChoice("(1)", -1, dn, ani, trunkNumber);
        return nullptr;
    }
    // With no full match the number outranks the trunk: if A has the number and B the trunk, A is
    // chosen. If two have the number and only C the trunk, C is chosen below.
    if (byNumber.size() == 1) {
        TraceChoice("(3)", byNumber.front()->GetPeripheralID(), dn, ani, trunkNumber);
        return byNumber.front();
    }
    if (byTrunk.size() == 1) {
        TraceChoice("(4)", byTrunk.front()->GetPeripheralID(), dn, ani, trunkNumber);
        return byTrunk.front();
    }
    // Neither list has exactly one entry here, so "(3)" means that at least one holds two or more.
    TraceChoice(byTrunk.empty() && byNumber.empty() ? "(2)" : "(3)", -1, dn, ani, trunkNumber);
    return nullptr;
}

PeripheralBase* FindPeripheralRoutingClientByLabel(QVOCtrlBlock& block, const char* labelText) {
    const std::string label = labelText != nullptr ? labelText : "";
    RoutingClientPeripherals& peripherals = GetRoutingClientPeripherals();
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheral(i);
        if (peripheral == nullptr || !IsRoutingClientType(peripheral->GetClientType())) continue;
        // The label is looked up among the dialed numbers, and even a lone peripheral must pass
        // this test.
        if (!peripherals.HasDialedNumber(*peripheral, label)) continue;
        if (TraceSimplifiedCalls())
            LNQTraceMessage("FindPeripheralRoutingClient(PID=%d):Label=%s.", peripheral->GetPeripheralID(),
                            label.c_str());
        return peripheral;
    }
    return nullptr;
}
