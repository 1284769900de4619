// ObjectLink and ObjectList: the intrusive doubly linked list of the object model. The link is a plain
// member of each element object; the list header is a plain member of its owner. Both are carried by
// state transfer as member type codes 11 (link) and 10 (list header).
#pragma once

#include <cstdint>

class StdObjectBase;

// The link value of an element that is in no list: the pointer value -1 (written as {0, -1} by transfer).
inline StdObjectBase* UnlinkedObject() {
    return reinterpret_cast<StdObjectBase*>(~uintptr_t{0});
}

// {previous, next}: pointers to the neighbouring element objects (not to their links); both -1 when the
// element is in no list.
struct ObjectLink {
    StdObjectBase* previous = UnlinkedObject();
    StdObjectBase* next = UnlinkedObject();

    bool IsLinked() const { return previous != UnlinkedObject() || next != UnlinkedObject(); }
    void Reset() { previous = next = UnlinkedObject(); }
};

// {first, last, link offset, count}. linkOffset is the byte offset of the ObjectLink member inside the
// element objects (-1 until the owner sets it); one list always uses the same link member. Elements are
// objects whose StdObjectBase starts the object (StdObject is the first base of every model class).
struct ObjectList {
    StdObjectBase* first = nullptr;
    StdObjectBase* last = nullptr;
    int32_t linkOffset = -1;
    int32_t count = 0;

    ObjectLink& LinkOf(const StdObjectBase* element) const {
        return *reinterpret_cast<ObjectLink*>(const_cast<char*>(reinterpret_cast<const char*>(element)) +
                                              linkOffset);
    }
    bool IsEmpty() const { return first == nullptr; }

    // Appends at the tail; count + 1.
    void AddTail(StdObjectBase* element);
    // Links an element that is in no list just before `before`, an element of this list; count + 1.
    void InsertBefore(StdObjectBase* element, StdObjectBase* before);
    // Unlinks an element of this list; its link becomes {-1, -1}; count - 1.
    void Unlink(StdObjectBase* element);
    // Unlinks and returns the first element; none (and no change) for an empty list.
    StdObjectBase* RemoveHead();
    // The element after `element`, none at the end.
    StdObjectBase* Next(const StdObjectBase* element) const { return LinkOf(element).next; }
};

// Byte offset of a member inside objects of class T, for ObjectList::linkOffset and HashTable::Init.
// Only addresses are taken; no T is constructed. T must not have virtual bases.
template <class T, class M>
int32_t MemberOffsetOf(M T::*member) {
    alignas(T) static unsigned char sample_storage[sizeof(T)];
    T* sample = reinterpret_cast<T*>(sample_storage);
    return static_cast<int32_t>(reinterpret_cast<char*>(&(sample->*member)) -
                                reinterpret_cast<char*>(sample));
}
