// Typed parts of a model object (plain structs the object holds by value) describe their own members for
// the owner's state record: the owner's DefineFields calls the part's description at the place its
// members take in the record, and each member keeps the name it had as the owner's own member, so the
// record, its checksums and a state file from the same build stay as they were.
#pragma once

#include <cstdint>

#include "foundation/object/std_object.h"

// In a part's field description: adds member m_X of the part to the owner's record under its own name.
#define QVO_PART_FIELD(owner, member, typeCode) \
    (owner).AddField(&(member), (typeCode), static_cast<int32_t>(sizeof(member)), #member)
