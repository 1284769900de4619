#include "messages/peripheral/kvq/kvq_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/ecc/ecc_config_management.h"
#include "platform/byte_order.h"

namespace kvq_msg_test_local {

// Layouts of every class as the message catalogue documents them, written here on their own: fixed fields
// as "Name@offset" (":h" uint16, ":b" uint8, ":t" 12-byte task identifier, else int32), floating strings
// before the ECC block in order, whether an ECC block and a UniqueInstanceID follow, and the list.
struct Layout {
    int type;
    int fixedLength;
    const char* fields;
    const char* strings;
    bool ecc;
    bool uid;
    const char* list;  // "", "TaskIDs" (count NumTasks), "MRDIDs" (count NumMRDs), "Members"
};

#define TASK_STRINGS                                                                                  \
    "ScriptSelector ApplicationString1 ApplicationString2 CallVariable1 CallVariable2 CallVariable3 " \
    "CallVariable4 CallVariable5 CallVariable6 CallVariable7 CallVariable8 CallVariable9 CallVariable10"
#define TASK_INIT_FIXED                                                                                     \
    "MRDID@12 InvokeID@16 AgentID@20 SkillGroupID@24 ServiceID@28 Paused@32 TaskState@36 OfferDuration@40 " \
    "BeginDuration@44 InterruptDuration@48 PauseDuration@52 WrapupDuration@56 ApplicationRouted@60 "        \
    "SessionID@64 ClientInvokeID@68"

const Layout kLayouts[] = {
    {49, 44,
     "InvokeID@0 MRDID@4 HZXAgentID@8 AgentMode@12 IsAvailable@16 MaxTaskLimit@20 MaxBeyondTaskLimit@24 "
     "ApplicationPathID@28 Reserved@32 PeripheralID@36 ClientInvokeID@40",
     "AgentInfo AgentID", false, true, ""},
    {50, 16, "InvokeID@0 Status@4 AgentSkillTargetID@8 ClientInvokeID@12", "", false, true, ""},
    {51, 28,
     "InvokeID@0 MRDID@4 HZXAgentID@8 EventReasonCode@12:h SessionID@16 HZXDisposition@20:h "
     "ApplicationDisposition@22:h ClientInvokeID@24",
     "", false, true, ""},
    {52, 24, "InvokeID@0 MRDID@4 HZXAgentID@8 MaxTasks@12 SessionID@16 ClientInvokeID@20", "", false, true,
     ""},
    {53, 16, "InvokeID@0 MRDID@4 HZXAgentID@8 ClientInvokeID@12", "", false, true, ""},
    {54, 12, "InvokeID@0 Status@4 ClientInvokeID@8", "", false, true, ""},
    {55, 24, "InvokeID@0 MRDID@4 HZXAgentID@8 MakeRoutable@12 SessionID@16 ClientInvokeID@20", "", false,
     true, ""},
    {56, 20, "InvokeID@0 MRDID@4 HZXAgentID@8 Reason@12 ClientInvokeID@16", "", false, true, ""},
    {57, 12, "InvokeID@0 Status@4 ClientInvokeID@8", "", false, true, ""},
    {58, 40,
     "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t SkillGroupID@24 ServiceID@28 SessionID@32 "
     "ClientInvokeID@36",
     "", false, true, ""},
    {59, 40,
     "InvokeID@0 MRDID@4 HZXAgentID@8 PreviousHZXTaskID@12:t SkillGroupID@24 ServiceID@28 ClientInvokeID@32 "
     "XferInWhileLoggedOut@36",
     TASK_STRINGS, true, true, ""},
    {60, 24, "InvokeID@0 Status@4 ClientInvokeID@8 TaskID@12:t", "", false, true, ""},
    {61, 40,
     "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t SkillGroupID@24 ServiceID@28 SessionID@32 "
     "ClientInvokeID@36",
     "", false, true, ""},
    {62, 40,
     "InvokeID@0 MRDID@4 HZXAgentID@8 PreviousHZXTaskID@12:t SkillGroupID@24 ServiceID@28 ClientInvokeID@32 "
     "XferInWhileLoggedOut@36",
     TASK_STRINGS, true, true, ""},
    {63, 24, "InvokeID@0 Status@4 ClientInvokeID@8 TaskID@12:t", "", false, true, ""},
    {64, 32, "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t SessionID@24 ClientInvokeID@28", "", false, true,
     ""},
    {65, 32, "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t SessionID@24 ClientInvokeID@28", "", false, true,
     ""},
    {66, 32, "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t SessionID@24 ClientInvokeID@28", "", false, true,
     ""},
    {67, 40,
     "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t HZXDisposition@24:h ApplicationDisposition@26:h "
     "SessionID@28 "
     "ClientInvokeID@32 AllowTaskEndWhenInterrupted@36",
     "WrapupData ApplicationData", false, true, ""},
    {68, 8, "MRDID@0 HZXAgentID@4", "", false, false, ""},
    {69, 16, "InvokeID@0 MRDID@4 InterruptingMRDID@8 HZXAgentID@12", "", false, false, ""},
    {70, 20, "InvokeID@0 MRDID@4 HZXAgentID@8 SessionID@12 ClientInvokeID@16", "", false, true, ""},
    {71, 20, "InvokeID@0 MRDID@4 HZXAgentID@8 SessionID@12 ClientInvokeID@16", "", false, true, ""},
    {72, 12, "InvokeID@0 MRDID@4 HZXAgentID@8", "", false, false, ""},
    {73, 20, "InvokeID@0 MRDID@4 HZXAgentID@8 SessionID@12 ClientInvokeID@16", "", false, true, ""},
    {74, 20, "InvokeID@0 MRDID@4 HZXAgentID@8 MaxTasks@12 ClientInvokeID@16", "", false, true, ""},
    {75, 24, "InvokeID@0 MRDID@4 HZXAgentID@8 Status@12 ClientInvokeID@16 DoThisWithTaskOnTheWay@20", "",
     false, true, ""},
    {76, 16, "InvokeID@0 MRDID@4 HZXAgentID@8 ClientInvokeID@12", "", false, true, ""},
    {77, 20, "InvokeID@0 MRDID@4 HZXAgentID@8 Status@12 ClientInvokeID@16", "", false, true, ""},
    {78, 32, "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t SessionID@24 ClientInvokeID@28", TASK_STRINGS, true,
     true, ""},
    {79, 8, "SessionID@0 ApplicationPathID@4", "", false, false, ""},
    {80, 68,
     "MRDID@0 InvokeID@4 AgentID@8 AgentMode@12 IsInterrupted@16 InterruptingMRDID@20 "
     "InterruptingInvokeID@24 "
     "IsNotReady@28 MaxTaskLimit@32 MaxBeyondTaskLimit@36 AvailableDuration@40 LogonDuration@44 "
     "NotReadyDuration@48 RoutableDuration@52 NumTasks@56 SessionID@60 ClientInvokeID@64",
     "AgentInfo", false, true, ""},
    {81, 12, "InvokeID@0 Status@4 ClientInvokeID@8", "", false, true, ""},
    {82, 4, "SessionID@0", "", false, false, ""},
    {83, 72, "TaskID@0:t " TASK_INIT_FIXED, TASK_STRINGS, true, true, ""},
    {84, 8, "ReadyCount@0:h SessionID@4", "", false, false, ""},
    {85, 20, "InvokeID@0 Status@4 Type@8 SessionID@12 ClientInvokeID@16", "", false, true, ""},
    {98, 16, "InvokeID@0 ApplicationPathID@4 SessionID@8 IsSideA@12:b", "", false, false, ""},
    {99, 20, "InvokeID@0 Status@4 ApplicationPathID@8 SessionID@12 IsSideA@16:b", "", false, false,
     "Members"},
    {100, 12, "ApplicationPathID@0 SessionID@4 IsSideA@8:b", "", false, false, ""},
    {101, 20, "TaskID@0:t AgentID@12 MRDID@16", "", false, false, ""},
    {102, 16, "InvokeID@0 SessionID@4 ApplicationPathID@8 ClientInvokeID@12",
     "ApplicationText1 ApplicationText2 ApplicationText3 ApplicationText4 ApplicationText5 ApplicationText6 "
     "ApplicationText7 ApplicationText8 ApplicationText9 ApplicationText10",
     false, true, ""},
    {103, 72, "PreviousHZXTaskID@0:t " TASK_INIT_FIXED, TASK_STRINGS, true, true, ""},
    {104, 24, "InvokeID@0 Status@4 ClientInvokeID@8 TaskID@12:t", "", false, true, ""},
    {105, 4, "ApplicationPathID@0", "", false, false, ""},
    {112, 20, "InvokeID@0 MRDID@4 HZXAgentID@8 SessionID@12 ClientInvokeID@16", "", false, true, ""},
    {113, 24, "InvokeID@0 MRDID@4 HZXAgentID@8 Status@12 NumTasks@16 ClientInvokeID@20", "", false, true,
     "TaskIDs"},
    {114, 32, "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t SessionID@24 ClientInvokeID@28", "", false, true,
     ""},
    {115, 68,
     "InvokeID@0 MRDID@4 HZXAgentID@8 TaskID@12:t Status@24 SkillGroupID@28 ServiceID@32 TaskState@36 "
     "OfferDuration@40 BeginDuration@44 InterruptDuration@48 PauseDuration@52 WrapupDuration@56 "
     "ClientInvokeID@60 ApplicationRouted@64",
     TASK_STRINGS, true, true, ""},
    {116, 20, "HZXAgentID@0 SessionID@4 ApplicationPathID@8 SendTasksInAllMRDs@12 DesktopConnectedFlag@16",
     "", false, false, ""},
    {117, 8, "HZXAgentID@0 SessionID@4", "", false, false, ""},
    {118, 16, "SessionID@0 MRDID@4 HZXAgentID@8 NumTasks@12", "", false, false, "TaskIDs"},
    {119, 60,
     "SessionID@0 MRDID@4 HZXAgentID@8 TaskID@12:t SkillGroupID@24 ServiceID@28 TaskState@32 "
     "OfferDuration@36 "
     "BeginDuration@40 InterruptDuration@44 PauseDuration@48 WrapupDuration@52 ApplicationRouted@56",
     TASK_STRINGS, true, false, ""},
    {120, 12, "HZXAgentID@0 SessionID@4 Reserved@8", "", false, false, ""},
    {121, 24,
     "InvokeID@0 HZXAgentID@4 NumMRDs@8:h EventReasonCode@10:h ApplicationPathID@12 SessionID@16 "
     "ClientInvokeID@20",
     "", false, true, "MRDIDs"},
};

struct FieldDef {
    std::string name;
    int offset;
    char width;  // 'i', 'h', 'b', 't'
};

std::vector<FieldDef> ParseFields(const char* text) {
    std::vector<FieldDef> fields;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const size_t at = token.find('@');
        const size_t colon = token.find(':');
        FieldDef def{token.substr(0, at), std::stoi(token.substr(at + 1, colon - at - 1)),
                     colon == std::string::npos ? 'i' : token[colon + 1]};
        fields.push_back(def);
    }
    return fields;
}

