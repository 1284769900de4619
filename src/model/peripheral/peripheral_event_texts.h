// The texts of the peripheral model's events (the Peripheral's QTF link, its timers and the QTF blocks),
// added to the built-in message table once.
#pragma once

void AddPeripheralEventTexts();
