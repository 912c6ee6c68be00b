// The installer's handling of failures that are not the end of its work: an exception kept
// aside while cleanup calls into the interpreter, and the system's refusals that leave it
// another way to go.
#pragma once

#include "common/pending_error.hpp"
#include "installer/installer.hpp"

#include <cerrno>

namespace installer {

using bv::PendingError;

// The errno of the OSError being raised, or -1; the exception stays set.
inline long raised_errno() noexcept
{
    if (!PyErr_ExceptionMatches(PyExc_OSError))
        return -1;
    PendingError raised;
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

// 0 when the failure being raised is the system declining one way of writing a file (no
// right to it, a read-only or other file system, an operation or a name it does not take),
// which is dropped: the caller has another way. A failure of the writing itself (a full disk,
// an I/O error) and any other exception stay set: -1.
inline int absorb_refusal() noexcept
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
        PyErr_Clear();
        return 0;
    default: return -1;
    }
}

// Closes a descriptor on a failure path: the failure that led here is the one reported,
// whether or not the close works.
inline void close_quietly(PyObject* os, PyObject* fd) noexcept
{
    PendingError failure;
    static_cast<void>(call_method(os, "close", fd));
}

// Removes a file on a failure path: the failure that led here is the one reported, whether or
// not the removal works.
inline void remove_quietly(PyObject* path) noexcept
{
    PendingError failure;
    if (Ref os = Ref::steal(PyImport_ImportModule("os")))
        static_cast<void>(call_method(os.get(), "unlink", path));
}

}  // namespace installer
