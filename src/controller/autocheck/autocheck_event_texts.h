// The texts of the automatic checksum comparison's events, added to the built-in message table once.
#pragma once

void AddAutoChecksumEventTexts();
