// The field list of a Zelvo payload class: its JSON members in output order, each a field writer bound to a
// getter of the class, and the members it reads back, each a field reader bound to a setter. A class builds
// its list once (a function-local static) and every object of the class shares it; field objects hold no
// per-call state, so several threads may write payloads of one class at the same time.
//
// Rules: an absent OptionalField writes nothing, not even its key; a plain member is always written (0 or
// empty when the payload is not of the getter's class); a list of payloads writes null for an empty element;
// a name added a second time replaces the first entry and moves to the end of the list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "zelvo/payload/payload_interfaces.h"

namespace QEX {

// A value that may be absent; present exactly when the shared pointer is set. Set makes it present with a
// copy of the value; nothing makes a present value absent again.
template <class T>
class OptionalField {
  public:
    void Set(const T& value) { value_ = std::make_shared<T>(value); }
    // A copy of the value, or the empty value of T when absent.
    T Get() const { return value_ ? *value_ : T{}; }
    bool IsPresent() const { return value_ != nullptr; }
    const T* Peek() const { return value_.get(); }

  private:
    std::shared_ptr<T> value_;
};

template <class T>
struct IsOptionalField : std::false_type {};
template <class T>
struct IsOptionalField<OptionalField<T>> : std::true_type {};

// One JSON member of a payload class.
class PayloadField {
  public:
    explicit PayloadField(std::string name) : name_(std::move(name)) {}
    virtual ~PayloadField() = default;
    const std::string& GetName() const { return name_; }

  private:
    std::string name_;
};

class PayloadFieldWriter : public PayloadField {
  public:
    using PayloadField::PayloadField;
    // Writes this member of `payload` (key and value), or nothing for an absent optional value.
    virtual void Write(PayloadWriterInterface& writer, const PayloadInterface& payload) const = 0;
};

class PayloadFieldReader : public PayloadField {
  public:
    using PayloadField::PayloadField;
    // Reads this member into `payload`; false with the refusal in *error for a member of the wrong type.
    virtual bool Read(const PayloadReaderInterface& reader, PayloadInterface& payload,
                      std::string* error) const = 0;
};

// ---- how each value kind is written (key first, in every case that writes anything) ----
namespace payload_detail {

inline void WriteValue(PayloadWriterInterface& w, int32_t v) {
    w.WriteInt(v);
}
inline void WriteValue(PayloadWriterInterface& w, uint32_t v) {
    w.WriteUint(v);
}
inline void WriteValue(PayloadWriterInterface& w, int64_t v) {
    w.WriteInt64(v);
}
inline void WriteValue(PayloadWriterInterface& w, uint64_t v) {
    w.WriteUint64(v);
}
inline void WriteValue(PayloadWriterInterface& w, bool v) {
    w.WriteBool(v);
}
inline void WriteValue(PayloadWriterInterface& w, double v) {
    w.WriteDouble(v);
}
inline void WriteValue(PayloadWriterInterface& w, const std::string& v) {
    w.WriteString(v);
}
inline void WriteValue(PayloadWriterInterface& w, const std::vector<int32_t>& v) {
    w.StartArray();
    for (int32_t element : v) w.WriteInt(element);
    w.EndArray();
}
template <class P>
requires std::is_base_of_v<PayloadInterface, P>
void WriteValue(PayloadWriterInterface& w, const std::vector<std::shared_ptr<P>>& v) {
    w.StartArray();
    for (const auto& element : v) {
        if (element)
            w.WritePayload(*element);
        else
            w.WriteNull();
    }
    w.EndArray();
}

template <class T>
void WriteMember(PayloadWriterInterface& w, const std::string& name, const T& value) {
    if constexpr (IsOptionalField<T>::value) {
        const auto* present = value.Peek();
        if (present == nullptr) return;
        w.WriteKey(name);
        WriteValue(w, *present);
    } else {
        w.WriteKey(name);
        WriteValue(w, value);
    }
}

}  // namespace payload_detail

// A field writer of value kind T: GetValue gives the member's value of a payload.
template <class T>
class PayloadFieldWriterOfType : public PayloadFieldWriter {
  public:
    using PayloadFieldWriter::PayloadFieldWriter;
    void Write(PayloadWriterInterface& writer, const PayloadInterface& payload) const override {
        payload_detail::WriteMember(writer, GetName(), GetValue(payload));
    }
    virtual T GetValue(const PayloadInterface& payload) const = 0;
};

// A field writer bound to a getter of payload class C (returning T or const T&). A payload of another class
// gives the empty value of T.
template <class C, class R>
class PayloadFieldWriterForFunction : public PayloadFieldWriterOfType<std::decay_t<R>> {
  public:
    using T = std::decay_t<R>;
    using Getter = R (C::*)() const;
    PayloadFieldWriterForFunction(std::string name, Getter getter)
        : PayloadFieldWriterOfType<T>(std::move(name)), getter_(getter) {}

