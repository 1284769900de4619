// The dispatcher's preparation of the unsolicited call events, type by type: the primary connection read
// from the first part, the trunk of the calling device of the events looking their call up with it, the
// delivered event's handler by its local connection state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call_test_support.h"

namespace csta_dispatch_preparation_test_local {

using call_test::CallModelTest;

// What a handler receives of one event.
struct Prepared {
    std::string handler;
    int32_t callID = 0;
    std::string deviceID;
    bool deviceIDPadded = false;  // the bytes after the device id are all zero
    int32_t deviceIDType = 0;
    int32_t newTrunk = 0;
};

struct RecordingHandlers : CstaEventHandlers {
    std::vector<Prepared> events;
    void Handle(CstaEventContext& event) override {
        Prepared prepared;
        prepared.handler = event.handler;
        prepared.callID = event.connection.callID;
        const size_t length = strnlen(event.connection.deviceID, sizeof event.connection.deviceID);
        prepared.deviceID.assign(event.connection.deviceID, length);
        prepared.deviceIDPadded = true;
        for (size_t i = length; i < sizeof event.connection.deviceID; ++i)
            prepared.deviceIDPadded = prepared.deviceIDPadded && event.connection.deviceID[i] == '\0';
        prepared.deviceIDType = event.connection.deviceIDType;
        prepared.newTrunk = event.newTrunk;
        events.push_back(prepared);
    }
};

// The unsolicited types of a call event's preparation, with their handlers (the delivered event's by a
// local connection state of 3).
constexpr struct {
    uint16_t type;
    const char* handler;
} kCallEvents[] = {
    {54, "CSTACallClearedEvent"}, {56, "CSTAConnectionClearedEvent"}, {57, "CSTACallOfferedDevice"},
    {58, "CSTADivertedEvent"},    {59, "CSTAEstablishedEvent"},       {60, "CSTAFailedEvent"},
    {61, "CSTAHeldEvent"},        {62, "CSTANetworkReachedEvent"},    {63, "CSTAOriginatedEvent"},
    {64, "CSTAQueuedEvent"},      {65, "CSTARetrieveEvent"},          {66, "CSTAServiceInitiatedEvent"},
};

class CstaDispatchPreparationTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCstaEventHandlers(&handlers);
    }
    void TearDown() override {
        SetCstaEventHandlers(nullptr);
        CallModelTest::TearDown();
    }
    // A call event of peripheral 5 whose primary connection is (call id, device, device type), in a local
    // state its handler takes; every byte of the fixed part not written is `fill`.
    const CSTAImage& CallEvent(uint16_t type, int32_t callID, const std::string& device, int32_t deviceType,
                               uint8_t fill = 0) {
        std::memset(image.bytes, fill, sizeof image.bytes);
        image.SetHeader(5, 4, type);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        const CSTAEventBodyLayout& layout = *FindBodyLayout(type);
        uint8_t* primary = image.Fixed();
        platform::StoreU32(primary, static_cast<uint32_t>(callID));
        std::memset(primary + 4, 0, kDeviceIDFieldSize);
        std::memcpy(primary + 4, device.data(), device.size());
        platform::StoreU32(primary + 68, static_cast<uint32_t>(deviceType));
        // No part after the first is a trunk unless the test makes it one.
        for (int part = 1; part < layout.partCount; ++part)
            platform::StoreU32(image.Fixed() + PartOffset(layout, part) + 64, 0);
        const int32_t state = type == 54 ? -1 : type == 61 ? 4 : type == 64 ? 5 : 3;
        WriteBodyInt32(image, LocalConnectionInfoOffset(layout), state);
        WriteBodyInt32(image, CauseOffset(layout), -1);
        return image;
    }
    void Trunk(uint16_t type, int part, const char* id, int32_t status = kDeviceIDProvided) {
        CSTAExtendedDevice trunk;
        std::snprintf(trunk.deviceID, sizeof trunk.deviceID, "%s", id);
        trunk.deviceIDType = 70;
        trunk.deviceIDStatus = status;
        WriteBodyDevice(image, PartOffset(*FindBodyLayout(type), part), trunk);
    }
    Prepared Dispatch() {
        handlers.events.clear();
        CSTAEvent(image, image.Area2());
        EXPECT_EQ(handlers.events.size(), 1u);
        return handlers.events.empty() ? Prepared{} : handlers.events.back();
    }

    CSTAImage image;
    RecordingHandlers handlers;
};

