// For fuzz targets that build a model per input: what an input left of the model goes before the next one.
#pragma once

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

namespace fuzz_support {

// Destroys every registered object of the process, one at a time and looking again after each, as a
// destructor may destroy others that it owns.
inline void DestroyRegisteredOneByOne() {
    for (;;) {
        StdObjectBase* registered = nullptr;
        ObjectList* list = GetObjectList();
        for (StdObjectBase* object = list->first; object != nullptr && registered == nullptr;
             object = list->Next(object))
            if (object->IsRegistered()) registered = object;
        if (registered == nullptr) return;
        DestroyObject(registered);
    }
}

}  // namespace fuzz_support
