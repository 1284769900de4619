/*
 * Runs the switch reader against a temporary registry store, one fresh store per case, and checks
 * the returned setting, the shared setting and the raised event together. The cases cover a
 * missing key, a missing value, and zero and nonzero values. The setting and the event observer
 * are process-wide, so the test sets them up itself and restores them at the end.
 */
#include "flavour/tdm/small_forms/tdm_registry_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/model_parts/central_flags.h"
#include "foundation/registry/registry_key.h"
#include "kqwide/registry/registry_values.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"

namespace tdm_registry_settings_test_local {

constexpr const char* kRoot = "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\KQ\\CurrentVersion";

struct Case {
    const char* name;
    bool key;
    std::optional<uint32_t> value;
    uint8_t enabledBefore;
    uint8_t enabledAfter;
};

TEST(TdmRegistrySettingsTest, TheQexSwitchIsReadOnceFromTheQexKey) {
    const Case cases[] = {
        {"no QEX key", false, std::nullopt, 1, 1},
        {"a QEX key without the value", true, std::nullopt, 1, 1},
        {"1 disables", true, 1u, 1, 0},
        {"any other value disables too", true, 7u, 1, 0},
        {"0 enables", true, 0u, 0, 1},
    };
    std::vector<std::string> events;
    // The observer holds a reference to the local list, so it has to be removed before the test
    // returns.
    registry_values::EventObserver() = [&](uint32_t id, const std::string& value, const std::string& name) {
        events.push_back(std::to_string(id) + " " + value + " " + name);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TempDir dir;
        auto store = std::make_unique<platform::RegistryStore>(dir.File("registry.reg"));
        if (c.key) {
            RegistryKey key;
            const std::string path = std::string(kRoot) + "\\QEX";
            ASSERT_EQ(key.Create(path.c_str(), platform::kKeyAllAccess, store->Root()), 1);
            // Without a value the key still exists, which separates the failed read from the
            // failed open.
            if (c.value) {
                ASSERT_EQ(key.SetDWORD("DisableQEXServiceForTDM", *c.value), 1);
            }
        }
        events.clear();
        // Cases with a value start from the opposite of the expected result (1 before 7, 0 before
        // 0), so a reader that left the setting alone would fail. The cases without one start at 1
        // and must stay there.
        CentralFlags::QEXEnabledSetting() = c.enabledBefore;
        EXPECT_EQ(tdm_small_forms::ReadQexServiceSwitch(store->Root(), kRoot), c.enabledAfter);
        EXPECT_EQ(CentralFlags::QEXEnabledSetting(), c.enabledAfter);
        if (c.value) {
            ASSERT_EQ(events.size(), 1u);
            // Expects the value as read, not the inverted setting, followed by the full path down
            // to the value name.
            EXPECT_EQ(events[0], std::to_string(0x61080034) + " " + std::to_string(*c.value) + " " + kRoot +
                                     "\\QEX\\DisableQEXServiceForTDM");
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
    registry_values::EventObserver() = nullptr;
    CentralFlags::QEXEnabledSetting() = 1;
}

}  // namespace tdm_registry_settings_test_local
