// The KVQ sending of one flavour. The program entry, the one translation unit compiled with the flavour
// switch (QVO_FLAVOUR_TVL or QVO_FLAVOUR_TDM), calls EnableKVQSendFlavour before the process starts.
#pragma once

#include "messages/peripheral/kvq/kvq_send.h"

inline void EnableKVQSendFlavour() {
#ifdef QVO_FLAVOUR_TDM
    SetKVQSendFlavour(KVQSendFlavour::TDM);
#else
    SetKVQSendFlavour(KVQSendFlavour::TVL);
#endif
}
