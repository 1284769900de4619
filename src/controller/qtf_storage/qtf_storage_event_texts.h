// The texts of the QTF persistent storage's events, added to the built-in message table once.
#pragma once

namespace qtf_storage {

void AddEventTexts();

}  // namespace qtf_storage
