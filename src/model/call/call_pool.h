// CallPool: the calls of one peripheral. It constructs each Call once, hands it out initialised with a
// call id (Allocate) and takes it back (Free), keeping free calls for reuse. The pool is a model object
// owned by its peripheral (the peripheral's call pool part, made on first use); its calls and free calls
// are transferred with it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"

class Call;
class Peripheral;

class CallPool : public StdObject {
    DECLARE_STD_CLASS(CallPool)
  public:
    CallPool() = default;  // the factory (receiving side of state transfer)
    explicit CallPool(Peripheral* peripheral);
    ~CallPool() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // A call initialised with the call id (a free call reused, or a new one).
    Call* Allocate(int32_t callID);
    // Takes the call back (initialised with -1); refused (false, traced) while a holder still refers to it
    // or when it is not a call of this pool in use.
    bool Free(Call* call);

    Peripheral* GetPeripheral() const { return m_Peripheral; }
    int32_t GetNumCallsInUse() const { return m_InUse.GetSize(); }
    int32_t GetNumFreeCalls() const { return m_Free.GetSize(); }
    // The calls in use, in the order they were handed out (stops when `visit` returns false).
    void ForEachCall(const std::function<bool(Call&)>& visit) const;

    // The pool of a peripheral, or none; FindOrCreate makes (and registers) one.
    static CallPool* Find(Peripheral& peripheral);
    static CallPool* FindOrCreate(Peripheral& peripheral);
    // Deletes the peripheral's pool with its calls (the peripheral is going).
    static void DeletePoolOf(Peripheral& peripheral);

  private:
    Peripheral* m_Peripheral = nullptr;
    StdObjectArray m_InUse;
    StdObjectArray m_Free;
};
