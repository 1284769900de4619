// The reply to an admin tool request (the operations subsystem's admin messages provide it: the text goes
// to the requesting tool as class-133 reply messages). Without a provider the reply is traced.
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
// The programs install the admin channel's reply sender (InstallAdmin); tests install doubles.
QVO_SEAM(AdminReply)
