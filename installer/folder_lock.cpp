// The installer run's lock on the host's folder, so that installs in several processes follow
// one another instead of interleaving their reads and writes. It is the platform's own lock,
// which the system lets go when the process ends, however it ends: flock on the folder itself
// where the interpreter has fcntl (nothing is created, and a read-only folder locks too), else
// a byte lock through msvcrt on a lock file in the folder, left there for the next install.
// Where neither can be had, the run goes on unlocked, as it always could.
#include "installer/installer.hpp"

#include <cerrno>

namespace installer {
namespace {

const char* const lock_file_name = "Add_strategy_Belvane.lock";

// Between two tries of a byte lock held by another install; time.sleep stops at a Ctrl-C.
constexpr double retry_seconds = 0.05;

// The system refused the lock (an OSError): the run goes on without it. Anything else passes.
int go_on_unlocked() noexcept
{
    if (!PyErr_ExceptionMatches(PyExc_OSError))
        return -1;
    PyErr_Clear();
    return 0;
}

// Whether the OSError being raised says that another process holds the byte lock.
bool held_elsewhere() noexcept
{
    if (!PyErr_ExceptionMatches(PyExc_OSError))
        return false;
    Ref raised = Ref::steal(PyErr_GetRaisedException());
    Ref number = attr(raised.get(), "errno");
    long value = number && PyLong_Check(number.get()) ? PyLong_AsLong(number.get()) : -1;
    PyErr_Clear();
    PyErr_SetRaisedException(raised.release());
#ifdef EDEADLOCK
    if (value == EDEADLOCK)
        return true;
#endif
    return value == EACCES;
}

void close_quietly(PyObject* os, PyObject* fd) noexcept
{
    Ref pending = Ref::steal(PyErr_GetRaisedException());
    if (!call_method(os, "close", {fd}))
        PyErr_Clear();
    PyErr_SetRaisedException(pending.release());
}

}  // namespace

int FolderLock::acquire(PyObject* folder) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os)
        return -1;

    if (Ref fcntl = optional_import("fcntl")) {
        Ref read_only = attr(os.get(), "O_RDONLY");
        Ref exclusive = attr(fcntl.get(), "LOCK_EX");
        if (!read_only || !exclusive)
            return -1;
        Ref fd = call_method(os.get(), "open", {folder, read_only.get()});
        if (!fd)
            return go_on_unlocked();
        if (!call_method(fcntl.get(), "flock", {fd.get(), exclusive.get()})) {
            close_quietly(os.get(), fd.get());
            return go_on_unlocked();
        }
        os_ = std::move(os);
        fd_ = std::move(fd);
        return 0;
    }
    if (PyErr_Occurred())
        return -1;

    Ref msvcrt = optional_import("msvcrt");
    if (!msvcrt)
        return PyErr_Occurred() ? -1 : 0;
    Ref os_path = attr(os.get(), "path");
    Ref lock_name = Ref::steal(PyUnicode_FromString(lock_file_name));
    Ref lock_path = os_path && lock_name ? call_method(os_path.get(), "join", {folder, lock_name.get()}) : Ref{};
    Ref read_write = attr(os.get(), "O_RDWR");
    Ref create = attr(os.get(), "O_CREAT");
    Ref flags = read_write && create ? Ref::steal(PyNumber_Or(read_write.get(), create.get())) : Ref{};
    Ref try_lock = attr(msvcrt.get(), "LK_NBLCK");
    Ref one_byte = Ref::steal(PyLong_FromLong(1));
    Ref time = Ref::steal(PyImport_ImportModule("time"));
    Ref pause = Ref::steal(PyFloat_FromDouble(retry_seconds));
    if (!lock_path || !flags || !try_lock || !one_byte || !time || !pause)
        return -1;
    Ref fd = call_method(os.get(), "open", {lock_path.get(), flags.get()});
    if (!fd)
        return go_on_unlocked();
    while (!call_method(msvcrt.get(), "locking", {fd.get(), try_lock.get(), one_byte.get()})) {
        bool wait = held_elsewhere();
        if (wait) {
            PyErr_Clear();
            wait = bool(call_method(time.get(), "sleep", {pause.get()}));
        }
        if (!wait) {
            close_quietly(os.get(), fd.get());
            return go_on_unlocked();
        }
    }
    os_ = std::move(os);
    fd_ = std::move(fd);
    msvcrt_ = std::move(msvcrt);
    return 0;
}

FolderLock::~FolderLock()
{
    if (!fd_)
        return;
    Ref pending = Ref::steal(PyErr_GetRaisedException());
    if (msvcrt_) {
        Ref unlock = attr(msvcrt_.get(), "LK_UNLCK");
        Ref one_byte = Ref::steal(PyLong_FromLong(1));
        if (!unlock || !one_byte || !call_method(msvcrt_.get(), "locking", {fd_.get(), unlock.get(), one_byte.get()}))
            PyErr_Clear();
    }
    if (!call_method(os_.get(), "close", {fd_.get()}))
        PyErr_Clear();
    PyErr_SetRaisedException(pending.release());
}

}  // namespace installer
