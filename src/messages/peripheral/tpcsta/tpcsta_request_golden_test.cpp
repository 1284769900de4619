// Golden layout of a TPCSTA request that carries call data: a consultation call with every field set to a
// value of its own, compared byte for byte with the layout's offsets (literal here): the fixed part from
// image offset 16 {ActiveCall ConnectionID at 0, CalledDevice text[64] at 72}, the call-data record from
// area-2 data offset 34, 2808 bytes, an odd ECC block at its end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void Put16(Bytes& b, size_t at, int16_t v) {
    b[at] = static_cast<uint8_t>(static_cast<uint16_t>(v));
    b[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
void PutText(Bytes& b, size_t at, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}

using RequestGoldenTest = lnq_test::LnqTest;

TEST_F(RequestGoldenTest, AConsultationCallCarriesEveryFieldAtItsOffset) {
    using M = TPCSTAConsultationCallMsg;
    M message(0x1388, 0x0A0B0C0D, 0x01020304);
    message.SetConnectionID(M::kActiveCall, 0x11223344, "active-dev", 1);
    message.SetText(M::kCalledDevice, "called-dev");
    message.SetInt(M::kCallPlacement, 0x101);
    message.SetInt(M::kCallManner, 0x102);
    message.SetInt(M::kConsultType, 0x103);
    message.SetInt(M::kAlertRings, 0x104);
    message.SetInt(M::kCallOption, 0x105);
    message.SetInt(M::kFacilityType, 0x106);
    message.SetInt(M::kAnsMachTreat, 0x107);
    message.SetInt(M::kUnnamedInt16, 0x108);
    message.SetInt(M::kUnnamedInt16b, 0x109);
    uint8_t variables[410] = {};
    for (int i = 0; i < 10; ++i)
        std::snprintf(reinterpret_cast<char*>(variables) + 41 * i, 41, "pv%d", i + 1);
    message.SetCallVariables(variables);
    const uint8_t uui[3] = {0xC1, 0xC2, 0xC3};
    message.SetUserToUserData(uui, 3, 7);
    message.SetText(M::kWrapup, "wrap-up");
    message.SetText(M::kFacilityCode, "facility");
    message.SetText(M::kAuthorizationCode, "author");
    message.SetText(M::kAccountCode, "account");
    message.SetText(M::kCallingDevice, "calling-dev");
    const uint8_t ecc[5] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5};
    message.SetECC(5, ecc);

    Bytes fixed(136, 0);
    Put32(fixed, 0, 0x11223344);
    PutText(fixed, 4, "active-dev");
    Put32(fixed, 68, 1);
    PutText(fixed, 72, "called-dev");
    const uint8_t* image = message.Image().bytes;
    EXPECT_EQ(Bytes(image + 4, image + 6), (Bytes{13, 0}));  // eventType
    EXPECT_EQ(Bytes(image + 16, image + 16 + fixed.size()), fixed);

    Bytes record(2808, 0);
    for (auto [at, v] : {std::pair<size_t, int32_t>{0, 0x101},
                         {4, 0x102},
                         {8, 0x103},
                         {16, 0x105},
                         {20, 0x106},
                         {24, 0x107}})
        Put32(record, at, v);
    Put16(record, 12, 0x104);
    Put16(record, 28, 0x108);
    Put16(record, 30, 0x109);
    std::memcpy(record.data() + 32, variables, sizeof variables);
    Put16(record, 442, 3);
    Put16(record, 444, 7);
    std::memcpy(record.data() + 446, uui, sizeof uui);
    PutText(record, 577, "wrap-up");
    PutText(record, 617, "facility");
    PutText(record, 657, "author");
    PutText(record, 697, "account");
    PutText(record, 737, "calling-dev");
    Put32(record, 804, 5);
    std::memcpy(record.data() + 808, ecc, sizeof ecc);
    const uint8_t* area2 = message.Area2();
    EXPECT_EQ(Bytes(area2 + 32, area2 + 34), (Bytes{0xF8, 0x0A}));  // used length 2808
    const Bytes held(area2 + 34, area2 + 34 + record.size());
    for (size_t i = 0; i < record.size(); ++i) {
        if (held[i] != record[i]) {
            ADD_FAILURE() << "record byte " << i << " is " << int{held[i]} << ", not " << int{record[i]};
            break;
        }
    }
}

}  // namespace
