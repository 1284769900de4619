// The state of the configuration download, kept in the model only: the control block's part (the
// physical controller id the central controller gave, the table the download waits for, whether the
// configuration is complete, the outstanding transaction id, the router midnight or the marker of its
// pending request) and the GlobalObject's part (the revisions and configuration sequence numbers the
// request offers, and the client type). The configuration exchange reads and changes these parts in
// place; a test gives it the parts alone. Main dispatch thread only.
#pragma once

#include <cstdint>

class StdObjectBase;

// The user a part is bound to (the configuration exchange works on the parts in place), told when the
// part goes with its owner: a model that is destroyed or replaced leaves the user without a dangling
// reference. Not part of the state record; a copy of a part is bound to no one.
class PartUser {
  public:
    virtual void PartGone(const void* part) = 0;

  protected:
    ~PartUser() = default;
};
class PartBinding {
  public:
    PartBinding() = default;
    PartBinding(const PartBinding&) {}
    PartBinding& operator=(const PartBinding&) { return *this; }
    ~PartBinding() {
        if (m_User != nullptr) m_User->PartGone(m_Part);
    }
    void Bind(PartUser* user, const void* part) {
        m_User = user;
        m_Part = part;
    }

  private:
    PartUser* m_User = nullptr;
    const void* m_Part = nullptr;
};

struct ConfigDownloadState {
    // The parts of the control block's record: the leading four, and the router midnight further on.
    enum class Run { kDownload, kRouterMidnight };
    void DescribeFields(StdObjectBase& owner, Run run);

    // Markers of a pending router midnight request: then download the configuration, or then restart
    // reporting.
    static constexpr int16_t kMidnightDownload = -2;
    static constexpr int16_t kMidnightRestartReporting = -3;
    // The kind of the pending router midnight request (kMidnightDownload or kMidnightRestartReporting),
    // or 0 when none is pending.
    int32_t PendingMidnight() const {
        return m_RouterMidnight == kMidnightDownload || m_RouterMidnight == kMidnightRestartReporting
                   ? m_RouterMidnight
                   : 0;
    }

    int32_t m_PhysicalControllerID = -1;  // -1 until the central controller accepted the request
    int32_t m_Configured = 0;
    int32_t m_ConfigState = 0;  // the table of the download that is awaited; 0 when none
    int32_t m_ConfigTransactionID = 0;
    // The router's midnight (hour x 256 + minute), -1 while unknown, or the marker of a pending request.
    int16_t m_RouterMidnight = -1;

    PartBinding m_Binding;  // last: not transferred
};

struct ConfigVersions {
    // The parts of the GlobalObject's record: revisions and sequence numbers, and the client type.
    enum class Run { kRevisionsAndSequences, kClientType };
    void DescribeFields(StdObjectBase& owner, Run run);

    static constexpr int32_t kBaseRevision = 0x1261;

    int32_t m_ICRevisionNumber = kBaseRevision;
    int32_t m_PDRevisionNumber = kBaseRevision;
    int32_t m_RCRevisionNumber = kBaseRevision;
    double m_CurrentConfigSequenceNumber = -1.0;
    double m_LastGoodConfigSequenceNumber = -1.0;
    double m_ControllerConfigSequenceNumber = -1.0;
    int32_t m_ClientType = -1;

    PartBinding m_Binding;  // last: not transferred
};
