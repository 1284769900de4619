// The VRU component as the call model reaches it: the routing client's object that links a call manager's
// call (its WLK call) with the IVR call of the same customer. The component is a model object of the
// routing client, held by the call as an object reference; its subsystem provides this interface (the
// default knows no component's calls and deletes nothing). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Call;
class StdObjectBase;

class VRUComponents {
  public:
    virtual ~VRUComponents() = default;
    virtual Call* GetIVRCall(StdObjectBase& /*component*/) { return nullptr; }
    virtual Call* GetWLKCall(StdObjectBase& /*component*/) { return nullptr; }
    // The peripheral id the component belongs to (-1: none).
    virtual int32_t GetPeripheralID(StdObjectBase& /*component*/) { return -1; }
    // What the router gave the component: the calling and called numbers, the label and the translation
    // route's peripheral target id (empty texts and -1 when unknown).
    virtual std::string GetCallingNumber(StdObjectBase& /*component*/) { return {}; }
    virtual std::string GetCalledNumber(StdObjectBase& /*component*/) { return {}; }
    virtual std::string GetLabel(StdObjectBase& /*component*/) { return {}; }
    virtual int32_t GetTRPeripheralTargetID(StdObjectBase& /*component*/) { return -1; }
    // The original calling number the component keeps for matching, and its change.
    virtual std::string GetOriginalCallingNumber(StdObjectBase& /*component*/) { return {}; }
    virtual void SetOriginalCallingNumber(StdObjectBase& /*component*/, const std::string& /*number*/) {}
    // The component is deleted (it links no call any more).
    virtual void Delete(StdObjectBase& /*component*/) {}
    // The component forgets the call (its IVR call or its WLK call).
    virtual void UnlinkCall(StdObjectBase& /*component*/, Call& /*call*/) {}
    // A call that goes or is reset lets go of the component it linked, which may be gone already: a
    // component still kept forgets the call. True when it is kept and links no call any more.
    virtual bool ForgetCall(StdObjectBase* /*component*/, Call& /*call*/) { return false; }
    // Whether the component links neither an IVR call nor a WLK call.
    virtual bool LinksNoCall(StdObjectBase& /*component*/) { return true; }
    // The call the component links changed its call id.
    virtual void ReKey(StdObjectBase& /*component*/, Call& /*call*/, int32_t /*oldCallID*/) {}
};
// The IVR link (routing/ivr_link) installs the provider; tests install doubles.
QVO_SEAM(VRUComponents)

// The controller's VXRT dialogue ids (kept by the call-source matching): the dialogue of a call whose IVR
// context was handed over is deleted. The default deletes nothing.
class VXRTDialogues {
  public:
    virtual ~VXRTDialogues() = default;
    virtual void DeleteDialogID(int32_t /*dialogID*/) {}
};
// The call-source matching installs the provider; tests install doubles.
QVO_SEAM(VXRTDialogues)