// The primary connection of every call event, its device id of every length up to the whole field (read
// word by word: the bytes behind the id, whatever the wire holds there, are not taken).
TEST_F(CstaDispatchPreparationTest, ThePrimaryConnectionIsReadAtEveryDeviceIDLength) {
    const std::string digits = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.";
    ASSERT_EQ(digits.size(), kDeviceIDFieldSize + 1);
    for (const auto& event : kCallEvents) {
        for (size_t length = 0; length <= kDeviceIDFieldSize; ++length) {
            const std::string device = digits.substr(0, length);
            CallEvent(event.type, 1000 + static_cast<int32_t>(length), device,
                      static_cast<int32_t>(length % 3), 0xEE);
            const Prepared prepared = Dispatch();
            EXPECT_EQ(prepared.handler, event.handler) << event.type;
            EXPECT_EQ(prepared.callID, 1000 + static_cast<int32_t>(length)) << event.type;
            EXPECT_EQ(prepared.deviceID, device) << event.type << " length " << length;
            EXPECT_TRUE(prepared.deviceIDPadded) << event.type << " length " << length;
            EXPECT_EQ(prepared.deviceIDType, static_cast<int32_t>(length % 3)) << event.type;
            EXPECT_EQ(prepared.newTrunk, -1) << event.type;
        }
    }
}

// The event's trunk is the calling device's trunk of the delivered, established and queued events, which
// look their call up with the trunk it came in on; one not provided or empty is none. A trunk at any other
// part (an answering, releasing or used trunk of another party), and any trunk of the other call events,
// is no event trunk: the call it names is not checked against it.
TEST_F(CstaDispatchPreparationTest, TheTrunkIsTheCallingDevicesOfTheEventsLookingUpWithIt) {
    for (const auto& event : kCallEvents) {
        const CSTAEventBodyLayout& layout = *FindBodyLayout(event.type);
        const bool withTrunk = event.type == 57 || event.type == 59 || event.type == 64;
        for (int part = 1; part < layout.partCount; ++part) {
            const bool trunkPart = withTrunk && part == 2;
            CallEvent(event.type, 7, "2001", 0);
            Trunk(event.type, part, "0x1c");
            EXPECT_EQ(Dispatch().newTrunk, trunkPart ? 28 : -1) << event.type << " part " << part;

            CallEvent(event.type, 7, "2001", 0);
            Trunk(event.type, part, "12", 1);
            EXPECT_EQ(Dispatch().newTrunk, -1) << event.type << " part " << part << " not provided";

            CallEvent(event.type, 7, "2001", 0);
            Trunk(event.type, part, "");
            EXPECT_EQ(Dispatch().newTrunk, -1) << event.type << " part " << part << " empty";
        }
        if (withTrunk) {
            // An answering or alerting trunk before the calling device is passed over.
            CallEvent(event.type, 7, "2001", 0);
            Trunk(event.type, 1, "5");
            Trunk(event.type, 2, "6");
            EXPECT_EQ(Dispatch().newTrunk, 6) << event.type;
        }
        // The trunk type in the words behind the last part (the local connection state) is not read as one.
        CallEvent(event.type, 7, "2001", 0);
        platform::StoreU32(image.Fixed() + PartOffset(layout, layout.partCount) + 64, 70);
        EXPECT_EQ(Dispatch().newTrunk, -1) << event.type;
    }
}

// A connection part after the first (the conferenced and transferred events' secondary call) is never a
// trunk, whatever the word where a device keeps its type holds; those events are prepared without a call.
TEST_F(CstaDispatchPreparationTest, AConnectionPartIsNoTrunk) {
    for (const uint16_t type : {uint16_t{55}, uint16_t{67}}) {
        const CSTAEventBodyLayout& layout = *FindBodyLayout(type);
        ASSERT_EQ(layout.parts[1].kind, BodyPartKind::kConnection);
        CallEvent(type, 7, "2001", 0);
        platform::StoreU32(image.Fixed() + PartOffset(layout, 1) + 64, 70);
        const Prepared prepared = Dispatch();
        EXPECT_EQ(prepared.newTrunk, -1) << type;
        EXPECT_EQ(prepared.callID, -1) << type;
    }
}

// The delivered event's handler by its local connection state, read where its layout puts it.
TEST_F(CstaDispatchPreparationTest, TheDeliveredHandlerFollowsTheLocalConnectionState) {
    const struct {
        int32_t state;
        const char* handler;
    } cases[] = {
        {-1, "CSTACallOfferedDevice"}, {0, "CSTACallOfferedDevice"}, {1, "CSTACallOfferedDevice"},
        {2, "CSTACallAlertingDevice"}, {3, "CSTACallOfferedDevice"}, {5, "CSTACallOfferedDevice"},
    };
    const CSTAEventBodyLayout& layout = *FindBodyLayout(57);
    for (const auto& c : cases) {
        CallEvent(57, 7, "2001", 0);
        WriteBodyInt32(image, LocalConnectionInfoOffset(layout), c.state);
        EXPECT_EQ(Dispatch().handler, c.handler) << c.state;
    }
    CallEvent(57, 7, "2001", 0);
    WriteBodyInt32(image, LocalConnectionInfoOffset(layout), 4);
    handlers.events.clear();
    CSTAEvent(image, image.Area2());
    EXPECT_TRUE(handlers.events.empty());
}

}  // namespace csta_dispatch_preparation_test_local