std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

KVQField Field(const std::string& name) {
    KVQField field = KVQField::kCount;
    EXPECT_TRUE(FindKVQField(name.data(), name.size(), &field)) << name;
    return field;
}

void PutI32(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    platform::StoreU32(b, static_cast<uint32_t>(v));
    out.insert(out.end(), b, b + 4);
}
void PutString(std::vector<uint8_t>& out, const std::string& s) {
    out.push_back(static_cast<uint8_t>(s.size()));
    out.push_back(static_cast<uint8_t>(s.size() >> 8));
    out.insert(out.end(), s.begin(), s.end());
    const size_t space = (s.size() + 6) & ~size_t{3};
    out.insert(out.end(), space - 2 - s.size(), 0);
}

// Value of a fixed field in the golden image: negative int32 words, uint16 and uint8 values above the
// signed range, and the list counts that the golden lists need.
int32_t GoldenValue(const FieldDef& def, const Layout& layout) {
    if (def.name == "NumTasks" && std::string(layout.list) == "TaskIDs") return 3;
    if (def.name == "NumMRDs") return 2;
    if (def.width == 'h') return 0xFF00 + def.offset;
    if (def.width == 'b') return 0x80 + def.offset;
    return -1000 - def.offset;
}

KVQTaskID GoldenTaskID(int offset) {
    return {20261214 + offset, 70000 + offset, offset + 1};
}

