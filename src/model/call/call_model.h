// The call model's registration at start-up: its share of the peripheral's call services (a peripheral
// that leaves the table takes its calls with it; a QTF that leaves service ends them), the default end
// of a call and the trunks' view of their calls (TrunkCalls). Called once by the program.
#pragma once

void InstallCallModel();
