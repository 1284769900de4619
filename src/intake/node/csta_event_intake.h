// CSTA event processing as the QTF intake reaches it (the intake calls the CSTA event dispatcher with every
// CSTA_EVENT read into the process's image): the calls the dispatcher makes take their call keys from the
// KQ link's call counter. Installed once by the program.
#pragma once

void InstallCstaEventProcessing();