struct Golden {
    std::vector<uint8_t> image;
    std::vector<std::string> strings;
    std::string uid;
};

// The golden image of a layout: fixed fields at their offsets (padding zero), the list, strings of
// 0, 1, 5, 6, 9 ... characters, five ECC bytes and a 3-character UniqueInstanceID. With distinctTexts,
// every string is non-empty and differs from every other string of the image (its own first
// character and length), and the UniqueInstanceID names the class.
Golden BuildGolden(const Layout& layout, bool distinctTexts = false) {
    Golden golden;
    std::vector<uint8_t>& out = golden.image;
    out.assign(static_cast<size_t>(layout.fixedLength), 0);
    for (const FieldDef& def : ParseFields(layout.fields)) {
        uint8_t* p = out.data() + def.offset;
        const int32_t v = GoldenValue(def, layout);
        if (def.width == 'h') {
            platform::StoreU16(p, static_cast<uint16_t>(v));
        } else if (def.width == 'b') {
            *p = static_cast<uint8_t>(v);
        } else if (def.width == 't') {
            const KVQTaskID id = GoldenTaskID(def.offset);
            platform::StoreU32(p, static_cast<uint32_t>(id.TaskDay));
            platform::StoreU32(p + 4, static_cast<uint32_t>(id.TaskRouterCallKey));
            platform::StoreU32(p + 8, static_cast<uint32_t>(id.TaskRouterCallKeySequenceNum));
        } else {
            platform::StoreU32(p, static_cast<uint32_t>(v));
        }
    }
    const std::string list = layout.list;
    if (list == "TaskIDs") {
        for (int i = 0; i < 3; ++i) {
            PutI32(out, 20261214);
            PutI32(out, 500 + i);
            PutI32(out, i);
        }
    } else if (list == "MRDIDs") {
        PutI32(out, 11);
        PutI32(out, 12);
    } else if (list == "Members") {
        PutI32(out, 2);
        PutI32(out, 1);
        PutI32(out, 2);
        PutI32(out, 5000);
        PutI32(out, 5001);
    }
    const int lengths[] = {0, 1, 5, 6, 9, 2, 40, 3};
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
    int i = 0;
    for (const std::string& name : Words(layout.strings)) {
        (void)name;
        if (distinctTexts) {
            const int n = i++;
            golden.strings.push_back(letters.substr(static_cast<size_t>(n), static_cast<size_t>(3 + n * 2)));
        } else {
            golden.strings.push_back(letters.substr(0, static_cast<size_t>(lengths[i++ % 8])));
        }
        PutString(out, golden.strings.back());
    }
    if (layout.ecc) {
        PutI32(out, 5);
        const uint8_t bytes[8] = {9, 8, 7, 6, 5, 0, 0, 0};
        out.insert(out.end(), bytes, bytes + 8);
    }
    if (layout.uid) {
        golden.uid = distinctTexts ? "uid-" + std::to_string(layout.type) : "u-7";
        PutString(out, golden.uid);
    }
    return golden;
}

class RecordingReporter : public KVQReadReporter {
  public:
    void Refused(uint32_t code, const char*) override { codes.push_back(code); }
    std::vector<uint32_t> codes;
};

