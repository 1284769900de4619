// qvo-tdm's VXRT dialogue forms: the get-queued-task exchange, the graceful-shutdown mark of calls and the
// router's answer to the graceful-shutdown notice (installed after the common routing).
#pragma once

void InstallTdmVxrtForms();
