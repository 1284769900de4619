// The delivery forms of qvo-tdm: the delivered (offered and alerting), diverted, failed and
// network-reached events with the ACD's private data, and the call's target, answer, alerting and
// ring-no-answer steps in their TDM form. qvo-tdm's main calls it after the TDM peripheral forms.
#pragma once

void InstallTdmDeliveryForms();
