// The call model's registration at start-up: its share of the peripheral's call services (a peripheral
// that leaves the table takes its calls with it; a QTF that leaves service ends them) and the default end
// of a call. Called once by the program.
#pragma once

void InstallCallModel();
