// Whether a message-mode endpoint of the runtime directory ("<runtime dir>/pipes/<name>") is served by a
// live process: a server that finds its name taken by another process does without its pipe.
#pragma once

#include <string>

namespace platform {

// True when a connection to the endpoint succeeds (the probe connection is closed at once).
bool PipeEndpointServed(const std::string& pipeName);

}  // namespace platform
