// The texts of the CSTA event processing's events, added to the built-in message table once.
#pragma once

void AddCstaEventProcessingTexts();
