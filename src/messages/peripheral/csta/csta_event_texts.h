// The texts of the CSTA image's events, added to the built-in message table once.
#pragma once

void AddCstaEventTexts();
