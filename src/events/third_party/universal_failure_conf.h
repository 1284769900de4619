// The universal failure confirmation (class 5, type 53) that answers a third-party request at once.
#pragma once

#include <cstdint>

#include "messages/peripheral/csta/csta_image.h"

// The confirmation of `error` for the peripheral with the request's invoke id and client invoke id, its
// private data (area 2) included, into `image`.
void BuildUniversalFailureConf(int32_t peripheralID, int32_t invokeID, int32_t clientInvokeID, int32_t error,
                               CSTAImage& image);