TEST(KVQCatalogueTest, EveryClassHasOneSoundRow) {
    EXPECT_TRUE(KVQCatalogueFaults().empty()) << KVQCatalogueFaults().front();
    ASSERT_EQ(AllKVQClasses().size(), static_cast<size_t>(kKVQClassCount));
    ASSERT_EQ(sizeof kLayouts / sizeof kLayouts[0], static_cast<size_t>(kKVQClassCount));
    int withUID = 0;
    int withECC = 0;
    for (const KVQClassSpec* spec : AllKVQClasses()) {
        withUID += spec->uniqueInstance;
        withECC += spec->ecc;
        std::set<int> used;
        for (const KVQFixedField& field : spec->fields) {
            const int width = field.width == KVQWidth::I32   ? 4
                              : field.width == KVQWidth::U16 ? 2
                              : field.width == KVQWidth::U8  ? 1
                                                             : 12;
            EXPECT_EQ(field.offset % std::min(width, 4), 0) << spec->className;
            EXPECT_LE(field.offset + width, spec->fixedLength) << spec->className;
            for (int b = field.offset; b < field.offset + width; ++b) {
                EXPECT_TRUE(used.insert(b).second) << spec->className << " byte " << b;
            }
        }
    }
    EXPECT_EQ(withUID, 39);
    EXPECT_EQ(withECC, 7);
}

TEST(KVQCatalogueTest, TypeNames) {
    EXPECT_EQ(KVQMsgTypeName(49), "KVQ_MEDIA_LOGIN_REQ");
    EXPECT_EQ(KVQMsgTypeName(121), "KVQ_DESKTOP_CONNECTED_IND");
    EXPECT_EQ(KVQMsgTypeName(86), "<KVQ Msg Type(86)>");
    EXPECT_EQ(KVQMsgTypeName(-5), "<KVQ Msg Type(-5)>");
    EXPECT_FALSE(KVQMsg(86).Valid());
}

// Every class reads its golden image into the documented fields and writes the same bytes again; every
// shorter image is refused.
TEST(KVQMsgTest, EveryClassRoundTripsItsGoldenImage) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.type);
        const Golden golden = BuildGolden(layout);
        KVQMsg msg(layout.type);
        ASSERT_TRUE(msg.Valid());
        RecordingReporter reporter;
        ASSERT_TRUE(msg.Read(golden.image.data(), golden.image.data() + golden.image.size(), &reporter));
        EXPECT_TRUE(reporter.codes.empty());
        EXPECT_EQ(msg.GetMsgType(), layout.type);
        EXPECT_EQ(msg.GetFixedLength(), layout.fixedLength);
        EXPECT_EQ(msg.GetLength(), static_cast<int32_t>(golden.image.size()));
        for (const FieldDef& def : ParseFields(layout.fields)) {
            if (def.width == 't') {
                EXPECT_EQ(msg.GetTaskID(Field(def.name)), GoldenTaskID(def.offset)) << def.name;
            } else {
                EXPECT_EQ(msg.GetInt(Field(def.name)), GoldenValue(def, layout)) << def.name;
            }
        }
        const std::vector<std::string> names = Words(layout.strings);
        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(msg.GetText(Field(names[i])), golden.strings[i]);
        EXPECT_EQ(msg.GetUniqueInstanceID(), golden.uid);
        int32_t eccLength = -1;
        const uint8_t* ecc = msg.GetECC(eccLength);
        EXPECT_EQ(eccLength, layout.ecc ? 5 : 0);
        if (layout.ecc) {
            EXPECT_EQ(ecc[0], 9);
        }
        const std::string list = layout.list;
        if (list == "TaskIDs") {
            EXPECT_EQ(msg.GetTaskIDs().size(), 3u);
            EXPECT_EQ(msg.GetTaskIDs()[2], (KVQTaskID{20261214, 502, 2}));
        }
        if (list == "MRDIDs") {
            EXPECT_EQ(msg.GetMRDIDs(), (std::vector<int32_t>{11, 12}));
        }
        if (list == "Members") {
            EXPECT_EQ(msg.Members().Text(), "appPathMember count = 2 MRDID/PeripheralID = (1/5000,2/5001)");
        }

        std::vector<uint8_t> written(static_cast<size_t>(msg.GetLength()) + 8, 0xEE);
        EXPECT_EQ(msg.Serialize(written.data()), static_cast<int32_t>(golden.image.size()));
        EXPECT_EQ(
            std::vector<uint8_t>(written.begin(), written.begin() + static_cast<long>(golden.image.size())),
            golden.image);
        EXPECT_EQ(written[golden.image.size()], 0xEE);

        // a copy writes the same bytes
        KVQMsg copy = msg;
        std::vector<uint8_t> copied(golden.image.size());
        copy.Serialize(copied.data());
        EXPECT_EQ(copied, golden.image);

        for (size_t size = 0; size < golden.image.size(); ++size) {
            std::vector<uint8_t> shorter(golden.image.begin(),
                                         golden.image.begin() + static_cast<long>(size));
            KVQMsg truncated(layout.type);
            RecordingReporter refusals;
            EXPECT_FALSE(truncated.Read(shorter.data(), shorter.data() + shorter.size(), &refusals)) << size;
            EXPECT_EQ(refusals.codes.size(), 1u);
        }
    }
}

