/*
 * Feeds hand-built vendor areas to the private-data reader and checks what comes out. An area's
 * bytes go through the reader, picked by vendor and event, into an AcdWorkingValues, whose members
 * or formatted trace are then compared. The reset tests carry one values object through several
 * reads and compare it with new values through EveryField, so a leftover of an earlier record
 * shows up. Further tests pin the bounds of texts, short data and the expanded call context, and
 * the table that turns a client type into a record. The reader into defaults is called here only
 * on values that are new or have just been set back.
 */
#include "flavour/tdm/peripheral/acd_private_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "flavour/tdm/peripheral/acd_private_data_images.h"
#include "messages/peripheral/csta/private_data.h"

namespace acd_private_data_test_local {

using acd_images::Area;
using I = AcdInterpretation;
using E = AcdEventKind;

// Keeps the refusals in the order they arrive, so a test can check both which code was given and
// how often. The reason is copied into a string, so it does not depend on how long the caller's
// text lives.
struct Refusals : CSTAReadReporter {
    std::vector<uint32_t> codes;
    std::vector<std::string> reasons;
    void Refused(uint32_t code, const char* reason) override {
        codes.push_back(code);
        reasons.emplace_back(reason);
    }
};

// Covers fields from the first offset of the record to its last: the call reference sits at 2152
// with a width of 20, which ends exactly at the 2172 data bytes of the area. A shift in any offset
// checked here shows as a wrong value.
TEST(AcdPrivateData, GoldenATTEstablishedRecordDecodes) {
    const Area area = acd_images::ATTEstablished();
    AcdWorkingValues values;
    Refusals refusals;
    ASSERT_TRUE(ReadAcdPrivateData(I::kATT, E::kEstablished, area.bytes.data(), area.bytes.size(), &values,
                                   &refusals));
    EXPECT_TRUE(refusals.codes.empty());
    EXPECT_STREQ(values.record, "ATTPrivate");
    // The skill-group key keeps its priority: 21 with priority 2.
    EXPECT_EQ(values.skillGroup, 0x02000015);
    EXPECT_EQ(values.lineHandle, 7);
    EXPECT_EQ(values.lineType, 1);
    EXPECT_EQ(values.duration, 12);
    EXPECT_EQ(values.nonMonitoredCallID, 1);
    EXPECT_EQ(values.ani, "5551234");
    EXPECT_EQ(values.trunkGroupNumber, 3);
    EXPECT_EQ(values.trunkNumber, 9);
    // The connection starts at data offset 76: the call id takes 4 bytes, the device text 64 bytes
    // from 80, and the type follows at 144. The type is also 76, which is a value in the record
    // and not the offset.
    EXPECT_EQ(values.originalDestConn.callID, 77);
    EXPECT_EQ(values.originalDestConn.deviceID, "4001");
    EXPECT_EQ(values.originalDestConn.devIDType, 76);
    EXPECT_EQ(values.callReferenceID, "REF-0001");
    EXPECT_EQ(values.service, -1);  // not in the record: the default
    // Only a prefix is compared. It is 46 characters long and ends inside the label of the line
    // handle, enough to show the skill group split up: 0x02000015 has 2 in its top byte and 0x15,
    // that is 21, below it.
    EXPECT_EQ(FormatAcdWorkingValues(I::kATT, E::kEstablished, values).substr(0, 46),
              "ATTPrivate: SG=21 (0x2000015) priority=2 lineH");
}

// The line traced for a record, in the handlers' own words where they name them; the records traced by
// their handler (with what it takes of them) give none here.
TEST(AcdPrivateData, EachRecordIsTracedInItsHandlersWords) {
    // One set of values serves all the cases below, so a difference between two expected lines
    // comes from the vendor and event alone.
    AcdWorkingValues v;
    v.service = 11;
    // Shows both ways the key is traced: ATT established and transferred split it into SG=21 and
    // priority=2, while other records print the whole number in decimal, 0x02000000 + 21 =
    // 33554453.
    v.skillGroup = 0x02000015;
    v.lineHandle = 2;
    v.lineType = 0;
    v.duration = 30;
    v.nonMonitoredCallID = 1;
    v.ani = "5551234";
    v.dnis = "8000";
    v.callerEnteredDigits = "77";
    // An empty text keeps its label in the trace: ATT offered gives "LoginDigits= " with nothing
    // between the sign and the blank.
    v.loginDigits = "";
    v.digitsDialed = "9123";
    v.trunkGroupNumber = 5;
    v.trunkNumber = 12;
    // Zero is a value to be traced, not an absent one: it prints as F, as the 1 in
    // nonMonitoredCallID prints as T.
    v.multipleAlert = 0;
    v.termCall = 4;
    v.ucid = 6;
    v.agentExtension = "4001";
    v.answerPort = 8;
    v.secondsBeforeQueued = 20;
    v.secondsDelayTime = 5;
    v.coc = {41, "5000", 0};
    // The device type is 1 here and 0 in the other two connections, so the cases see both words:
    // Dynamic for 1 and Static for 0.
    v.originalDestConn = {42, "4002", 1};
    v.consultationsOrigCall = {43, "4003", 0};
    v.routeRequestType = 32;
    v.devNum = 3;
    v.devType = 70;
    v.routeDNIS = "8001";
    v.mrDomainID = 2;
    v.routerCallKeyDay = 150000;
    v.routerCallID = 66;
    v.routerCallKeySequence = 1;
    v.destSkillTargetID = 5001;
    v.eccSize = 0;
    // The whole line is compared, so the spelling of the labels is part of what is pinned. It
    // differs between records: ATT offered writes devID and lower-case coc, ATT alerting writes
    // DevID, and Meridian route data writes COC and Cid. Unifying the labels in the formatter
    // would break these cases.
    const struct {
        I vendor;
        E event;
        const char* line;
    } cases[] = {
        {I::kATT, E::kEstablished,
         "ATTPrivate: SG=21 (0x2000015) priority=2 lineHdl=2 lineType=0 duration=30 nonMonitoredCallID=T "
         "ANI=5551234 OriginalDestConn(CID=42 Dev=4002 DevType=Dynamic) trunkGroupNumber=5 trunkNumber=12"},
        {I::kATT, E::kDeliveredOffered,
         "ATTPrivate: coc(CID=41 devID=5000 devType=Static) ANI=5551234 DNIS=8000 multipleAlert=F "
         "LoginDigits= CED=77 trunkGroupNumber=5 trunkNumber=12"},
        {I::kATT, E::kDeliveredAlerting,
         "ATTPrivate: coc(CID=41 DevID=5000 devType=Static) ANI=5551234 LineHdl=2 LineType=0 multipleAlert=F "
         "trunkGroupNumber=5 trunkNumber=12"},
        {I::kATT, E::kTransferred, "ATTPrivate: SG=21 (0x2000015) priority=2 lineHdl=2 lineType=0"},
        {I::kATT, E::kOriginated,
         "ATTPrivate: SG=33554453 lineHdl=2 lineType=0 termCall=4 digitsDialed=9123 ConsultationsOrigCall "
         "(CID=43 Dev=4003 DevType=Static"},
        {I::kATT, E::kServiceInitiated, "ATTPrivate: AgtExt=4001 lineHdl=2 lineType=0 SG=33554453 ucid=6"},
        {I::kATT, E::kRouteRequest,
         "ATTPrivateRouteData: RouteData=(DevNum=3 DevType=70 DNIS=8001) RouteRequestType=TRANSFER"},
        {I::kAspect, E::kEstablished,
         "AspectPrivate: Svc=11 SG=33554453 lineHdl=2 lineType=0 answerPort#=8 digitsDialed=9123"},
        {I::kAspect, E::kDeliveredOffered,
         "AspectPrivate: Svc=11 ANI=5551234 LineHdl=2 LineType=0 SG=33554453"},
        {I::kAspect, E::kConferenced, "AspectPrivate: SG=33554453 lineHdl=2 lineType=0"},
        {I::kAspect, E::kTransferred, "AspectPrivate: SG=33554453 lineHdl=2 lineType=0 answerPort#=8"},
        {I::kAspect, E::kDiverted, "AspectPrivate: Svc=11"},
        {I::kAspect, E::kCallCleared, ""},
        {I::kNT, E::kEstablished,
         "NTPrivate: Svc=11 SG=33554453 lineHdl=2 lineType=0 ConsultationsOrigCall (CID=43 Dev=4003 "
         "DevType=Static"},
        {I::kNT, E::kQueued, "NTPrivate: Svc=11 secondsBeforeQueued=20 secondsDelayTime=5"},
        {I::kNT, E::kDeliveredOffered, ""},
        {I::kNT, E::kDeliveredAlerting,
         "NTPrivate: coc(CID=41 DevID=5000 devType=Static) ANI=5551234 LineHdl=2 LineType=0 SG=33554453"},
        {I::kNT, E::kRouteRequest,
         "MeridianPrivateRouteData: COC=(Cid=41 DevID=5000 devType=Static) RouteData=(DevNum=3 DevType=70 "
         "DNIS=8001) RouteRequestType=TRANSFER"},
        {I::kSpectrum, E::kEstablished, "SpectrumPrivate: Svc=11 SG=33554453 lineHdl=2 lineType=0"},
        {I::kSpectrum, E::kOriginated, "Spectrum: SG=33554453 lineHdl=2 lineType=0 serviceNumber=11"},
        {I::kDMS100, E::kOriginated, "DMS100: SG=33554453 lineHdl=2 lineType=0 serviceNumber=11"},
        {I::kDMS100, E::kTransferred, "DMS100Private: SG=33554453 lineHdl=2 lineType=0"},
        {I::kDMS100, E::kDeliveredOffered, "DMS100Private: Svc=11 LineHdl=2 LineType=0 ANI=5551234"},
        {I::kDMS100, E::kRouteRequest,
         "DMS100PrivateRouteData: RouteData=(DevNum=3 DevType=70 DNIS=8001) RouteRequestType=TRANSFER"},
        {I::kVRU, E::kDeliveredOffered, ""},
        {I::kMR, E::kEstablished,
         "MRPrivate: Svc=11 SG=33554453 DestSTID=5001 RCKey=(150000-66) RCKSeq=1 eccDataSize=0"},
        {I::kMR, E::kDeliveredOffered,
         "MRPrivate: MRDomainID=2 Svc=11 ANI=5551234 CED=77 RCKey=(150000-66) RCKSeq=1 eccDataSize=0"},
        {I::kMR, E::kCallCleared, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAcdWorkingValues(c.vendor, c.event, v), c.line)
            << AcdInterpretationName(c.vendor) << " " << static_cast<int>(c.event);
    // A route request that asks for no transfer names no type.
    v.routeRequestType = 0;
    // The label stays even when no type is named, so the line ends right after the equals sign.
    EXPECT_EQ(FormatAcdWorkingValues(I::kAspect, E::kRouteRequest, v),
              "ASPPrivateRouteData: RouteData=(DevNum=3 DevType=70 DNIS=8001) RouteRequestType=");
}

// Each block has its own area and its own new values, so a value read from one vendor's record
// cannot satisfy a check on another. The reader is given no reporter here, which it accepts.
TEST(AcdPrivateData, GoldenRecordsOfEachVendorDecode) {
    {
        const Area area = acd_images::AspectServiceInitiated();
        AcdWorkingValues v;
        ASSERT_TRUE(ReadAcdPrivateData(I::kAspect, E::kServiceInitiated, area.bytes.data(), area.bytes.size(),
                                       &v, nullptr));
        // The Aspect record holds the agent as the number 4002, and the reader turns it into text,
        // so extensions compare alike whichever vendor sent them.
        EXPECT_EQ(v.agentExtension, "4002");
        EXPECT_EQ(v.skillGroup, 30);
        EXPECT_EQ(v.lineHandle, 1);
        EXPECT_EQ(v.lineType, 0);
        EXPECT_EQ(v.dev, 8);
        EXPECT_EQ(v.consultationsOrigCall.callID, 41);
        EXPECT_EQ(v.consultationsOrigCall.deviceID, "5000");
    }
    {
        const Area area = acd_images::MREstablished();
        AcdWorkingValues v;
        ASSERT_TRUE(
            ReadAcdPrivateData(I::kMR, E::kEstablished, area.bytes.data(), area.bytes.size(), &v, nullptr));
        EXPECT_EQ(v.skillGroup, 44);
        EXPECT_EQ(v.service, 55);
        EXPECT_EQ(v.routerCallKeyDay, 150000);
        EXPECT_EQ(v.routerCallID, 66);
        EXPECT_EQ(v.routerCallKeySequence, 2);
        EXPECT_EQ(v.destSkillTargetID, 5001);
        // Checked with an assertion that ends the test, since the variables mean nothing if the
        // record did not bring them.
        ASSERT_TRUE(v.variablesPresent);
        EXPECT_EQ(v.variables[0], "first");
        // The variables are fields of 41 bytes from data offset 24, so index 9 starts at 24 + 9 *
        // 41 = 393 and ends before 434, ahead of the ECC size at 436.
        EXPECT_EQ(v.variables[9], "tenth");
        // The variable at index 0 is traced as Var1, and an empty one keeps its label: 11
        // characters for "Var1=first ", 6 for "Var2= " and the V of the next make 18.
        EXPECT_EQ(FormatAcdVariables(v).substr(0, 18), "Var1=first Var2= V");
        // Must hold before the bytes are compared: with no context taken the data pointer is null,
        // and memcmp would read through it.
        ASSERT_EQ(v.eccSize, 3);
        EXPECT_EQ(std::memcmp(v.eccData, "\x01\x02\x03", 3), 0);
    }
    {
        const Area area = acd_images::VRUCallCleared();
        AcdWorkingValues v;
        ASSERT_TRUE(
            ReadAcdPrivateData(I::kVRU, E::kCallCleared, area.bytes.data(), area.bytes.size(), &v, nullptr));
        EXPECT_STREQ(v.record, "VRUPrivateCallClearedData_t");
        EXPECT_EQ(v.plqCallIDDate, 150001);
        EXPECT_EQ(v.plqCallIDID, 88);
        EXPECT_EQ(v.plqCallIDSeq, 4);
        EXPECT_EQ(v.callTypeID, 6001);
        EXPECT_EQ(v.jvnCalledPartyNumber, "8005551000");
        // This field and the payload id lie behind the room for the ECC bytes. The size at 468 is
        // followed by 2000 bytes from 472, so they stay at 2472 and 2476 even though this record
        // has a context of size 0.
        EXPECT_EQ(v.peripheralCallType, 44);
        EXPECT_EQ(v.eccPayloadID, 9);
        EXPECT_EQ(v.eccSize, 0);
    }
    {
        const Area area = acd_images::NTRouteRequest();
        AcdWorkingValues v;
        ASSERT_TRUE(
            ReadAcdPrivateData(I::kNT, E::kRouteRequest, area.bytes.data(), area.bytes.size(), &v, nullptr));
        EXPECT_STREQ(v.record, "MeridianPrivateRouteData");
        EXPECT_EQ(v.routeRequestType, 51);
        EXPECT_EQ(v.devNum, 12);
        EXPECT_EQ(v.devType, 2);
        EXPECT_EQ(v.routeDNIS, "9000");
        EXPECT_EQ(v.coc.callID, 31);
        EXPECT_EQ(v.coc.deviceID, "4003");
    }
}

// Values kept from event to event are set back before each read: after records of every vendor were read
// into them, they read as new values do under every record.
TEST(AcdPrivateData, ResetValuesAreTheDefaultsAfterRecordsOfEveryVendor) {
    // Holds its area by value, so the bytes handed to the reader live in the array until the end
    // of the test.
    struct Read {
        I vendor;
        E event;
        Area area;
    };
    const Read reads[] = {
        {I::kATT, E::kEstablished, acd_images::ATTEstablished()},
        {I::kAspect, E::kServiceInitiated, acd_images::AspectServiceInitiated()},
        {I::kMR, E::kEstablished, acd_images::MREstablished()},
        {I::kVRU, E::kCallCleared, acd_images::VRUCallCleared()},
        {I::kNT, E::kRouteRequest, acd_images::NTRouteRequest()},
    };
    // Not set back between the five reads, so it ends up with a mixture of fields from all of
    // them.
    AcdWorkingValues kept;
    for (const Read& read : reads)
        ASSERT_TRUE(ReadAcdPrivateData(read.vendor, read.event, read.area.bytes.data(),
                                       read.area.bytes.size(), &kept, nullptr));
    // Makes sure the reads left something behind. Without it the comparison with new values could
    // succeed although there was nothing to set back.
    ASSERT_TRUE(kept.variablesPresent);
    kept.Reset();
    const AcdWorkingValues fresh;
    for (const Read& read : reads)
        EXPECT_EQ(FormatAcdWorkingValues(read.vendor, read.event, kept),
                  FormatAcdWorkingValues(read.vendor, read.event, fresh))
            << AcdInterpretationName(read.vendor);
    // The record name, the variables and the ECC members are checked directly, since the equal
    // trace lines above do not by themselves prove that these are back at their defaults.
    EXPECT_EQ(kept.record, nullptr);
    EXPECT_FALSE(kept.variablesPresent);
    EXPECT_EQ(FormatAcdVariables(kept), FormatAcdVariables(fresh));
    EXPECT_EQ(kept.eccSize, 0);
    EXPECT_EQ(kept.eccData, nullptr);
    // A record read into reset values reads as into new ones.
    const Area area = acd_images::ATTEstablished();
    AcdWorkingValues again;
    ASSERT_TRUE(
        ReadAcdPrivateData(I::kATT, E::kEstablished, area.bytes.data(), area.bytes.size(), &kept, nullptr));
    ASSERT_TRUE(
        ReadAcdPrivateData(I::kATT, E::kEstablished, area.bytes.data(), area.bytes.size(), &again, nullptr));
    EXPECT_EQ(FormatAcdWorkingValues(I::kATT, E::kEstablished, kept),
              FormatAcdWorkingValues(I::kATT, E::kEstablished, again));
}

// The values as every record of every vendor traces them, with the members no record names.
std::string EveryField(const AcdWorkingValues& v) {
    // Gives one long text that stands for the state of the values, meant only to be compared with
    // another such text. It formats each pair of vendor and event, also those that have no record,
    // and relies on the vendors from kATT to kMR having consecutive numbers. A new member that no
    // trace shows has to be added to the tail below, or the reset tests will not notice it.
    std::string text;
    for (int vendor = static_cast<int>(I::kATT); vendor <= static_cast<int>(I::kMR); ++vendor)
        for (int event = 0; event < kAcdEventKindCount; ++event)
            text += FormatAcdWorkingValues(static_cast<I>(vendor), static_cast<E>(event), v) + "\n";
    text += FormatAcdVariables(v);
    // The name is null until a record was read, and a null pointer must not be appended to a
    // string.
    text += v.record != nullptr ? v.record : "(none)";
    text += v.variablesPresent ? " vars" : " no vars";
    // Tells the ECC size and whether there is a data pointer, not the bytes themselves. A pointer
    // left over after a reset therefore shows even if the size is back at 0.
    text += " ecc " + std::to_string(v.eccSize) + (v.eccData != nullptr ? " data" : " no data");
    return text;
}

// An area whose every data byte is `fill` (each text full, each number made of that byte), 64 bytes past
// the record's fixed fields.
Area FilledArea(I vendor, E event, uint8_t fill) {
    // The length comes from the record table, so the area fits whichever record is asked for. The
    // pair must have a record.
    Area area(AcdRecordMinimumLength(vendor, event) + 64);
    // Starts behind the header, because the used length written by the constructor lies in it and
    // would be overwritten by the fill. With a fill of 0x31 each text is a run of the digit 1 and
    // a 4-byte number reads as 0x31313131, that is 825307441.
    std::memset(area.bytes.data() + kAcdPrivateHeaderSize, fill, area.bytes.size() - kAcdPrivateHeaderSize);
    return area;
}

// Values that only the reader wrote are set back by what it wrote: after any record (or two different
// ones) they read as new values do under every record of every vendor.
TEST(AcdPrivateData, WrittenValuesAreSetBackToTheDefaultsAfterAnyRecord) {
    const std::string fresh = EveryField(AcdWorkingValues());
    // The same object goes through all the records, so a field that one reset misses also spoils
    // the comparisons after it. The first failure reported is the one to look at.
    AcdWorkingValues kept;
    for (int vendor = static_cast<int>(I::kATT); vendor <= static_cast<int>(I::kMR); ++vendor) {
        for (int event = 0; event < kAcdEventKindCount; ++event) {
            const I v = static_cast<I>(vendor);
            const E e = static_cast<E>(event);
            // Not each vendor has a record for each event; pairs without one have nothing to read.
            if (AcdRecordName(v, e) == nullptr) continue;
            for (const uint8_t fill : {uint8_t{0x31}, uint8_t{0x02}}) {
                const Area area = FilledArea(v, e, fill);
                ASSERT_TRUE(ReadAcdPrivateData(v, e, area.bytes.data(), area.bytes.size(), &kept, nullptr))
                    << AcdInterpretationName(v) << " " << AcdEventKindName(e);
                // The read must have changed something visible, otherwise the comparison after the
                // reset would pass without testing it.
                ASSERT_NE(EveryField(kept), fresh) << AcdInterpretationName(v) << " " << AcdEventKindName(e);
                kept.ResetWritten();
                EXPECT_EQ(EveryField(kept), fresh) << AcdInterpretationName(v) << " " << AcdEventKindName(e);
            }
        }
    }
    // The golden records, expanded call contexts among them.
    const std::pair<I, E> golden[] = {{I::kMR, E::kEstablished}, {I::kVRU, E::kCallCleared}};
    // Paired with the list above by index, so both must keep the same order. The filled areas
    // cannot bring a context, as their ECC size would be far above the limit of 2000; the
    // media-routing image brings one of three bytes.
    const Area images[] = {acd_images::MREstablished(), acd_images::VRUCallCleared()};
    for (size_t i = 0; i < std::size(golden); ++i) {
        ASSERT_TRUE(ReadAcdPrivateData(golden[i].first, golden[i].second, images[i].bytes.data(),
                                       images[i].bytes.size(), &kept, nullptr));
        ASSERT_NE(EveryField(kept), fresh);
        kept.ResetWritten();
        EXPECT_EQ(EveryField(kept), fresh) << AcdInterpretationName(golden[i].first);
    }
    // Two different records read in a row: both are set back.
    const Area established = FilledArea(I::kATT, E::kEstablished, 0x31);
    const Area cleared = FilledArea(I::kMR, E::kCallCleared, 0x31);
    ASSERT_TRUE(ReadAcdPrivateData(I::kATT, E::kEstablished, established.bytes.data(),
                                   established.bytes.size(), &kept, nullptr));
    ASSERT_TRUE(ReadAcdPrivateData(I::kMR, E::kCallCleared, cleared.bytes.data(), cleared.bytes.size(), &kept,
                                   nullptr));
    // No reset came between the two reads, so setting back only the fields of the last record
    // would leave those of ATT established behind.
    kept.ResetWritten();
    EXPECT_EQ(EveryField(kept), fresh);
}

// The reader into defaults reads every record as the plain reader does, into new values and into values
// set back after a read of the same record with every text full: areas of texts all empty, all full, and
// some empty (a NUL at every third byte). Whatever texts the reads gave, the values set back are new ones.
TEST(AcdPrivateData, TheReaderIntoDefaultsReadsAsThePlainReader) {
    const std::string newValues = EveryField(AcdWorkingValues());
    for (int vendor = static_cast<int>(I::kATT); vendor <= static_cast<int>(I::kMR); ++vendor) {
        for (int event = 0; event < kAcdEventKindCount; ++event) {
            const I v = static_cast<I>(vendor);
            const E e = static_cast<E>(event);
            // Both lookups give a function or null for the pair. The plain reader may run over
            // values of any content; the one into defaults is compared with it only from new or
            // set-back values, which is the condition its callers must keep.
            const AcdRecordReader plain = FindAcdRecordReader(v, e);
            const AcdRecordReader intoDefaults = FindAcdRecordReaderIntoDefaults(v, e);
            ASSERT_EQ(plain == nullptr, intoDefaults == nullptr);
            if (plain == nullptr) continue;
            // Read first into the kept values, so that a text left in place by the reset would
            // show under the shorter or empty text read next.
            const Area full = FilledArea(v, e, 0x31);
            for (int pattern = 0; pattern < 3; ++pattern) {
                Area area = FilledArea(v, e, pattern == 1 ? 0x31 : 0x00);
                // The index counts from the start of the area, header included, so the NULs do not
                // fall at the start of each text. The data begins at index 34: a text at data
                // offset 8 has index 42, a multiple of 3, and is empty, while one at offset 12 has
                // index 46 and reads as "22" up to the NUL at 48.
                if (pattern == 2)
                    for (size_t i = kAcdPrivateHeaderSize; i < area.bytes.size(); ++i)
                        area.bytes[i] = i % 3 == 0 ? 0x00 : 0x32;
                // The reference for this pattern: the plain reader into values that nothing has
                // touched.
                AcdWorkingValues expected;
                ASSERT_TRUE(plain(area.bytes.data(), area.bytes.size(), expected, nullptr));
                AcdWorkingValues fresh;
                ASSERT_TRUE(intoDefaults(area.bytes.data(), area.bytes.size(), fresh, nullptr));
                EXPECT_EQ(EveryField(fresh), EveryField(expected))
                    << AcdInterpretationName(v) << " " << AcdEventKindName(e) << " " << pattern;
                AcdWorkingValues kept;
                ASSERT_TRUE(intoDefaults(full.bytes.data(), full.bytes.size(), kept, nullptr));
                kept.ResetWritten();
                // The step that matters for reuse: the reader into defaults may leave a field
                // alone when the record's text is empty, which gives the right result only because
                // the values were set back just before.
                ASSERT_TRUE(intoDefaults(area.bytes.data(), area.bytes.size(), kept, nullptr));
                EXPECT_EQ(EveryField(kept), EveryField(expected))
                    << AcdInterpretationName(v) << " " << AcdEventKindName(e) << " " << pattern;
                // Set back again, whatever texts the second read gave: as new values.
                kept.ResetWritten();
                EXPECT_EQ(EveryField(kept), newValues)
                    << AcdInterpretationName(v) << " " << AcdEventKindName(e) << " " << pattern;
                // The plain reader over the full texts, then set back.
                ASSERT_TRUE(plain(full.bytes.data(), full.bytes.size(), kept, nullptr));
                // There is no reset before this read on purpose. The plain reader has to replace
                // each field of its record itself, also with an empty text, so that nothing of the
                // full texts remains.
                ASSERT_TRUE(plain(area.bytes.data(), area.bytes.size(), kept, nullptr));
                EXPECT_EQ(EveryField(kept), EveryField(expected));
                kept.ResetWritten();
                EXPECT_EQ(EveryField(kept), newValues)
                    << AcdInterpretationName(v) << " " << AcdEventKindName(e) << " " << pattern;
            }
        }
    }
}

// A record marked by other than the reader is set back by the record its mark names, not by the place of
// the record read before it.
TEST(AcdPrivateData, AMarkOfAnotherWriterSetsBackTheRecordItNames) {
    const std::string fresh = EveryField(AcdWorkingValues());
    AcdWorkingValues kept;
    const Area established = FilledArea(I::kATT, E::kEstablished, 0x31);
    ASSERT_TRUE(ReadAcdPrivateData(I::kATT, E::kEstablished, established.bytes.data(),
                                   established.bytes.size(), &kept, nullptr));
    // Takes the values back to defaults, but the object has now dealt with ATT established, which
    // is the record a wrong reset would follow below.
    kept.ResetWritten();
    // Names ATT offered as the record written, and the members are then assigned by hand. Login
    // digits and the multiple alert are traced by that record and not by ATT established, so a
    // reset that went by the earlier read would leave "42" and 1 in place. Whoever writes members
    // without the reader has to set such a mark for ResetWritten to find them.
    kept.MarkWritten(AcdWorkingValues::Written::kRecord, I::kATT, E::kDeliveredOffered);
    kept.userToUser = "uui";
    kept.loginDigits = "42";
    kept.multipleAlert = 1;
    kept.ResetWritten();
    EXPECT_EQ(EveryField(kept), fresh);
}

TEST(AcdPrivateData, TextsStopAtTheirFieldAndExtensionsOfMinusOneAreNone) {
    // ATT delivered: an ANI filling its 40 bytes without a NUL is cut there; the DNIS behind it stays out.
    Area delivered(400);
    // The field runs from 220 to 260, where the DNIS begins. A reader that looked only for a NUL
    // would return the 40 letters with "777" joined to them.
    delivered.Text(220, std::string(40, 'A'), 40);
    delivered.Text(260, "777", 36);
    AcdWorkingValues v;
    ASSERT_TRUE(ReadAcdPrivateData(I::kATT, E::kDeliveredOffered, delivered.bytes.data(),
                                   delivered.bytes.size(), &v, nullptr));
    EXPECT_EQ(v.ani, std::string(40, 'A'));
    EXPECT_EQ(v.dnis, "777");

    // VRU delivered: at most 130 characters of the user-to-user text; the port target runs to the end.
    Area vru(190);
    // Writes 132 characters so that the limit of 130 has to come from the reader: the two
    // characters behind it are not NUL and would otherwise be taken as well.
    vru.Text(8, std::string(132, 'u'), 132);
    vru.Text(184, "P1234", 6);
    AcdWorkingValues u;
    ASSERT_TRUE(
        ReadAcdPrivateData(I::kVRU, E::kDeliveredOffered, vru.bytes.data(), vru.bytes.size(), &u, nullptr));
    EXPECT_EQ(u.userToUser.size(), 130u);
    EXPECT_EQ(u.ptid, "P1234");

    // The ATT record carries the extension as text and the NT record further down carries it as a
    // number. Both forms of -1 must come out as an empty extension and not as the text "-1".
    Area att(52);
    att.Text(0, "-1", 16);
    AcdWorkingValues a;
    ASSERT_TRUE(
        ReadAcdPrivateData(I::kATT, E::kServiceInitiated, att.bytes.data(), att.bytes.size(), &a, nullptr));
    EXPECT_EQ(a.agentExtension, "");
    Area nt(96);
    nt.Int(0, -1);
    AcdWorkingValues n;
    ASSERT_TRUE(
        ReadAcdPrivateData(I::kNT, E::kServiceInitiated, nt.bytes.data(), nt.bytes.size(), &n, nullptr));
    EXPECT_EQ(n.agentExtension, "");
}

// Data shorter than the record: nothing is read (defaults), one refusal; the reader stays inside the bytes
// it was given even when the used length claims more.
TEST(AcdPrivateData, ShortDataIsAbsentAndNeverReadPastTheMessage) {
    const struct {
        I vendor;
        E event;
    } records[] = {
        {I::kATT, E::kEstablished},          {I::kATT, E::kRouteRequest},    {I::kAspect, E::kCallCleared},
        {I::kNT, E::kServiceInitiated},      {I::kMR, E::kDeliveredOffered}, {I::kVRU, E::kCallCleared},
        {I::kDMS100, E::kDeliveredAlerting}, {I::kSpectrum, E::kOriginated},
    };
    for (const auto& r : records) {
        const size_t needs = AcdRecordMinimumLength(r.vendor, r.event);
        // Guards the subtraction below: for a pair without a length, 0 - 1 would wrap round to a
        // huge unsigned size.
        ASSERT_GT(needs, 0u);
        // One byte short of the record, the used length saying so.
        Area shortArea(needs - 1);
        // Puts a value into the first field, which does lie within the short data. For ATT
        // established that is the skill group, so reading as far as the data goes would give 1234
        // instead of the default -1.
        shortArea.Int(0, 1234);
        AcdWorkingValues v;
        Refusals refusals;
        EXPECT_FALSE(ReadAcdPrivateData(r.vendor, r.event, shortArea.bytes.data(), shortArea.bytes.size(), &v,
                                        &refusals))
            << AcdRecordName(r.vendor, r.event);
        // Compares the whole list, so a second refusal for the same record would fail as well as a
        // wrong code.
        EXPECT_EQ(refusals.codes, std::vector<uint32_t>{kCSTAReadPrivateShort});
        EXPECT_EQ(v.record, nullptr);
        EXPECT_EQ(v.skillGroup, -1);
        EXPECT_EQ(v.service, -1);
        // The used length claims the whole record, the message holds fewer bytes: the bytes given bound it.
        std::vector<uint8_t> message(kAcdPrivateHeaderSize + needs / 2);
        platform::StoreU16(message.data() + 32, static_cast<uint16_t>(needs));
        EXPECT_FALSE(ReadAcdPrivateData(r.vendor, r.event, message.data(), message.size(), &v, nullptr));
    }
    // A used length beyond the area is cut to the area.
    Area claim(2172);
    // The area has 34 + 2172 bytes, so a claim of 65535 is cut to the 2172 that follow the header.
    platform::StoreU16(claim.bytes.data() + 32, 0xFFFF);
    EXPECT_EQ(AcdVendorDataLength(claim.bytes.data(), claim.bytes.size()), 2172u);
    EXPECT_EQ(AcdVendorDataLength(nullptr, 0), 0u);
}

TEST(AcdPrivateData, ExpandedCallContextOnlyForOneTo2000BytesWithinTheData) {
    // The size stands at 548 and the bytes start at 552. A used length of 560 leaves room for 8,
    // and 2552 fits 2000 exactly. For 2001 the length of 2872 leaves 2320, so only the limit can
    // refuse it. With 557 there are 5 bytes for a claimed 10. The largest 32-bit size would
    // overflow if the offset were added to it in 32 bits.
    const struct {
        int32_t size;
        size_t length;  // the vendor data's used length
        int32_t taken;
        bool refused;
    } cases[] = {
        {5, 560, 5, false},                                 // within the data
        {0, 560, 0, false},                                 // none
        {-3, 560, 0, false},                                // none
        {2000, 2552, 2000, false},  {2001, 2872, 0, true},  // above 2000
        {10, 557, 0, true},                                 // past the data
        {0x7FFFFFFF, 560, 0, true},
    };
    for (const auto& c : cases) {
        Area area(c.length);
        area.Int(548, c.size);
        AcdWorkingValues v;
        Refusals refusals;
        // A refused context does not fail the record: the read still succeeds and the other fields
        // stay usable.
        ASSERT_TRUE(ReadAcdPrivateData(I::kATT, E::kConnectionCleared, area.bytes.data(), area.bytes.size(),
                                       &v, &refusals))
            << c.size;
        EXPECT_EQ(v.eccSize, c.taken) << c.size;
        EXPECT_EQ(v.eccData != nullptr, c.taken > 0) << c.size;
        // A size of zero or below means there is no context and is not reported; only a size above
        // the limit or past the data gives a refusal.
        EXPECT_EQ(refusals.codes.size(), c.refused ? 1u : 0u) << c.size;
    }
}

// The client-type table: the interpretation of a client type per event, with the rows' edge cases.
TEST(AcdPrivateData, ClientTypeTableChoosesTheRecord) {
    // The same client type can lead to different choices: 11 is Spectrum for queued, PD for
    // offered and none for diverted. Types without a row differ by event too: 55 is rejected for
    // established, while 99 gives none for alerting.
    const struct {
        E event;
        int32_t clientType;
        I expected;
    } cases[] = {
        {E::kEstablished, 1, I::kATT},
        {E::kEstablished, 12, I::kATT},
        {E::kEstablished, 4, I::kAspect},
        {E::kEstablished, 47, I::kMR},
        {E::kEstablished, 48, I::kNone},
        {E::kEstablished, 28, I::kPD},
        {E::kEstablished, 2, I::kReject},
        {E::kEstablished, 55, I::kReject},
        {E::kEstablished, 0, I::kReject},
        {E::kOriginated, 4, I::kReject},
        {E::kOriginated, 13, I::kVRU},
        {E::kHeld, 1, I::kNone},
        {E::kHeld, 30, I::kPD},
        {E::kRetrieved, 13, I::kReject},
        {E::kNetworkReached, 1, I::kPD},
        {E::kNetworkReached, 13, I::kNone},
        {E::kDiverted, 13, I::kVRU},
        {E::kDiverted, 11, I::kNone},
        {E::kQueued, 11, I::kSpectrum},
        {E::kTransferred, 13, I::kNone},
        {E::kRouteRequest, 5, I::kNT},
        {E::kRouteRequest, 55, I::kPD},
        {E::kRouteRequest, 56, I::kReject},
        {E::kDeliveredOffered, 11, I::kPD},
        {E::kDeliveredOffered, 47, I::kMR},
        {E::kDeliveredOffered, 48, I::kNone},
        {E::kDeliveredOffered, 2, I::kReject},
        {E::kDeliveredAlerting, 2, I::kNone},
        {E::kDeliveredAlerting, 99, I::kNone},
        {E::kDeliveredAlerting, 18, I::kDMS100},
        {E::kCallCleared, 13, I::kVRU},
        {E::kCallCleared, 47, I::kMR},
        {E::kConnectionCleared, 4, I::kReject},
        {E::kConnectionCleared, 12, I::kATT},
        {E::kConferenced, 11, I::kSpectrum},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AcdPrivateDataChoice(c.event, c.clientType), c.expected)
            << AcdEventKindName(c.event) << " client type " << c.clientType;
    }
    // Every vendor choice of the table has its record.
    for (int event = 0; event < kAcdEventKindCount; ++event) {
        // Runs one past 55, the highest type with a row of its own in the cases above, so the end
        // of the table is covered too.
        for (int32_t clientType = 0; clientType <= 56; ++clientType) {
            const I chosen = AcdPrivateDataChoice(static_cast<E>(event), clientType);
            // Choices that are not vendor records have no name to look up. For the others a
            // missing record would mean that the table sends an event to a vendor for which
            // nothing can be read.
            if (!IsAcdVendorRecord(chosen)) continue;
            EXPECT_NE(AcdRecordName(chosen, static_cast<E>(event)), nullptr)
                << AcdEventKindName(static_cast<E>(event)) << " " << clientType;
        }
    }
    EXPECT_TRUE(AcdRejectEndsHandling(E::kCallCleared));
    EXPECT_FALSE(AcdRejectEndsHandling(E::kEstablished));
    // Alerting has no reject text, in line with the cases above, where the types 2 and 99 give
    // none for it instead of a reject.
    EXPECT_EQ(AcdRejectText(E::kDeliveredAlerting), nullptr);
}

}  // namespace acd_private_data_test_local
