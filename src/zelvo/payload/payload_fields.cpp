#include "zelvo/payload/payload_fields.h"

#include <algorithm>

namespace QEX {

namespace {

// Removes every entry that is the same field as `added` (the same object, or the same name), then appends it.
template <class Field>
void AddOnce(std::vector<std::shared_ptr<const Field>>* list, std::shared_ptr<const Field> added) {
    if (!added) return;
    std::erase_if(*list, [&](const std::shared_ptr<const Field>& entry) {
        return entry && (entry == added || entry->GetName() == added->GetName());
    });
    list->push_back(std::move(added));
}

}  // namespace

void PayloadFieldList::AddWriter(std::shared_ptr<const PayloadFieldWriter> field) {
    AddOnce(&writers_, std::move(field));
}

void PayloadFieldList::AddReaderObject(std::shared_ptr<const PayloadFieldReader> field) {
    AddOnce(&readers_, std::move(field));
}

}  // namespace QEX
