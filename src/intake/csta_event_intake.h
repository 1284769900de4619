// CSTA event processing as the QTF intake reaches it: every CSTA_EVENT read into the process's image goes
// to the CSTA event dispatcher; the calls it makes take their call keys from the KQ link's call counter.
// Installed once by the program.
#pragma once

void InstallCstaEventProcessing();
