// The texts of the QEX server's events (its listener and connection, its queue limits), added to the built-in
// message table once.
#pragma once

void AddQexServerEventTexts();
