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
    // The installed object, or the defaults: the pointer always names one of them, so a Get is one load.
    Interface& Get() { return *m_Installed.load(); }
    void Set(Interface* object) { m_Installed.store(object != nullptr ? object : &m_Default); }
    // Whether a provider is installed (false: callers get the interface's defaults).
    bool IsInstalled() const { return m_Installed.load() != &m_Default; }

  private:
    Interface m_Default;
    std::atomic<Interface*> m_Installed{&m_Default};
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

// One seam of the programs' seam list (src/program/seam_list.cpp) with its state: installed by the named
// install function before the command runs (QVO_SEAM_INSTALLED) or, for the few that a starting
// subsystem installs itself, when the command runs (QVO_SEAM_INSTALLED_WHEN_RUN); pending until the named
// subsystem is built (QVO_SEAM_PENDING); or served by its interface's own defaults, which are the
// programs' behaviour (QVO_SEAM_DEFAULT). scripts/check-seams holds the list to the code.
struct SeamState {
    enum State { kInstalled, kInstalledWhenRun, kPending, kDefault };
    const char* name;
    bool (*installed)();
    State state;
    // The install function (installed), or the subsystem that will provide it (pending), or why the
    // defaults serve (default).
    const char* by;
};
// clang-format off
#define QVO_SEAM_INSTALLED(Interface, installer) \
    SeamState{#Interface, &Has##Interface, SeamState::kInstalled, #installer}
#define QVO_SEAM_INSTALLED_WHEN_RUN(Interface, installer) \
    SeamState{#Interface, &Has##Interface, SeamState::kInstalledWhenRun, #installer}
#define QVO_SEAM_PENDING(Interface, subsystem) \
    SeamState{#Interface, &Has##Interface, SeamState::kPending, subsystem}
#define QVO_SEAM_DEFAULT(Interface, reason) \
    SeamState{#Interface, &Has##Interface, SeamState::kDefault, reason}
// clang-format on

// The names of the seams of `seams` in `state` whose provider is installed (`installed` true) or not, in
// list order.
inline std::vector<std::string> SeamsIn(const std::vector<SeamState>& seams, SeamState::State state,
                                        bool installed) {
    std::vector<std::string> names;
    for (const SeamState& seam : seams)
        if (seam.state == state && seam.installed() == installed) names.emplace_back(seam.name);
    return names;
}