// The same golden images with every text non-empty and of its own: a string moved to another field's
// place, or read from the wrong position, cannot go unseen.
TEST(KVQMsgTest, EveryClassCarriesTextsOfTheirOwnAtTheirPlaces) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.type);
        const Golden golden = BuildGolden(layout, true);
        KVQMsg msg(layout.type);
        RecordingReporter reporter;
        ASSERT_TRUE(msg.Read(golden.image.data(), golden.image.data() + golden.image.size(), &reporter));
        const std::vector<std::string> names = Words(layout.strings);
        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(msg.GetText(Field(names[i])), golden.strings[i]);
        EXPECT_EQ(msg.GetUniqueInstanceID(), golden.uid);
        std::vector<uint8_t> written(golden.image.size());
        ASSERT_EQ(msg.Serialize(written.data()), static_cast<int32_t>(golden.image.size()));
        EXPECT_EQ(written, golden.image);
    }
}

int32_t UIDLength(size_t n) {
    KVQMsg msg(KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP);
    msg.SetUniqueInstanceID(std::string(n, 'x'));
    return msg.GetLength() - 12;
}

TEST(KVQMsgTest, FloatingStringAndECCSizes) {
    EXPECT_EQ(UIDLength(0), 4);
    EXPECT_EQ(UIDLength(1), 4);
    EXPECT_EQ(UIDLength(5), 8);
    EXPECT_EQ(UIDLength(6), 12);
    EXPECT_EQ(UIDLength(9), 12);

    KVQMsg offer(KVQ_OFFER_APPLICATION_TASK_REQ);
    EXPECT_EQ(offer.GetLength(), 100);
    std::vector<uint8_t> bytes(2600, 0x5A);
    const struct {
        int32_t set;
        int32_t length;
    } cases[] = {{0, 100}, {1, 104}, {2000, 2100}, {2001, 2100}, {-3, 100}};
    for (const auto& c : cases) {
        offer.SetECC(c.set, bytes.data());
        EXPECT_EQ(offer.GetLength(), c.length) << c.set;
        int32_t kept = 0;
        offer.GetECC(kept);
        EXPECT_EQ(96 + KVQECCSpace(kept), c.length);
    }
    // an ECC block of 0 bytes is its length word alone
    offer.SetECC(0, nullptr);
    std::vector<uint8_t> image(100);
    offer.Serialize(image.data());
    EXPECT_EQ(platform::LoadU32(image.data() + 92), 0u);

    KVQMsg login(KVQ_MEDIA_LOGIN_REQ);
    EXPECT_EQ(login.GetLength(), 56);
    EXPECT_EQ(KVQMsg(KVQ_AGENT_MADE_NOT_ROUTABLE_EVENT).GetLength(), 8);
    EXPECT_EQ(KVQMsg(KVQ_AGENT_INIT_READY_EVENT).GetLength(), 8);
    EXPECT_EQ(KVQMsg(KVQ_END_AGENT_INIT_IND).GetLength(), 4);
    EXPECT_EQ(KVQMsg(KVQ_APP_PATH_UP_RESP).GetLength(), 24);
    EXPECT_EQ(KVQMsg(KVQ_SET_APP_PATH_DATA_IND).GetLength(), 60);
    EXPECT_EQ(KVQMsg(KVQ_AGENT_TASKS_EVENT).GetLength(), 16);
    EXPECT_EQ(KVQMsg(KVQ_MAX_TASK_LIFETIME_EXCEEDED_EVENT).GetLength(), 20);
}

// An image with a received ECC block longer than the 2000 bytes kept: the rest is stepped over and
// UniqueInstanceID still read behind it.
TEST(KVQMsgTest, LongReceivedECCKeeps2000BytesAndFindsWhatFollows) {
    for (int32_t received : {2001, 2500}) {
        std::vector<uint8_t> image(40, 0);
        for (int i = 0; i < 13; ++i) PutString(image, "");
        PutI32(image, received);
        for (int32_t i = 0; i < received; ++i) image.push_back(static_cast<uint8_t>(i));
        image.resize(image.size() + static_cast<size_t>(KVQECCSpace(received) - 4 - received), 0);
        PutString(image, "abc");
        KVQMsg msg(KVQ_OFFER_APPLICATION_TASK_REQ);
        ASSERT_TRUE(msg.Read(image.data(), image.data() + image.size(), nullptr));
        int32_t kept = 0;
        const uint8_t* ecc = msg.GetECC(kept);
        EXPECT_EQ(kept, 2000);
        EXPECT_EQ(ecc[1999], static_cast<uint8_t>(1999));
        EXPECT_EQ(msg.GetUniqueInstanceID(), "abc");
        EXPECT_EQ(msg.GetLength(), 2104);
    }
}

