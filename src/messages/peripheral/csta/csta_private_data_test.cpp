/*
 * Checks the CSTA private-data classes from three sides: exact bytes and offsets of built records,
 * round trips from Build through the reading constructor, and hand-made areas whose length words
 * disagree with their contents. RecordOf takes the used bytes out of an area and AreaOf wraps
 * bytes into one, so a record can be cut or mislabelled between writer and reader. AllClasses
 * supplies a table of factories that lets the loops treat the classes alike through CSTABase_PD,
 * with FillFields and ExpectSameFields driven by each layout. Build returns memory inside the
 * object that wrote it, so that object has to outlive the pointer. The remaining tests look at the
 * trace text of Print and at the hand-over of ECC bindata to an installed tracer.
 */
#include "messages/peripheral/csta/csta_private_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"

namespace csta_private_data_test_local {

// Keeps the refusal codes in call order and drops the text. Tests compare the whole vector, so a
// second refusal for the same read fails as surely as a missing one.
struct RefusalCodeReporter : CSTAReadReporter {
    void Refused(uint32_t code, const char*) override { codes.push_back(code); }
    std::vector<uint32_t> codes;
};

// The result has the used length from the area header, which Build rounds up, so it can be longer
// than RecordSize(): 13 record bytes come back as 16.
std::vector<uint8_t> RecordOf(const uint8_t* area) {
    const uint8_t* data = PrivateDataAt(area, 0);
    return std::vector<uint8_t>(data, data + PrivateDataLength(area));
}

// An area image holding `data` as its used bytes (used length as given, default the data's size).
std::vector<uint8_t> AreaOf(const std::vector<uint8_t>& data, int usedLength = -1) {
    // The area starts zeroed, so bytes beyond the data read as NULs and zero lengths and not as
    // leftovers.
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    // The copy is capped at the data capacity of the area, while the length word below is not: it
    // can claim more than the area holds, which the overlong case relies on.
    std::copy_n(data.begin(), std::min(data.size(), kPrivateArea2DataMax), PrivateDataAt(area.data(), 0));
    platform::StoreU16(area.data() + kPrivateDataLengthOffset,
                       static_cast<uint16_t>(usedLength < 0 ? data.size() : usedLength));
    return area;
}

using PrivateDataBuildTest = lnq_test::LnqTest;

TEST_F(PrivateDataBuildTest, GoldenRecords) {
    CSTACallClearedEvent_PD cleared;
    cleared.SetText(CSTACallClearedEvent_PD::kCorrData, "abc");
    const uint8_t* area = cleared.Build();
    ASSERT_NE(area, nullptr);
    // One lead byte, 8 bytes for "abc" ((3 + 6) & ~3) and 4 for the empty UniqueID make 13; three
    // zero bytes then pad the area's data to 16.
    EXPECT_EQ(cleared.RecordSize(), 13u);
    EXPECT_EQ(RecordOf(area),
              (std::vector<uint8_t>{0x00, 0x03, 0x00, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    CSTAConferencedEvent_PD conferenced;
    EXPECT_EQ(RecordOf(conferenced.Build()),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0}));

    CSTADeliveredEvent_PD delivered;
    const std::vector<uint8_t> record = RecordOf(delivered.Build());
    // Five integers (20), two connections (144), four more integers (16), three empty strings (12)
    // and ten empty call variables (40) add up to 232.
    ASSERT_EQ(record.size(), 232u);
    // clang-format off
    const std::vector<uint8_t> head = {
        0xFF, 0xFF, 0xFF, 0xFF,  3, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,  0xFF, 0xFF, 0xFF, 0xFF,  // lines, SG, service
        0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,                                                    // delay, OrigConn call
    };
    // clang-format on
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 24), head);
    // OrigConn begins at 20 and takes 72 bytes, so COC starts at 92 and MultipleAlert at 164. The
    // offsets are not aligned by the writer; they follow from the sizes of the elements before
    // them.
    EXPECT_EQ(platform::LoadU32(&record[92]), 0xFFFFFFFFu);   // COC call id
    EXPECT_EQ(platform::LoadU32(&record[164]), 0u);           // MultipleAlert
    EXPECT_EQ(platform::LoadU32(&record[168]), 0xFFFFFFFFu);  // AGSTID
    // The last 60 bytes are the router call key (8), the empty ANI, CorrData and UniqueID (12) and
    // the ten empty call variables (40).
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 172, record.end()), std::vector<uint8_t>(60, 0));

    CSTARouteSelect_PD select;
    const uint8_t ecc[5] = {1, 2, 3, 4, 5};
    // 150000 is 0x000249F0, so its little-endian bytes F0 49 02 00 differ from each other and show
    // the byte order.
    select.SetRouterCallKey(150000, 42);
    select.SetECC(5, ecc);
    const std::vector<uint8_t> selectRecord = RecordOf(select.Build());
    ASSERT_EQ(selectRecord.size(), 76u);
    // clang-format off
    const std::vector<uint8_t> selectHead = {
        0, 0, 0, 0,  0xF0, 0x49, 0x02, 0,  42, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  // key, queue time, flags 0
    };
    // The tail starts at 60, after five words (20) and ten empty call variables (40). The ECC
    // block is 4 length bytes, 5 data bytes and 3 zeros, as (5 + 7) & ~3 is 8 + 4 = 12.
    const std::vector<uint8_t> selectTail = {
        0, 0, 0, 0,                                    // empty CorrData
        5, 0, 0, 0,  1, 2, 3, 4,  5, 0, 0, 0,          // ECC block of 12 bytes
    };
    // clang-format on
    EXPECT_EQ(std::vector<uint8_t>(selectRecord.begin(), selectRecord.begin() + 20), selectHead);
    EXPECT_EQ(std::vector<uint8_t>(selectRecord.begin() + 60, selectRecord.end()), selectTail);
}

