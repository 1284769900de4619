/*
 * Accepts digits after an optional leading plus; a lone "+" passes, as no digit is required.
 */
#include "messages/peripheral/texts/dial_number.h"

bool IsValidDialNumber(const char* text, size_t length) {
    if (length == 0) return true;
    if (text == nullptr) return false;
    for (size_t i = text[0] == '+' ? 1 : 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}
