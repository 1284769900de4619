// The check of a dial number that the agent real-time reporting applies before a number goes to the
// central controller (a number that fails it is sent empty).
#pragma once

#include <cstddef>

// True for length 0; else every one of the `length` characters must be a decimal digit, except a '+' in
// the first place. Only `length` characters are examined; the text need not end there.
bool IsValidDialNumber(const char* text, size_t length);
