// The installer's handling of failures that are not the end of its work: an exception kept
// aside while cleanup calls into the interpreter, and the system's refusals that leave it
// another way to go.
#pragma once

#include "common/pending_error.hpp"
#include "installer/installer.hpp"

#include <cerrno>

namespace installer {

// The errno of the OSError being raised, or -1; the exception stays set.
inline long raised_errno() noexcept
{
    if (!PyErr_ExceptionMatches(PyExc_OSError))
        return -1;
    bv::PendingError raised;
    Ref number = Ref::steal(PyObject_GetAttrString(raised.get(), "errno"));
    return number && PyLong_Check(number.get()) ? PyLong_AsLong(number.get()) : -1;
}

// 0 when the failure being raised is the system's refusal (an OSError), which is dropped: the
// caller has another way. Any other failure stays set: -1.
inline int absorb_os_error() noexcept
{
    if (!PyErr_ExceptionMatches(PyExc_OSError))
        return -1;
    PyErr_Clear();
    return 0;
}

// Whether the failure being raised is the system declining one way of writing a file (no right
// to it, a read-only or other file system, an operation or a name it does not take), which
// leaves the caller another way. A failure of the writing itself (a full disk, an I/O error)
// and any other exception are not. The exception stays set.
inline bool raised_refusal() noexcept
{
    switch (raised_errno()) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EXDEV:
    case EBUSY:
    case ENAMETOOLONG:
    case ENOSYS:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
        return true;
    default: return false;
    }
}

// 0 when the failure being raised is such a refusal, which is dropped; -1 when it is any other,
// which stays set.
inline int absorb_refusal() noexcept
{
    if (!raised_refusal())
        return -1;
    PyErr_Clear();
    return 0;
}

// Runs cleanup calls with the exception being raised (if any) kept aside, so that it is the one
// that passes on: an ordinary failure of the cleanup is dropped. An interruption that comes
// meanwhile (a Ctrl-C, or anything else outside the ordinary error class) is never lost: it
// passes on in the kept one's place, with that one as its context. -1 when an exception is set
// afterwards (always, on a failure path), else 0.
template <class Cleanup>
[[nodiscard]] int quietly(Cleanup&& cleanup) noexcept
{
    Ref interruption;
    {
        bv::PendingError kept;
        cleanup();
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception))
            interruption = Ref::steal(PyErr_GetRaisedException());
        PyErr_Clear();
    }
    if (interruption) {
        if (Ref kept = Ref::steal(PyErr_GetRaisedException()))
            PyException_SetContext(interruption.get(), kept.release());
        PyErr_SetRaisedException(interruption.release());
    }
    return PyErr_Occurred() ? -1 : 0;
}

// Closes a descriptor, or removes a file, as cleanup (above).
[[nodiscard]] inline int close_quietly(PyObject* os, PyObject* fd) noexcept
{
    return quietly([&] { static_cast<void>(call_method(os, "close", fd)); });
}

[[nodiscard]] inline int remove_quietly(PyObject* path) noexcept
{
    return quietly([&] {
        if (Ref os = Ref::steal(PyImport_ImportModule("os")))
            static_cast<void>(call_method(os.get(), "unlink", path));
    });
}

// Where no caller is left to hand an interruption to (a destructor with no exception being
// raised), it is made pending again, so that the interpreter's next check raises it.
inline void keep_interruption_pending() noexcept
{
    if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
        PyErr_Clear();
        PyErr_SetInterrupt();
        return;
    }
    PyErr_Clear();
}

}  // namespace installer
