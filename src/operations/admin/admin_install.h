// The admin messages and the process status table of the operations subsystem: installs the providers of
// the admin reply and of the process status reports, and the texts of the table's events. Called once by
// the program entry before the intake starts.
#pragma once

void InstallAdmin(bool tvlForm);
