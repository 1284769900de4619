// Typed slots of the control block for the objects of later subsystems. A slot holds its object as that
// subsystem's own class, declared forward beside the slot; the controller core cannot create, register or
// delete an incomplete class, so the owning subsystem installs those operations for its class once at
// start-up (InstallPart<T>, where T is complete). Until then a slot stays empty, as without the subsystem.
// The slot's memory is the object pointer itself (every object starts with its StdObjectBase), so state
// transfer, its checksum and the dump see the same reference as before.
#pragma once

#include <type_traits>

#include "foundation/object/std_object.h"

template <class T>
class Part {
  public:
    struct Kind {
        T* (*create)() = nullptr;
        StdObjectBase* (*asObject)(T*) = nullptr;
    };
    // A null create keeps one installed before (the class's conversion and its creator may come apart).
    static void Install(const Kind& kind) {
        StdObjectBase* (*asObject)(T*) = kind.asObject;
        if (asObject != nullptr) s_Kind.asObject = asObject;
        if (kind.create != nullptr) s_Kind.create = kind.create;
    }

    T* Get() const { return m_Object; }
    // The object as the object model sees it; null while empty or while its class is not installed.
    StdObjectBase* Object() const {
        return m_Object != nullptr && s_Kind.asObject != nullptr ? s_Kind.asObject(m_Object) : nullptr;
    }
    // Creates and registers the object through the installed kind; stays empty without one. A slot that
    // holds its object already keeps it: a second object would stay registered with nothing to own it, and
    // every state built afterwards would carry it (and outlive the model that made it).
    void Create() {
        if (m_Object != nullptr || s_Kind.create == nullptr) return;
        m_Object = s_Kind.create();
        if (StdObjectBase* object = Object()) object->Register();
    }
    void Clear() { m_Object = nullptr; }
    // For the member description: the slot as the pointer the state record reads and writes.
    T** Slot() { return &m_Object; }

  private:
    inline static Kind s_Kind;
    T* m_Object = nullptr;
};

// Installs T's kind: create builds a new T (null: the slot stays empty until state transfer fills it).
template <class T>
void InstallPart(T* (*create)() = nullptr) {
    static_assert(std::is_base_of_v<StdObjectBase, T>, "a part is an object of the object model");
    typename Part<T>::Kind kind;
    kind.create = create;
    kind.asObject = [](T* object) -> StdObjectBase* { return object; };
    Part<T>::Install(kind);
}

// In DefineFields: describe a part slot as the object reference it was before it was typed.
#define STD_PART_FIELD(member)                                                             \
    AddField((member).Slot(), FT_OBJECT_REF, static_cast<int32_t>(sizeof(void*)), #member, \
             &StdObjectBase::StaticClassInfo())
