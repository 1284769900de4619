// Whether the CTI server's requests and the answers to them carry the client's unique instance id. qvo-tvl's
// do (the default); qvo-tdm's carry none: the answers send an empty text in its place and no trace names it.
// Set once at start-up, before the main loop; read on the main thread.
#pragma once

namespace cti_relay {

void SetUniqueInstanceIDCarried(bool carried);
bool UniqueInstanceIDCarried();

}  // namespace cti_relay
