// The one form of installing the provider of a seam: a subsystem above the caller implements the seam's
// interface and installs its object at start-up (Set); the caller reaches it with Get, which gives the
// interface's own defaults while none is installed. Installed objects are not owned; null restores the
// default.
#pragma once

#include <atomic>
#include <string>
#include <vector>

template <class Interface>
class Installed {
  public:
    Interface& Get() {
        Interface* installed = m_Installed.load();
        return installed != nullptr ? *installed : m_Default;
    }
    void Set(Interface* object) { m_Installed.store(object); }
    // Whether a provider is installed (false: callers get the interface's defaults).
    bool IsInstalled() const { return m_Installed.load() != nullptr; }

  private:
    Interface m_Default;
    std::atomic<Interface*> m_Installed{nullptr};
};

// Declares the Get, Set and Has functions of a seam (QVO_SEAM(DiskWriter): GetDiskWriter, SetDiskWriter,
// HasDiskWriter: whether a provider is installed) and defines them (QVO_SEAM_DEFINE in the caller's source).
#define QVO_SEAM(Interface)                   \
    Interface& Get##Interface();              \
    void Set##Interface(Interface* provider); \
    bool Has##Interface();

#define QVO_SEAM_DEFINE(Interface)                   \
    namespace {                                      \
    Installed<Interface> g_Installed##Interface;     \
    }                                                \
    Interface& Get##Interface() {                    \
        return g_Installed##Interface.Get();         \
    }                                                \
    void Set##Interface(Interface* provider) {       \
        g_Installed##Interface.Set(provider);        \
    }                                                \
    bool Has##Interface() {                          \
        return g_Installed##Interface.IsInstalled(); \
    }

// A seam whose provider is built into the programs: its name and whether the provider is installed
// (QVO_BUILT_PROVIDER(CtiLink)). The program lists every such seam and checks them at start-up.
struct BuiltProvider {
    const char* name;
    bool (*installed)();
};
// clang-format off
#define QVO_BUILT_PROVIDER(Interface) BuiltProvider{#Interface, &Has##Interface}
// clang-format on

// The names of the seams of `providers` still left with their defaults, in list order.
inline std::vector<std::string> MissingBuiltProviders(const std::vector<BuiltProvider>& providers) {
    std::vector<std::string> missing;
    for (const BuiltProvider& provider : providers)
        if (!provider.installed()) missing.emplace_back(provider.name);
    return missing;
}
