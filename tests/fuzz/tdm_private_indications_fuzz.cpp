// Fuzz target for the private indications that qvo-tdm reads itself: the input is an area 2's data (the
// private type, then its record; the used length is the input's length, at most the area's data). The
// call-parameter, call-party and RTP records must be read within the used length (a call reference id no
// longer than its field); a QTF termination call detail the reader takes gives its statistics, whose
// disposition is the record's or, for an abandon, a short call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flavour/tdm/indications/tdm_party_indications.h"
#include "flavour/tdm/indications/tdm_private_indications.h"
#include "flavour/tdm/indications/tdm_tcd_statistics.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace {

struct Ignore : tdm_qtf::QtfTcdReporter {
    void Refused(const char*, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t area[kPrivateArea2Size];
    std::memset(area, 0xA5, sizeof area);
    const size_t used = std::min(size, kPrivateArea2DataMax);
    std::memcpy(PrivateDataAt(area, 0), data, used);
    platform::StoreU16(area + kPrivateDataLengthOffset, static_cast<uint16_t>(used));
    tdm_indications::CallSetParameterRecord parameters;
    if (tdm_indications::ReadCallSetParameterRecord(area, &parameters) &&
        used < 4 + tdm_indications::kCallSetParameterRecordSize)
        std::abort();
    tdm_indications::TdmCallPartyUpdateRecord party;
    if (tdm_indications::ReadTdmCallPartyUpdateRecord(area, &party) &&
        (used < 4 + tdm_indications::kTdmCallPartyUpdateRecordSize ||
         party.callReferenceID.size() > tdm_indications::kTdmCallReferenceIDSize ||
         party.party.agentExtension.size() > 64))
        std::abort();
    for (int32_t type : {tdm_indications::kPrivateTypeRTPStarted, tdm_indications::kPrivateTypeRTPStopped}) {
        tdm_indications::RTPRecord rtp;
        const size_t size = type == tdm_indications::kPrivateTypeRTPStarted
                                ? tdm_indications::kRTPStartedRecordSize
                                : tdm_indications::kRTPStoppedRecordSize;
        if (tdm_indications::ReadRTPRecord(area, type, &rtp) &&
            (used < 4 + size || rtp.clientAddress.size() > 64))
            std::abort();
    }
    if (used < 4) return 0;
    Ignore reporter;
    tdm_qtf::QtfTcdStructure checked;
    const uint8_t* begin = PrivateDataAt(area, 4);
    const uint8_t* end = PrivateDataAt(area, used);
    if (!tdm_qtf::ReadQtfTcd(begin, end, &checked, reporter)) return 0;
    tdm_indications::QtfTcdBytes tcd{};
    std::memcpy(tcd.data(), begin, std::min(static_cast<size_t>(end - begin), tcd.size()));
    for (bool withCall : {false, true}) {
        const tdm_indications::TcdStatistics s = tdm_indications::TcdStatisticsOf(tcd, withCall, 30, 10);
        if (s.serviceDisposition != tcd[13] && s.serviceDisposition != tdm_indications::kDBCDShort)
            std::abort();
        if (!s.counted && (!s.skillGroup.empty() || !s.service.empty())) std::abort();
    }
    return 0;
}
