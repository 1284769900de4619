// The text form of the registry store, used by the store file and by saved subtrees. One line per item:
//
//   ; comment (also "#")
//   [SOFTWARE\Velmora Systems, Inc.\HZX\LNQ]      a key, by its path from the tree's root ("[]" = the root)
//   "LNQTraceMask"=dword:00000040                 REG_DWORD, 8 hex digits (1 to 8 accepted, "0x" allowed)
//   "Name"=sz:"text"                               REG_SZ (the short form "Name"="text" is accepted)
//   "Path"=expand_sz:"%HOME%\\logs"                REG_EXPAND_SZ
//   "List"=multi_sz:"one","two"                    REG_MULTI_SZ ("multi_sz:" alone is the empty list)
//   "Big"=qword:0000000000000001                   REG_QWORD, 16 hex digits (1 to 16 accepted)
//   "Blob"=hex:01,02,ff                            REG_BINARY
//   "Odd"=hex(1):41,00,42                          any type (hex number) with any bytes
//   @=sz:"default value"                           the key's unnamed value
//
// Quoted texts escape \\ \" \n \r \t and \xHH (any other control byte; always exactly two hex digits, so
// "\x017" is byte 0x01 and then "7"); other bytes stand as they are. Key names hold no control character
// and are at most 255 bytes, as the store's API requires. A parent key exists when any key below it is
// listed. A key listed twice, a value named twice in one key, a value line outside a key, or any line that
// does not read is an error naming the line. Comments are not kept when the store writes the file.
#pragma once

#include <string>

#include "platform/registry_store/registry_tree.h"

namespace platform {

// Parses `text` into `root` (which should be empty). On error answers false with *error = "line N: reason";
// `root` is then left partly filled and must be dropped.
bool ParseRegistryText(const std::string& text, RegistryNode* root, std::string* error);

// The text form of the tree below `root`, in enumeration order, values in creation order.
std::string FormatRegistryText(const RegistryNode& root);

}  // namespace platform