TEST_F(PrivateDataBuildTest, LongFieldsAreCutOrRefused) {
    CSTARouteSelect_PD select;
    std::vector<uint8_t> ecc(2500, 0x42);
    select.SetECC(2500, ecc.data());
    EXPECT_EQ(select.GetECCSize(), 2000);
    // The size follows the cut length: (2000 + 7) & ~3 is 2004 for the ECC block, after 20 bytes
    // of words, 40 of empty call variables and 4 of empty CorrData, 2068 in all.
    EXPECT_EQ(select.RecordSize(), 20u + 40 + 4 + 2004);

    CSTAServiceInitiatedEvent_PD initiated;
    initiated.SetText(CSTAServiceInitiatedEvent_PD::kAGExt, "1234567890123456");  // 16 characters
    const uint8_t* area = initiated.Build();
    // The element at offset 88 is 16 bytes wide and its last byte is kept for the NUL, so 15
    // characters survive and the sixteenth is dropped. A device id differs: it may fill its 64
    // bytes.
    EXPECT_EQ(PrivateDataAt(area, 88)[14], '5');
    EXPECT_EQ(PrivateDataAt(area, 88)[15], 0);
    CSTAServiceInitiatedEvent_PD read(area);
    EXPECT_STREQ(read.GetText(CSTAServiceInitiatedEvent_PD::kAGExt), "123456789012345");

    // Floating strings are not cut on writing, so an oversized one makes the whole Build fail: 12
    // bytes of integers plus (2900 + 6) & ~3 = 2904 give 2916.
    CSTAConferencedEvent_PD huge;
    const std::string text(2900, 'x');
    huge.SetText(CSTAConferencedEvent_PD::kCorrData, text.c_str());
    EXPECT_EQ(huge.Build(), nullptr);
    EXPECT_TRUE(Traced("CSTAConferencedEvent_PD::Build - record of 2916 bytes exceeds the 2872 bytes"));
}

// One row per class: how to make it empty, from an area and as a copy of another.
struct PDClass {
    const char* name;
    std::function<std::unique_ptr<CSTABase_PD>()> make;
    std::function<std::unique_ptr<CSTABase_PD>(const uint8_t*, CSTAReadReporter*)> read;
    // The argument must be an object of the row's own class, since the row casts it down without a
    // check.
    std::function<std::unique_ptr<CSTABase_PD>(const CSTABase_PD&)> copy;
};

// Builds the row for T. The objects are handed out as CSTABase_PD pointers and deleted through its
// virtual destructor.
template <class T>
PDClass Row(const char* name) {
    return {
        name, [] { return std::make_unique<T>(); },
        [](const uint8_t* area, CSTAReadReporter* reporter) { return std::make_unique<T>(area, reporter); },
        [](const CSTABase_PD& other) { return std::make_unique<T>(static_cast<const T&>(other)); }};
}

