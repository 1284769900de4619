// The reply to an admin tool request (the operations subsystem's admin messages provide it: the text goes
// to the requesting tool as class-133 reply messages). Until it is installed the reply is traced.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class AdminReply {
  public:
    virtual ~AdminReply() = default;
    // The two words that identify the request, and the text of the answer.
    virtual void DumpStructReply(uint32_t replyHandle, uint32_t replyTag, const std::string& text);
};
// The programs install no provider of this seam yet: the admin messages of the operations and diagnostics
// code register one when they are built; until then the default traces the reply (tests install doubles).
QVO_SEAM(AdminReply)
