/*
 * Keeps first, last and count in step with the neighbour pointers stored inside the elements.
 * Links are reached through linkOffset, so the owner sets it before adding anything.
 */
#include "foundation/object/object_list.h"

void ObjectList::AddTail(StdObjectBase* element) {
    ObjectLink& link = LinkOf(element);
    link.previous = last;
    link.next = nullptr;
    if (last != nullptr)
        LinkOf(last).next = element;
    else
        first = element;
    last = element;
    ++count;
}

void ObjectList::InsertBefore(StdObjectBase* element, StdObjectBase* before) {
    ObjectLink& link = LinkOf(element);
    ObjectLink& next = LinkOf(before);
    link.previous = next.previous;
    link.next = before;
    if (next.previous != nullptr)
        LinkOf(next.previous).next = element;
    else
        first = element;
    // Overwritten only now, because the old predecessor was needed above for the new element's
    // link.
    next.previous = element;
    ++count;
}

void ObjectList::Unlink(StdObjectBase* element) {
    ObjectLink& link = LinkOf(element);
    if (link.previous != nullptr)
        LinkOf(link.previous).next = link.next;
    else
        first = link.next;
    if (link.next != nullptr)
        LinkOf(link.next).previous = link.previous;
    else
        last = link.previous;
    // Comes last: both neighbours were patched from this link's old pointers.
    link.Reset();
    --count;
}

StdObjectBase* ObjectList::RemoveHead() {
    if (first == nullptr) return nullptr;
    StdObjectBase* element = first;
    Unlink(element);
    return element;
}