// The loops over the classes see only what is listed here, so a new private-data class needs a row
// to get the round-trip and truncation checks.
std::vector<PDClass> AllClasses() {
    return {Row<CSTACallClearedEvent_PD>("CallCleared"),
            Row<CSTACallInformationEvent_PD>("CallInformation"),
            Row<CSTAConferencedEvent_PD>("Conferenced"),
            Row<CSTAConnectionClearedEvent_PD>("ConnectionCleared"),
            Row<CSTADeliveredEvent_PD>("Delivered"),
            Row<CSTADivertedEvent_PD>("Diverted"),
            Row<CSTAEstablishedEvent_PD>("Established"),
            Row<CSTAFailedEvent_PD>("Failed"),
            Row<CSTAHeldEvent_PD>("Held"),
            Row<CSTANetworkReachedEvent_PD>("NetworkReached"),
            Row<CSTAOriginatedEvent_PD>("Originated"),
            Row<CSTAQueuedEvent_PD>("Queued"),
            Row<CSTARecordingEvent_PD>("Recording"),
            Row<CSTARecordingTargetInfoEvent_PD>("RecordingTargetInfo"),
            Row<CSTARetrievedEvent_PD>("Retrieved"),
            Row<CSTARouteRequest_PD>("RouteRequest"),
            Row<CSTARouteSelect_PD>("RouteSelect"),
            Row<CSTAServiceInitiatedEvent_PD>("ServiceInitiated"),
            Row<CSTATransferredEvent_PD>("Transferred")};
}

// Gives every field of a record a value other than its default.
void FillFields(CSTABase_PD& pd) {
    // Works from the layout row, so it needs no knowledge of the concrete class: the element kind
    // picks the setter.
    const PDLayout& layout = pd.Layout();
    uint8_t variables[kCallVariablesSize] = {};
    for (size_t v = 0; v < kCallVariableCount; ++v)
        std::snprintf(reinterpret_cast<char*>(variables + v * kCallVariableSize), kCallVariableSize,
                      "variable %zu", v);
    const uint8_t ecc[7] = {9, 8, 7, 6, 5, 4, 3};
    for (int i = 0; i < layout.count; ++i) {
        // The text grows with the field index, so neighbouring strings differ in content and in
        // padding: lengths 5, 6, 7 and 8 for fields 0 to 3 take 8, 12, 12 and 12 bytes. A reader
        // that steps wrongly would show up in a later field.
        const std::string text = "text" + std::to_string(i) + std::string(static_cast<size_t>(i), '#');
        switch (layout.fields[i].element) {
            case PDElement::kInt32:
            case PDElement::kLow32Of64:
                pd.SetInt(i, 1000 + i);
                break;
            case PDElement::kConnection:
                pd.SetConnection(i, 50 + i, ("device." + text).c_str(), 1);
                break;
            case PDElement::kText16:
                // Exactly 15 characters, the most that a 16-byte text element carries along with
                // its NUL; one more would be cut and the round trip would no longer match.
                pd.SetText(i, "ext456789012345");
                break;
            case PDElement::kString:
                pd.SetText(i, text.c_str());
                break;
            case PDElement::kCallVariables:
                pd.SetCallVariables(variables);
                break;
            case PDElement::kECC:
                pd.SetECC(7, ecc);
                break;
            // The lead byte and the reserved bytes are written as 0 and skipped on reading, so a
            // value set here would not come back.
            default:
                break;
        }
    }
}

// Calls all accessors on each field, whatever its element: a field without text yields "" and type
// 0 on both sides, so no switch on the element is needed.
void ExpectSameFields(const CSTABase_PD& a, const CSTABase_PD& b, const char* name) {
    const PDLayout& layout = a.Layout();
    for (int i = 0; i < layout.count; ++i) {
        EXPECT_EQ(a.GetInt(i), b.GetInt(i)) << name << " field " << i;
        EXPECT_STREQ(a.GetText(i), b.GetText(i)) << name << " field " << i;
        EXPECT_EQ(a.GetDeviceIDType(i), b.GetDeviceIDType(i)) << name << " field " << i;
    }
    for (int v = 0; v < 10; ++v) EXPECT_STREQ(a.GetCallVariable(v), b.GetCallVariable(v)) << name;
    // Stops before the memcmp when the sizes differ, as the size of one side is used for both.
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.GetECCSize(), b.GetECCSize()) << name;
    EXPECT_EQ(std::memcmp(a.GetECC(), b.GetECC(), static_cast<size_t>(a.GetECCSize())), 0) << name;
}

