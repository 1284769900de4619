/*
 * Opens the client's key read-only under the given root; a failed open, a failed read or an empty
 * value gives -1.
 */
#include "model/peripheral/qtf_link/qtf_recorded_handles.h"

int32_t RecordedQtfHandle(const std::string& regBase, const std::string& clientName, RegHandle root) {
    const std::string path =
        "SOFTWARE\\Velmora Systems, Inc.\\" + regBase + "\\XRB\\CurrentVersion\\Clients\\" + clientName;
    RegistryKey key;
    if (key.Open(path.c_str(), platform::kKeyRead, root) == 0) return -1;
    uint8_t value[4] = {};
    uint32_t type = 0;
    uint32_t size = sizeof value;
    if (key.QueryValue("Handle", &type, &size, value) == 0 || size == 0) return -1;
    // A stored 5 is held as 05 00 00 00, so it returns 5.
    return value[0];
}