TEST(KVQMsgTest, HostileImagesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        int type;
        std::vector<uint8_t> image;
        uint32_t code;
    };
    auto fixed = [](size_t n, std::vector<uint8_t> tail) {
        std::vector<uint8_t> image(n, 0);
        image.insert(image.end(), tail.begin(), tail.end());
        return image;
    };
    std::vector<uint8_t> negativeECC(40, 0);
    for (int i = 0; i < 13; ++i) PutString(negativeECC, "");
    std::vector<uint8_t> overlongECC = negativeECC;
    PutI32(negativeECC, -1);
    PutString(negativeECC, "");
    PutI32(overlongECC, 2000);
    PutString(overlongECC, "");
    std::vector<uint8_t> manyTasks(24, 0);
    platform::StoreU32(manyTasks.data() + 16, 0x7FFFFFFF);
    std::vector<uint8_t> negativeTasks(24, 0);
    platform::StoreU32(negativeTasks.data() + 16, 0xFFFFFFFF);
    std::vector<uint8_t> manyMembers(20, 0);
    PutI32(manyMembers, 0x20000000);
    std::vector<uint8_t> negativeMembers(20, 0);
    PutI32(negativeMembers, -2);
    std::vector<uint8_t> manyMRDs(24, 0);
    platform::StoreU16(manyMRDs.data() + 8, 0xFFFF);
    const Case cases[] = {
        {"short fixed part", KVQ_MEDIA_LOGIN_REQ, fixed(43, {}), kKVQReadShort},
        {"string past the end", KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, fixed(12, {200, 0, 'a', 'b'}),
         kKVQReadStringOverrun},
        {"no string length", KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, fixed(12, {1}), kKVQReadStringOverrun},
        {"no NUL in the string's space", KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP,
         fixed(12, {2, 0, 'a', 'b', 'c', 'd', 'e', 'f'}), kKVQReadStringUnterminated},
        {"negative ECC length", KVQ_OFFER_APPLICATION_TASK_REQ, negativeECC, kKVQReadECCLength},
        {"ECC past the end", KVQ_OFFER_APPLICATION_TASK_REQ, overlongECC, kKVQReadECCLength},
        {"task count past the end", KVQ_GET_AGENT_TASKS_RESP, manyTasks, kKVQReadListOverrun},
        {"negative task count", KVQ_GET_AGENT_TASKS_RESP, negativeTasks, kKVQReadListOverrun},
        {"member count past the end", KVQ_APP_PATH_UP_RESP, manyMembers, kKVQReadListOverrun},
        {"negative member count", KVQ_APP_PATH_UP_RESP, negativeMembers, kKVQReadListOverrun},
        {"MRD count past the end", KVQ_DESKTOP_CONNECTED_IND, manyMRDs, kKVQReadListOverrun},
        {"unknown type", 86, fixed(64, {}), kKVQReadUnknownType},
    };
    for (const Case& c : cases) {
        KVQMsg msg(c.type);
        RecordingReporter reporter;
        EXPECT_FALSE(msg.Read(c.image.data(), c.image.data() + c.image.size(), &reporter)) << c.name;
        EXPECT_EQ(reporter.codes, std::vector<uint32_t>{c.code}) << c.name;
    }
}

// A list is written only when its count is not 0 and matches the entries held; otherwise neither the
// entries nor the count go out, and the length says so.
TEST(KVQMsgTest, ListCountThatDiffersFromTheEntriesHeld) {
    std::vector<KVQTaskID> three = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    struct Case {
        int32_t count;
        int32_t length;
        int32_t countWritten;
    } cases[] = {{3, 64, 3}, {5, 28, 0}, {0, 28, 0}, {2, 28, 0}};
    for (const Case& c : cases) {
        KVQMsg msg(KVQ_GET_AGENT_TASKS_RESP);
        msg.SetTaskIDs(three);
        msg.SetInt(KVQField::NumTasks, c.count);
        EXPECT_EQ(msg.GetLength(), c.length) << c.count;
        std::vector<uint8_t> image(static_cast<size_t>(msg.GetLength()));
        EXPECT_EQ(msg.Serialize(image.data()), c.length);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(image.data() + 16)), c.countWritten);
        KVQMsg back(KVQ_GET_AGENT_TASKS_RESP);
        ASSERT_TRUE(back.Read(image.data(), image.data() + image.size(), nullptr));
        EXPECT_EQ(back.GetTaskIDs().size(), static_cast<size_t>(c.countWritten));
    }
    KVQMsg desktop(KVQ_DESKTOP_CONNECTED_IND);
    desktop.SetMRDIDs({1, 2});
    desktop.SetInt(KVQField::NumMRDs, 2);
    desktop.SetUniqueInstanceID("abc");
    EXPECT_EQ(desktop.GetLength(), 40);
    desktop.SetInt(KVQField::NumMRDs, 3);
    EXPECT_EQ(desktop.GetLength(), 32);
}

TEST(KVQMsgTest, AppPathMembers) {
    KVQMsg resp(KVQ_APP_PATH_UP_RESP);
    for (int i = 0; i < 200; ++i) resp.Members().AddMember(i, 5000 + i);
    EXPECT_EQ(resp.GetLength(), 20 + 4 + 1600);
    std::vector<uint8_t> image(static_cast<size_t>(resp.GetLength()));
    resp.Serialize(image.data());
    EXPECT_EQ(platform::LoadU32(image.data() + 20), 200u);
    EXPECT_EQ(platform::LoadU32(image.data() + 24 + 4 * 199), 199u);
    EXPECT_EQ(platform::LoadU32(image.data() + 24 + 800), 5000u);
    KVQMsg back(KVQ_APP_PATH_UP_RESP);
    ASSERT_TRUE(back.Read(image.data(), image.data() + image.size(), nullptr));
    ASSERT_EQ(back.Members().Count(), 200);
    EXPECT_EQ(back.Members().GetPeripheralID(199), 5199);
    // copies share the list
    KVQMsg copy = resp;
    copy.Members().AddMember(1, 2);
    EXPECT_EQ(resp.Members().Count(), 201);
}

