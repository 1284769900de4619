// CallChain: an intrusive doubly linked list of calls or pre-routed calls in arrival order (head, tail,
// count), threaded through the one peripheral link each object carries. A bucket of a call table is one
// chain. Unlinking an object that is not on this chain changes nothing. Main thread only.
#pragma once

#include <cstdint>

template <class T>
class CallChain {
  public:
    T* Head() const { return m_Head; }
    T* Tail() const { return m_Tail; }
    int32_t Count() const { return m_Count; }
    static T* Next(T& item) { return item.PeripheralLink().next; }

    void Append(T& item) {
        auto& link = item.PeripheralLink();
        link.prev = m_Tail;
        link.next = nullptr;
        link.linked = true;
        if (m_Tail != nullptr) {
            m_Tail->PeripheralLink().next = &item;
        } else {
            m_Head = &item;
        }
        m_Tail = &item;
        ++m_Count;
    }

    // Links the item behind the last member filed before it (by the filing sequence of its link): a chain
    // whose members are inserted this way stands in the order of their filing.
    void InsertFiled(T& item) {
        T* before = m_Tail;
        while (before != nullptr && before->PeripheralLink().filed > item.PeripheralLink().filed)
            before = before->PeripheralLink().prev;
        auto& link = item.PeripheralLink();
        link.linked = true;
        link.prev = before;
        link.next = before != nullptr ? before->PeripheralLink().next : m_Head;
        if (link.next != nullptr) {
            link.next->PeripheralLink().prev = &item;
        } else {
            m_Tail = &item;
        }
        if (before != nullptr) {
            before->PeripheralLink().next = &item;
        } else {
            m_Head = &item;
        }
        ++m_Count;
    }

    bool Contains(const T& item) const {
        for (T* at = m_Head; at != nullptr; at = at->PeripheralLink().next) {
            if (at == &item) return true;
        }
        return false;
    }

    // Unlinks the item when it is on this chain (the links are then marked free) → whether it was.
    bool Unlink(T& item) {
        if (!Contains(item)) return false;
        auto& link = item.PeripheralLink();
        if (link.prev != nullptr) {
            link.prev->PeripheralLink().next = link.next;
        } else {
            m_Head = link.next;
        }
        if (link.next != nullptr) {
            link.next->PeripheralLink().prev = link.prev;
        } else {
            m_Tail = link.prev;
        }
        link.prev = link.next = nullptr;
        link.linked = false;
        --m_Count;
        return true;
    }

    // Forgets every member without touching it (the members are gone or re-file themselves).
    void Reset() {
        m_Head = m_Tail = nullptr;
        m_Count = 0;
    }

  private:
    T* m_Head = nullptr;
    T* m_Tail = nullptr;
    int32_t m_Count = 0;
};
