// How the VXRT message classes are declared: each class is its type's description plus a new and a wrap
// constructor and a copy constructor (a new owned message with the other's body and, for a class with
// context, its variables). A class with more than that opens with VXRT_CLASS_BEGIN and adds its members.
#pragma once

#include "messages/central/vxrt/vxrt_catalogue.h"
#include "messages/central/vxrt/vxrt_msg.h"

namespace vxrt {

using PlainMSG = VXRTBaseMSG;
using DialogMSG = VXRTBaseDialogMSG;
using ContextMSG = VXRTContextMSG<VXRTBaseMSG>;
using ContextDialogMSG = VXRTContextMSG<VXRTBaseDialogMSG>;

#define VXRT_CLASS_BEGIN(Class, Base, Type)                                         \
    class VXRTMSG##Class : public Base {                                            \
      public:                                                                       \
        static constexpr int32_t kType = Type;                                      \
        VXRTMSG##Class() : Base(VXRTClass(Type)) {}                                 \
        explicit VXRTMSG##Class(uint8_t* buffer) : Base(VXRTClass(Type), buffer) {} \
        VXRTMSG##Class(const VXRTMSG##Class&) = default;

#define VXRT_CLASS(Class, Base, Type)   \
    VXRT_CLASS_BEGIN(Class, Base, Type) \
    }

// The create function of a description: a new object, or one wrapped around buffer.
template <class C>
VXRTBaseMSG* CreateVXRT(uint8_t* buffer) {
    return buffer ? new C(buffer) : new C();
}

}  // namespace vxrt
