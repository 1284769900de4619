/*
 * Runs ReadRequest over a table of small hand-built bodies and checks which are taken, what they
 * decode to and how often a refusal is reported. Words lays out the leading integers and the
 * filler behind them, and RecordingReporter collects the reasons so that they can be counted. The
 * storage is not called, so its own limit on a block plays no part in the results.
 */
#include "model/peripheral/qtf_link/qtf_storage_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace qtf_storage_requests_test_local {

using qtf_storage_requests::ReadRequest;
using qtf_storage_requests::Request;

class RecordingReporter : public qtf_storage_requests::Reporter {
  public:
    void Refused(const char* reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

// `extra` adds filler bytes after the words to stand for an add's data. Words({7, 3}, 3) gives 11
// bytes: the handle 7, the size 3 and three bytes of 0xAB.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words, size_t extra = 0) {
    std::vector<uint8_t> bytes(words.size() * 4 + extra, 0xAB);
    size_t at = 0;
    for (int32_t word : words) {
        platform::StoreU32(bytes.data() + at, static_cast<uint32_t>(word));
        at += 4;
    }
    return bytes;
}

// The bodies after the peripheral ID: an add is taken only with 0 <= size <= bytes present after the size
// (a block above 4012 bytes too: the storage cuts it); the handle of every request must be there.
TEST(QtfStorageRequests, SizesAndLengthsDecideWhatIsTaken) {
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<uint8_t> body;
        bool taken;
        // Handle and size are compared only for a body that is taken; the refused rows just carry
        // 0.
        int32_t handle;
        int32_t size;
    };
    const Case cases[] = {
        {"add, exact fit", 15, Words({7, 3}, 3), true, 7, 3},
        {"add, bytes past the data ignored", 15, Words({7, 3}, 10), true, 7, 3},
        {"add, empty block", 15, Words({7, 0}), true, 7, 0},
        {"add, 4000 bytes (a full body)", 15, Words({7, 4000}, 4000), true, 7, 4000},
        {"add, size beyond the bytes present", 15, Words({7, 4}, 3), false, 0, 0},
        {"add, negative size", 15, Words({7, -1}, 8), false, 0, 0},
        {"add, size above 4012 (the storage keeps 4012)", 15, Words({7, 4013}, 4013), true, 7, 4013},
        {"add, 5000 bytes", 15, Words({7, 5000}, 5000), true, 7, 5000},
        {"add, 5000 bytes claimed, 4012 present", 15, Words({7, 5000}, 4012), false, 0, 0},
        {"add, huge size", 15, Words({7, 0x7FFFFFFF}, 16), false, 0, 0},
        {"add, no size", 15, Words({7}), false, 0, 0},
        {"add, nothing", 15, {}, false, 0, 0},
        {"remove", 16, Words({-5}), true, -5, 0},
        {"remove, short handle", 16, {1, 2, 3}, false, 0, 0},
        {"get", 17, Words({300}), true, 300, 0},
        {"get, nothing", 17, {}, false, 0, 0},
        {"not a storage type", 18, Words({1, 0}), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReporter reporter;
        Request request;
        const uint8_t* begin = c.body.data();
        const bool taken = ReadRequest(c.type, begin, begin + c.body.size(), &request, &reporter);
        EXPECT_EQ(taken, c.taken);
        // A refusal must give exactly one reason and a taken body none, which would catch a check
        // that reports but does not return.
        EXPECT_EQ(reporter.reasons.size(), c.taken ? 0u : 1u);
        // A refused request may be partly filled: the row with size 4 and 3 bytes present has
        // already set the handle to 7 when its size is refused.
        if (!taken) continue;
        EXPECT_EQ(request.handle, c.handle);
        EXPECT_EQ(request.size, c.size);
        if (c.type == 15) {
            // Comparing addresses shows that the data is not copied. For the empty block this is
            // the end of the body, which is still a valid pointer to compare.
            EXPECT_EQ(request.data, begin + 8);
        }
    }
}

}  // namespace qtf_storage_requests_test_local