TEST_F(PrivateDataBuildTest, EveryClassReadsBackWhatItWrote) {
    for (const PDClass& c : AllClasses()) {
        // defaults survive a round trip, and so do values other than the defaults
        for (bool fill : {false, true}) {
            auto written = c.make();
            if (fill) FillFields(*written);
            // The area belongs to *written, which therefore stays alive until the read below is
            // done.
            const uint8_t* area = written->Build();
            ASSERT_NE(area, nullptr) << c.name;
            // The header carries the rounded size: a default CSTACallClearedEvent_PD has 9 record
            // bytes (1 + 4 + 4) and claims 12.
            EXPECT_EQ(PrivateDataLength(area), RoundPrivateData(written->RecordSize())) << c.name;
            RefusalCodeReporter reporter;
            auto read = c.read(area, &reporter);
            EXPECT_TRUE(read->IsValid()) << c.name;
            EXPECT_TRUE(reporter.codes.empty()) << c.name;
            ExpectSameFields(*written, *read, c.name);
            // A copy has to carry over the texts, call variables and ECC bytes as well as the
            // integers, so it is compared with its source in both the default and the filled
            // state.
            ExpectSameFields(*read, *c.copy(*read), c.name);
        }
    }
}

TEST_F(PrivateDataBuildTest, TruncatedAndOverlongRecordsAreRefusedWithTheirDefaults) {
    for (const PDClass& c : AllClasses()) {
        auto written = c.make();
        FillFields(*written);
        const std::vector<uint8_t> record = RecordOf(written->Build());
        // The cuts are taken from the unpadded size. One byte less than the rounded length could
        // still hold a whole record, for example 15 of 16 bytes for a record of 13.
        const size_t size = written->RecordSize();
        // every cut inside the record is refused
        for (size_t cut : {size_t{0}, size / 2, size - 1}) {
            // A cut of 0 gives an area with used length 0, which the constructor refuses itself;
            // the other cuts go through ReadRecord. Both ways must report the same code.
            const std::vector<uint8_t> area =
                AreaOf(std::vector<uint8_t>(record.begin(), record.begin() + cut));
            RefusalCodeReporter reporter;
            auto read = c.read(area.data(), &reporter);
            EXPECT_FALSE(read->IsValid()) << c.name << " cut " << cut;
            EXPECT_EQ(reporter.codes, std::vector<uint32_t>{kCSTAReadPrivateShort}) << c.name;
            // Fields read before the cut must not remain: the refused object has to equal a newly
            // made one.
            ExpectSameFields(*c.make(), *read, c.name);
        }
        // The bytes are a good record and only the claimed length, 2873, is one too many. This is
        // refused with a code of its own, distinct from that of a short record.
        const std::vector<uint8_t> overlong = AreaOf(record, kPrivateArea2DataMax + 1);
        RefusalCodeReporter reporter;
        EXPECT_FALSE(c.read(overlong.data(), &reporter)->IsValid()) << c.name;
        EXPECT_EQ(reporter.codes, std::vector<uint32_t>{kCSTAReadPrivateArea}) << c.name;
    }
}