TEST(KVQMsgTest, DefaultsOfANewMessage) {
    KVQMsg snapshot(KVQ_SNAPSHOT_TASK_RESP);
    EXPECT_EQ(snapshot.GetInt(KVQField::TaskState), 7);
    EXPECT_EQ(snapshot.GetInt(KVQField::SkillGroupID), -1);
    EXPECT_EQ(snapshot.GetInt(KVQField::ServiceID), -1);
    EXPECT_EQ(snapshot.GetInt(KVQField::MRDID), -1);
    EXPECT_EQ(snapshot.GetInt(KVQField::InvokeID), 0);
    EXPECT_EQ(snapshot.GetTaskID(KVQField::TaskID), (KVQTaskID{0, 0, 0}));
    EXPECT_EQ(KVQMsg(KVQ_SNAPSHOT_TASK_REQ).GetTaskID(KVQField::TaskID), (KVQTaskID{-1, -1, -1}));
    KVQMsg desktop(KVQ_DESKTOP_CONNECTED_IND);
    EXPECT_EQ(desktop.GetInt(KVQField::HZXAgentID), -1);
    EXPECT_EQ(desktop.GetInt(KVQField::ApplicationPathID), -1);
    EXPECT_EQ(desktop.GetInt(KVQField::NumMRDs), 0);
    KVQMsg end(KVQ_AGENT_TASKS_END_EVENT);
    EXPECT_EQ(end.GetInt(KVQField::HZXAgentID), -1);
    EXPECT_EQ(end.GetInt(KVQField::Reserved), 0);
    // a field the class lacks
    EXPECT_FALSE(end.SetInt(KVQField::Status, 3));
    EXPECT_FALSE(end.SetText(KVQField::UniqueInstanceID, "x"));
}

TEST(KVQMsgTest, CallVariablesAreCutToTheirSlots) {
    KVQMsg msg(KVQ_TASK_INIT_IND);
    const std::string longText(60, 'v');
    const char* values[10] = {"one", nullptr, longText.c_str(), "", "five", "6", "7", "8", "9", "ten"};
    msg.SetCallVariables(values);
    char slots[kKVQCallVariableCount][kKVQCallVariableSlot];
    std::memset(slots, 0x55, sizeof slots);
    msg.GetCallVariables(slots);
    EXPECT_STREQ(slots[0], "one");
    EXPECT_STREQ(slots[1], "");
    EXPECT_EQ(std::string(slots[2]), std::string(40, 'v'));
    EXPECT_STREQ(slots[9], "ten");
    EXPECT_EQ(msg.GetText(KVQField::CallVariable3).size(), 60u);
}

TEST(KVQMsgTest, PrintedTexts) {
    KVQMsg resp(KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP);
    resp.SetInt(KVQField::InvokeID, 1);
    resp.SetInt(KVQField::Status, 2);
    resp.SetInt(KVQField::ClientInvokeID, 3);
    EXPECT_EQ(resp.ToString(), "InvokeID = 1, ClientInvokeID = 3, Status = 2\n");
    resp.SetUniqueInstanceID("inst");
    EXPECT_EQ(resp.ToString(), "InvokeID = 1, ClientInvokeID = 3, Status = 2, UniqueInstanceID = inst\n");

    KVQMsg logout(KVQ_MEDIA_LOGOUT_IND);
    logout.SetInt(KVQField::EventReasonCode, 65535);
    EXPECT_EQ(logout.ToString(),
              "InvokeID = 0, ClientInvokeID = 0, MRDID = -1, HZXAgentID = -1, EventReasonCode = 65535, "
              "SessionID = 0\n");

    KVQMsg limit(KVQ_CHANGE_MAX_TASK_LIMIT_RESP);
    limit.SetInt(KVQField::DoThisWithTaskOnTheWay, 4);
    limit.SetInt(KVQField::Status, 5);
    EXPECT_EQ(limit.ToString(),
              "InvokeID = 0, ClientInvokeID = 0, MRDID = -1, HZXAgentID = -1, DoThisWithTaskOnTheWay = 4, "
              "Status = 5\n");

    KVQMsg made(KVQ_AGENT_MADE_NOT_ROUTABLE_EVENT);
    EXPECT_EQ(made.ToString(), "MRDID = -1, HZXAgentID = -1\n");

    KVQMsg desktop(KVQ_DESKTOP_CONNECTED_IND);
    desktop.SetMRDIDs({7, 8});
    desktop.SetInt(KVQField::NumMRDs, 2);
    EXPECT_EQ(desktop.ToString(),
              "InvokeID = 0, ClientInvokeID = 0, HZXAgentID = -1, NumMRDs = 2, EventReasonCode = 0, "
              "SessionID = 0, MRDIDs = 7, 8, ");

    KVQMsg tasks(KVQ_AGENT_TASKS_EVENT);
    tasks.SetTaskIDs({{1, 2, 3}});
    tasks.SetInt(KVQField::NumTasks, 1);
    EXPECT_EQ(tasks.ToString(),
              "SessionID = 0, MRDID = -1, HZXAgentID = -1, NumTasks = 1, TaskIDs = 1/2/3, ");

    KVQMsg up(KVQ_APP_PATH_UP_RESP);
    up.SetInt(KVQField::ApplicationPathID, 9);
    EXPECT_EQ(up.ToString(),
              "InvokeID = 0, Status = 0, ApplicationPathID = 9, AppPathMemberList = appPathMember count = 0");
    up.Members().AddMember(1, 5000);
    up.Members().AddMember(2, 5001);
    EXPECT_EQ(up.GetLength(), 40);
    EXPECT_EQ(up.ToString(),
              "InvokeID = 0, Status = 0, ApplicationPathID = 9, AppPathMemberList = appPathMember count = 2 "
              "MRDID/PeripheralID = (1/5000,2/5001)");

    KVQMsg removed(KVQ_APP_PATH_REMOVED_EVENT);
    removed.SetInt(KVQField::ApplicationPathID, 12);
    EXPECT_EQ(removed.ToString(), ", ApplicationPathID = 12\n");

    KVQMsg data(KVQ_SET_APP_PATH_DATA_IND);
    data.SetText(KVQField::ApplicationText10, "last");
    data.SetUniqueInstanceID("never");
    const std::string dataText = data.ToString();
    EXPECT_NE(dataText.find("\nApplicationText10 = last\n"), std::string::npos);
    EXPECT_EQ(dataText.find("UniqueInstanceID"), std::string::npos);

    KVQMsg ready(KVQ_AGENT_INIT_READY_EVENT);
    ready.SetInt(KVQField::ReadyCount, 10);
    ready.SetInt(KVQField::SessionID, 4);
    EXPECT_EQ(ready.ToString(), "ReadyCount = 10 SessionID = 4\n");
    std::vector<uint8_t> readyImage(8, 0xEE);
    ready.Serialize(readyImage.data());
    EXPECT_EQ(readyImage, (std::vector<uint8_t>{10, 0, 0, 0, 4, 0, 0, 0}));

    KVQMsg end(KVQ_END_TASK_IND);
    const std::string endText = end.ToString();
    EXPECT_EQ(endText.find("MRDID"), std::string::npos);
    EXPECT_EQ(endText.find("AllowTaskEndWhenInterrupted"), std::string::npos);
}

