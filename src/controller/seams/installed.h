// The one form of installing the provider of a seam: a subsystem above the caller implements the seam's
// interface and installs its object at start-up (Set); the caller reaches it with Get, which gives the
// interface's own defaults while none is installed. Installed objects are not owned; null restores the
// default.
#pragma once

#include <atomic>

template <class Interface>
class Installed {
  public:
    Interface& Get() {
        Interface* installed = m_Installed.load();
        return installed != nullptr ? *installed : m_Default;
    }
    void Set(Interface* object) { m_Installed.store(object); }

  private:
    Interface m_Default;
    std::atomic<Interface*> m_Installed{nullptr};
};

// Declares the Get and Set functions of a seam (QVO_SEAM(DiskWriter): GetDiskWriter, SetDiskWriter) and
// defines them (QVO_SEAM_DEFINE in the caller's source).
#define QVO_SEAM(Interface)      \
    Interface& Get##Interface(); \
    void Set##Interface(Interface* provider);

#define QVO_SEAM_DEFINE(Interface)               \
    namespace {                                  \
    Installed<Interface> g_Installed##Interface; \
    }                                            \
    Interface& Get##Interface() {                \
        return g_Installed##Interface.Get();     \
    }                                            \
    void Set##Interface(Interface* provider) {   \
        g_Installed##Interface.Set(provider);    \
    }