TEST_F(PrivateDataBuildTest, AnECCBlockOfANegativeOrOverlongLengthIsCutTo2000AndTheRecordIsRead) {
    // Taken as unsigned, -1 is 0xFFFFFFFF, so all three lengths lie above 2000 and are cut alike.
    for (int32_t length : {-1, 2001, 0x7FFFFFFF}) {
        // a route select: five words, ten empty PVs, CorrData "c1", then the ECC length word and 2100 bytes
        std::vector<uint8_t> record(20 + 40 + 8 + 4 + 2100, 0);
        platform::StoreU32(&record[12], 77);  // EnterpriseQueueTime
        // CorrData sits at 60 with length 2 and takes (2 + 6) & ~3 = 8 bytes, which puts the ECC
        // length word at 68 and its data at 72.
        record[60] = 2;
        record[62] = 'c';
        record[63] = '1';
        platform::StoreU32(&record[68], static_cast<uint32_t>(length));
        // The byte pattern repeats only after 256 steps, so a copy that starts a few bytes off
        // does not match.
        for (size_t i = 0; i < 2100; ++i) record[72 + i] = static_cast<uint8_t>(i * 7 + 1);
        const std::vector<uint8_t> area = AreaOf(record);
        RefusalCodeReporter reporter;
        CSTARouteSelect_PD select(area.data(), &reporter);
        EXPECT_TRUE(select.IsValid()) << length;
        EXPECT_TRUE(reporter.codes.empty()) << length;
        EXPECT_EQ(select.GetInt(CSTARouteSelect_PD::kEnterpriseQueueTime), 77) << length;
        EXPECT_STREQ(select.GetText(CSTARouteSelect_PD::kCorrData), "c1") << length;
        ASSERT_EQ(select.GetECCSize(), 2000) << length;
        EXPECT_EQ(std::vector<uint8_t>(select.GetECC(), select.GetECC() + 2000),
                  std::vector<uint8_t>(record.begin() + 72, record.begin() + 72 + 2000))
            << length;
    }
    // cut to 2000, the block must still lie within the used length
    std::vector<uint8_t> shortRecord(20 + 40 + 4 + 4 + 1000, 0);
    // With an empty CorrData the length word is at 64. Cut to 2000, the block would end at 64 +
    // 2004 = 2068, but only 1068 bytes are used.
    platform::StoreU32(&shortRecord[64], 2001);
    RefusalCodeReporter reporter;
    // The temporary area is gone after this statement; the object can still be queried because it
    // holds its own copies of the fields.
    CSTARouteSelect_PD select(AreaOf(shortRecord).data(), &reporter);
    EXPECT_FALSE(select.IsValid());
    EXPECT_EQ(reporter.codes, std::vector<uint32_t>{kCSTAReadPrivateShort});
}

TEST_F(PrivateDataBuildTest, AStringRunsToItsNULAndTheNextStartsWhereItsLengthWordSays) {
    // length word 3 over "abcdef": the text is "abcdef", and the next string starts 8 bytes on (its
    // length word is bytes 8 and 9: 0)
    const std::vector<uint8_t> record = {0x03, 0x00, 'a', 'b', 'c',  'd',  'e', 'f', 0, 0, 0, 0,
                                         0,    0,    0,   0,   0x02, 0x00, 'x', 'y', 0, 0, 0, 0};
    // The lead byte comes first, so the offsets within the strings are one less than those within
    // the record. The reader needs 13 of these 25 bytes; what is left over does not make the
    // record invalid.
    std::vector<uint8_t> cleared = {0};
    cleared.insert(cleared.end(), record.begin(), record.end());
    CSTACallClearedEvent_PD read(AreaOf(cleared).data());
    ASSERT_TRUE(read.IsValid());
    EXPECT_STREQ(read.GetText(CSTACallClearedEvent_PD::kCorrData), "abcdef");
    EXPECT_STREQ(read.GetText(CSTACallClearedEvent_PD::kUniqueID), "");  // bytes 8 to 11: length 0

    // a call variable of 45 characters reads back as its first 40
    std::vector<uint8_t> info = {0, 45, 0};
    const std::string pv(45, 'v');
    info.insert(info.end(), pv.begin(), pv.end());
    // (45 + 6) & ~3 is 48: two length bytes, 45 characters and the NUL. The reader must step by
    // this full size although it keeps only 40 characters, or the elements after it would be read
    // from the wrong place.
    info.resize(1 + ((45 + 6) & ~3), 0);
    for (int i = 0; i < 9 + 1; ++i) info.insert(info.end(), {0, 0, 0, 0});  // PV2..PV10, CorrData
    info.insert(info.end(), {0, 0, 0, 0});                                  // ECC length 0
    CSTACallInformationEvent_PD variables(AreaOf(info).data());
    ASSERT_TRUE(variables.IsValid());
    EXPECT_EQ(std::string(variables.GetCallVariable(0)), std::string(40, 'v'));
}