    // Writes straight from the getter's result, without the copy GetValue makes.
    void Write(PayloadWriterInterface& writer, const PayloadInterface& payload) const override {
        const C* object = Cast(payload);
        if (object != nullptr) {
            payload_detail::WriteMember(writer, this->GetName(), (object->*getter_)());
        } else {
            payload_detail::WriteMember(writer, this->GetName(), T{});
        }
    }
    T GetValue(const PayloadInterface& payload) const override {
        const C* object = Cast(payload);
        return object != nullptr ? T((object->*getter_)()) : T{};
    }

  private:
    // The payload as a C: the exact class is recognised without a full run-time cast.
    static const C* Cast(const PayloadInterface& payload) {
        if (typeid(payload) == typeid(C)) return static_cast<const C*>(&payload);
        return dynamic_cast<const C*>(&payload);
    }

    Getter getter_;
};

// Reads one text member into payload class C through its setter; a missing member leaves the payload as it
// is.
template <class C>
class StringFieldReader : public PayloadFieldReader {
  public:
    using Setter = void (C::*)(const std::string&);
    StringFieldReader(std::string name, Setter setter)
        : PayloadFieldReader(std::move(name)), setter_(setter) {}

    bool Read(const PayloadReaderInterface& reader, PayloadInterface& payload,
              std::string* error) const override {
        if (!reader.HasMember(GetName())) return true;
        C* object = dynamic_cast<C*>(&payload);
        if (object == nullptr) return true;
        std::string text;
        if (!reader.GetString(GetName(), &text, error)) return false;
        (object->*setter_)(text);
        return true;
    }

  private:
    Setter setter_;
};

// The ordered members of one payload class and its name (the msgType of a published event). Copying shares
// the field objects; a derived class copies its base's list, renames it and appends its own fields.
class PayloadFieldList {
  public:
    explicit PayloadFieldList(std::string name = {}) : name_(std::move(name)) {}

    const std::string& GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::vector<std::shared_ptr<const PayloadFieldWriter>>& Writers() const { return writers_; }
    const std::vector<std::shared_ptr<const PayloadFieldReader>>& Readers() const { return readers_; }

    template <class C, class R>
    void AddField(std::string name, R (C::*getter)() const) {
        AddWriter(std::make_shared<PayloadFieldWriterForFunction<C, R>>(std::move(name), getter));
    }
    // A getter of a base class bound for the concrete class `Concrete`: a payload of exactly that class is
    // recognised without a run-time cast.
    template <class Concrete, class C, class R>
    void AddFieldAs(std::string name, R (C::*getter)() const) {
        AddField(std::move(name), static_cast<R (Concrete::*)() const>(getter));
    }
    template <class C>
    void AddReader(std::string name, void (C::*setter)(const std::string&)) {
        AddReaderObject(std::make_shared<StringFieldReader<C>>(std::move(name), setter));
    }
    // The same rule for field objects made elsewhere.
    void AddWriter(std::shared_ptr<const PayloadFieldWriter> field);
    void AddReaderObject(std::shared_ptr<const PayloadFieldReader> field);

  private:
    std::string name_;
    std::vector<std::shared_ptr<const PayloadFieldWriter>> writers_;
    std::vector<std::shared_ptr<const PayloadFieldReader>> readers_;
};

}  // namespace QEX
