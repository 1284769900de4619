// The XRB handle of a QTF client as a recorded node's registry holds it, for the QTF blocks of a
// playback run: the value "Handle" of the key
// SOFTWARE\Velmora Systems, Inc.\<registry base>\XRB\CurrentVersion\Clients\<client name>.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/registry/registry_key.h"

// The handle (its first byte, 0 to 255), or -1 when the key or the value is missing.
int32_t RecordedQtfHandle(const std::string& regBase, const std::string& clientName,
                          RegHandle root = HKEY_LOCAL_MACHINE);
