/*
 * Holds one process-wide flag, true until the setter changes it, with no locking around it.
 */
#include "events/cti_relay/cti_instance_id.h"

namespace cti_relay {

namespace {
bool g_UniqueInstanceIDCarried = true;
}  // namespace

void SetUniqueInstanceIDCarried(bool carried) {
    g_UniqueInstanceIDCarried = carried;
}

bool UniqueInstanceIDCarried() {
    return g_UniqueInstanceIDCarried;
}

}  // namespace cti_relay
