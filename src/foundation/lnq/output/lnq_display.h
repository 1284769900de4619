// LNQ event display: the console line of an event record, the text of an attached error, and the texts of
// kept records, formatted from the message table (platform/message_table.h) with the record's arguments.
// Also the console writer every LNQ output uses, replaceable so that tests can read what was printed.
// Called under the LNQ lock by the dispatcher (lnq_output.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/lnq/lnq_trace.h"
#include "platform/message_table.h"

// The console: every text the LNQ outputs print goes here (default: the standard output, flushed).
using LnqConsoleWriter = void (*)(const char* text);
void LnqSetConsoleWriter(LnqConsoleWriter writer);  // null restores the standard output
void LnqConsolePrintf(const char* format, ...) LNQ_PRINTF(1, 2);

// Texts the display uses.
inline constexpr const char* kLnqArgMissing = "<LNQ Arg Missing>";
inline constexpr int kLnqMaxInsertions = 5;
inline constexpr uint32_t kLnqUserDefaultLanguage = 0;

// Prints one event line: time ("%.2d:%.2d:%.2d " of the record's time, local when localTime, or
// "[Bad time value] "), with names the computer and process column ("%-*s Proc: %-6s", width 15), the
// message text with the first five arguments, a line end, and the attached error's line when the record
// has one. A product without a message table prints its two warning lines once and no event line.
void LNQDisplayEvent(const uint8_t* record, int withNames, int localTime);

// Prints the line of an attached error (kind, code): to `stream` when given, else to the console.
void LNQPrintStatusText(FILE* stream, uint32_t language, int32_t kind, uint32_t code);
// LNQPrintStatusText(console, user default language, 1, the thread's last error).
void LNQPrintLastApiError();
// The text of a status code by kind (empty for kind 0); false when there is none.
bool LNQFormatStatusCode(int32_t kind, uint32_t code, std::string* out);

// Text of a record → 1 with the text, or 1 with a text describing why formatting failed (*failed set);
// 0 when the record fails LNQCheckEvent.
int LNQFormatMessage(const uint8_t* record, std::string* out, uint32_t language, bool* failed = nullptr);
// Category and severity texts of a message id, and the text of a status code (product-1 table).
int LNQFormatCategory(uint32_t id, uint32_t language, std::string* out);
int LNQFormatSeverity(uint32_t id, uint32_t language, std::string* out);
int LNQFormatStatus(int32_t kind, uint32_t code, uint32_t language, std::string* out);

// The product number (0 to 15) of a message id: the top four bits of its facility.
int LnqProductOfMessage(uint32_t id);
// The message text of a record with its first five arguments ("<LNQ Arg Missing>" for missing ones).
// False when the product has no table (the two warning lines are printed the first time), with the
// reason's system error in *loadError when given.
bool LnqMessageTextOfRecord(const uint8_t* record, std::string* out, uint32_t* loadError = nullptr);

// Where the message catalogues of products 2 to 15 are named: the key "<this>\<product number>" holds the
// file names under "MSGDLL" (messages, required) and "CATDLL" (categories), strings of at most 259
// characters; a name that is not absolute lies in the runtime directory.
inline constexpr const char* kLnqModulesKey = "SOFTWARE\\VELMORA SYSTEMS, INC.\\LNQ_MODULES";
inline constexpr size_t kLnqModuleNameMax = 259;

// The message table of a product number, loaded on first use (null when it cannot be loaded). Use the table
// under the LNQ lock: unloading frees the tables read from catalogue files.
platform::MessageTable* LnqMessageTableOfProduct(int product);

// Message tables are "loaded" on first use; unloading (console display switched off by the registry)
// forgets them, so that the next use looks them up again and a missing one is reported again.
void LNQLoadMessageLibraries();
void LnqUnloadMessageLibraries();
// Forgets which missing tables were reported (tests).
void LnqResetDisplayForTest();
