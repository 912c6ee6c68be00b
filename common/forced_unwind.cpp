// The C++ personality routine of every frame of the module, as the linker's --wrap hands it
// over (see belvane_extension in CMakeLists.txt for why): a forced unwind (a thread ended
// by pthread_exit) passes the frame as it passes a C frame, with none of its cleanups and no
// std::terminate; every other unwind (a thrown exception) is the runtime's own.
#include <unwind.h>

extern "C" {

_Unwind_Reason_Code __real___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class, _Unwind_Exception* exception,
                                                _Unwind_Context* context);

// Kept through link-time optimisation: only the exception tables refer to it.
[[gnu::used]] _Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions,
                                                              _Unwind_Exception_Class exception_class,
                                                              _Unwind_Exception* exception, _Unwind_Context* context)
{
    if (actions & _UA_FORCE_UNWIND)
        return _URC_CONTINUE_UNWIND;
    return __real___gxx_personality_v0(version, actions, exception_class, exception, context);
}

}  // extern "C"
