// The texts of the CTI control blocks' LNQ events, added to the process's message table.
#pragma once

void AddCtiEventTexts();
