// CtiStateForm: the course a CTI control block's state changes take in this program. The defaults are the
// common course (CTICtrlBlock::SetState and SendSetActiveReq as they stand); a flavour whose blocks differ
// installs a provider from its forms (qvo-tdm: InstallTdmCtiForms). Main thread only.
#pragma once

#include "controller/seams/installed.h"

class CtiStateForm {
  public:
    virtual ~CtiStateForm() = default;
    // A block leaving CTI_ACTIVE tells maintenance mode of the lost side and has every peripheral re-send
    // its agents' status to its QTF.
    virtual bool LeavingActiveTellsMaintenanceAndQTFs() { return true; }
    // A block entering CTI_NULL asks the side it used to go idle also when it keeps that side but no CTI
    // server is counted any more.
    virtual bool ReidleWhileNoServerCounted() { return true; }
    // A restart that keeps the side goes through CTI_IDLE at once (else: a new idle request with a new
    // transaction id to the side).
    virtual bool RestartThroughIdle() { return true; }
    // The configuration download goes at the start of CTI_SET_ACTIVE_REQ (and only with it: with a side
    // and a configured controller); else it goes when the block enters CTI_IDLE.
    virtual bool DownloadWithSetActive() { return false; }
};
QVO_SEAM(CtiStateForm)