TEST_F(PrivateDataBuildTest, AReadDeliveredRecordHoldsTheQTFsValues) {
    CSTADeliveredEvent_PD written;
    written.SetInt(CSTADeliveredEvent_PD::kSecsDlyTime, -5);
    // 70 characters are cut to 64, which fill the device id element with no room for a NUL, so the
    // reader has to stop at the width of the element.
    written.SetConnection(CSTADeliveredEvent_PD::kCOC, 12, std::string(70, 'd').c_str(), 1);
    written.SetCorrData("corr");
    written.SetRouterCallKey(3, 4);
    CSTADeliveredEvent_PD read(written.Build());
    EXPECT_EQ(read.GetInt(CSTADeliveredEvent_PD::kSecsDlyTime), -5);
    EXPECT_EQ(std::string(read.GetDeviceID(CSTADeliveredEvent_PD::kCOC)), std::string(64, 'd'));
    EXPECT_EQ(read.GetDeviceIDType(CSTADeliveredEvent_PD::kCOC), 1);
    // The argument asks for the call variables too, which come in a trace of their own. The order
    // of the printed fields is not the order of the record: ANI and CorrData precede the
    // connections.
    read.Print(1);
    EXPECT_TRUE(
        Traced("CSTADeliveredEvent_PD:: AlertLine=-1 AlertLineType=3 SG#=-1 Service#=-1 SecsDlyTime=-5 ANI= "
               "CorrData=corr OrigConn(CID=-1 DevID= DevIDType=Static) COC(CID=12 DevID=" +
               std::string(64, 'd') + " DevIDType=Dynamic) MultipleAlert=F AGSTID=-1 RtrCallKey=(3-4)"));
    EXPECT_TRUE(Traced("CSTADeliveredEvent_PD:: Var1= Var2="));
}

// Stands in for the expanded call context: notes the length of each call and returns the result a
// test has chosen, 0 for loaded and anything else for an error code.
class FakeECC : public ExpandedCallContextTracer {
  public:
    int TraceECCBindata(int32_t length, const uint8_t*) override {
        lengths.push_back(length);
        return result;
    }
    int result = 0;
    std::vector<int32_t> lengths;
};

TEST_F(PrivateDataBuildTest, ECCIsTracedThroughTheExpandedCallContextAndARefusalIsNotFatal) {
    FakeECC ecc;
    // The tracer is global and not owned, so it points at a local of this test until it is removed
    // at the end. The checks in between are EXPECTs, which do not leave the test before that.
    SetExpandedCallContextTracer(&ecc);
    CSTARouteRequest_PD request;
    const uint8_t bindata[3] = {1, 2, 3};
    request.SetECC(3, bindata);
    // With the ECC argument 0 the tracer must not be called, even though bindata is present.
    request.Print(0, 0);
    EXPECT_TRUE(ecc.lengths.empty());
    EXPECT_TRUE(Traced("CSTARouteRequest_PD::"));
    request.Print(1, 1);
    EXPECT_EQ(ecc.lengths, std::vector<int32_t>{3});
    // A nonzero result stands for bindata that the context refused; Print then traces the length
    // and the error code and returns normally.
    ecc.result = 4;
    request.Print(0, 1);
    EXPECT_TRUE(
        Traced("CSTARouteRequest_PD:: ExpandedCallContext refused the ECC bindata of 3 bytes (error 4)"));
    SetExpandedCallContextTracer(nullptr);
}

TEST_F(PrivateDataBuildTest, PrintersNameTheirClassAndFields) {
    CSTARecordingTargetInfoEvent_PD info;
    info.SetText(CSTARecordingTargetInfoEvent_PD::kRecorderURI, "sip:rec");
    info.Print();
    // Fields that were not set print the defaults of their layout row, here 2147483647 for two of
    // them and 0 for the third.
    EXPECT_TRUE(Traced("RecordingType=2147483647 MediaForkingDeviceType=0 RecorderType=2147483647"));
    EXPECT_TRUE(Traced("RecorderURI=sip:rec "));
    EXPECT_FALSE(Traced("RecorderErrorMsg="));
    CSTARouteSelect_PD select;
    // The flags are traced in hexadecimal without a prefix, so 0x1F appears as 1F.
    select.SetInt(CSTARouteSelect_PD::kNetworkCallFlags, 0x1F);
    select.Print();
    EXPECT_TRUE(
        Traced("CSTARouteRequest_PD:: RtrCallKey=(0-0) CorrData= EnterpriseQueueTime=0 NetworkCallFlags=1F"));
    CSTAEstablishedEvent_PD established;
    established.Print();
    // The flag prints as T without having been set, so its layout default counts as true, unlike
    // MultipleAlert, whose default 0 prints as F.
    EXPECT_TRUE(Traced("RemoveQueuedConnections=T UniqueID=, ANI="));
}

}  // namespace csta_private_data_test_local
