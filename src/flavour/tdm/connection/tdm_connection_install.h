// The connection forms of qvo-tdm: the established, originated, queued, service-initiated, held,
// retrieved, conferenced and transferred events with the ACD's private data. qvo-tdm's main calls it after
// the TDM peripheral forms.
#pragma once

void InstallTdmConnectionForms();