using KVQPrintTest = lnq_test::LnqTest;

TEST_F(KVQPrintTest, ECCClassesPrintWithTheirTwoFlags) {
    KVQMsg offer(KVQ_OFFER_APPLICATION_TASK_REQ);
    EXPECT_EQ(offer.ToString(), "");
    offer.SetText(KVQField::CallVariable10, "cv10");
    EXPECT_EQ(offer.ToString(false, false),
              "InvokeID = 0, MRDID = -1, HZXAgentID = -1, PreviousHZXTaskID = -1/-1/-1\nSkillGroupID = -1, "
              "ServiceID = -1, XferInWhileLoggedOut = 0, ScriptSelector = \nApplicationString1 = , "
              "ApplicationString2 = No ExpandedCallContext\n\n");
    const std::string shown = offer.ToString(true, true);
    EXPECT_NE(shown.find(", CallVariable1 = \nCallVariable2 = , "), std::string::npos);
    EXPECT_NE(shown.find("\nCallVariable10 = cv10\nNo ExpandedCallContext\n"), std::string::npos);
    // bytes that do not load into a context are named, not printed
    const uint8_t junk[3] = {0xFF, 0xFF, 0xFF};
    offer.SetECC(3, junk);
    EXPECT_NE(offer.ToString(false, true).find("Unreadable ExpandedCallContext\n"), std::string::npos);

    KVQMsg event(KVQ_SNAPSHOT_TASK_EVENT);
    EXPECT_EQ(event.ToString(), event.ToString(false, false));
    EXPECT_EQ(event.ToString().substr(event.ToString().size() - 24), ", No ExpandedCallContext");
    KVQMsg snapshot(KVQ_SNAPSHOT_TASK_RESP);
    EXPECT_EQ(snapshot.ToString(), snapshot.ToString(false, false));
    EXPECT_EQ(snapshot.ToString().find("Status"), std::string::npos);

    // a context that loads prints its table in place of the "No ExpandedCallContext" text
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(5, "Account", 40, 0, 0), 0);
    const uint8_t account[] = {5, 0, 0, 0, 'A', '-', '1', 0};
    KVQMsg update(KVQ_UPDATE_TASK_CONTEXT_IND);
    update.SetECC(sizeof account, account);
    const std::string table = update.ToString(false, true);
    EXPECT_NE(table.find("Account                        Scalar               A-1"), std::string::npos)
        << table;
    EXPECT_EQ(table.find("No ExpandedCallContext"), std::string::npos);
    EXPECT_NE(update.ToString(false, false).find("No ExpandedCallContext\n"), std::string::npos);
    ecc::ECCConfigManagement::DeleteAllVariables();

    KVQMsg req(KVQ_TASK_INIT_REQ);
    EXPECT_EQ(req.ToString(false, false).rfind("InvokeID = 0PreviousHZXTaskID = -1/-1/-1MRDID = -1", 0), 0u);
}

}  // namespace kvq_msg_test_local
