// The texts of the events and status codes this system's processes report, so that the console, the log
// files and the system log show a text for every id instead of "Event 0x...:" with bare arguments.
#pragma once

// Adds the texts to the built-in message table (once; later calls do nothing).
void LnqAddEventTexts();
