// The Zelvo service registration towards the central controller, as its timers repeat it: the request
// with the machine details of side A or B (QVOCtrlBlock::IssueQEXServiceRegistrationReq). Installed by the
// Zelvo subsystem; the default sends nothing. Main thread.
#pragma once

#include "controller/seams/installed.h"

class QexServiceRegistration {
  public:
    virtual ~QexServiceRegistration() = default;
    virtual void IssueRegistrationRequest(bool /*sideA*/) {}
};
QVO_SEAM(QexServiceRegistration)
