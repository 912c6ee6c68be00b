// The installer run's lock on the host's folder, so that installs in several processes follow
// one another instead of interleaving their reads and writes. It is the platform's own lock,
// which the system lets go when the process ends, however it ends: flock on the folder itself
// where the interpreter has fcntl (nothing is created, and a read-only folder locks too), else
// a byte lock through msvcrt on a lock file in the folder, left there for the next install.
// Where neither can be had, the run goes on unlocked, as it always could.
#include "installer/failures.hpp"
#include "installer/installer.hpp"

#include <cerrno>

namespace installer {
namespace {

const char* const lock_file_name = "Add_strategy_Belvane.lock";

// Between two tries of a byte lock held by another install; time.sleep stops at a Ctrl-C.
constexpr double retry_seconds = 0.05;

// Whether the OSError being raised says that another process holds the byte lock.
bool held_elsewhere() noexcept
{
    long number = raised_errno();
#ifdef EDEADLOCK
    if (number == EDEADLOCK)
        return true;
#endif
    return number == EACCES;
}

// The lock file in the folder, opened for reading and writing, made if it is not there.
Ref open_lock_file(PyObject* os, PyObject* folder) noexcept
{
    Ref os_path = attr(os, "path");
    Ref lock_name = os_path ? Ref::steal(PyUnicode_FromString(lock_file_name)) : Ref{};
    Ref lock_path = lock_name ? call_method(os_path.get(), "join", folder, lock_name.get()) : Ref{};
    Ref read_write = lock_path ? attr(os, "O_RDWR") : Ref{};
    Ref create = read_write ? attr(os, "O_CREAT") : Ref{};
    Ref flags = create ? Ref::steal(PyNumber_Or(read_write.get(), create.get())) : Ref{};
    return flags ? call_method(os, "open", lock_path.get(), flags.get()) : Ref{};
}

// msvcrt.locking with the mode of that name on the first byte of the lock file.
Ref lock_first_byte(PyObject* msvcrt, PyObject* fd, const char* mode) noexcept
{
    Ref how = attr(msvcrt, mode);
    Ref one_byte = how ? Ref::steal(PyLong_FromLong(1)) : Ref{};
    return one_byte ? call_method(msvcrt, "locking", fd, how.get(), one_byte.get()) : Ref{};
}

}  // namespace

int FolderLock::acquire(PyObject* folder) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os)
        return -1;

    // Each refusal of the system below (an OSError) lets the run go on unlocked.
    if (Ref fcntl = optional_import("fcntl")) {
        Ref read_only = attr(os.get(), "O_RDONLY");
        Ref exclusive = read_only ? attr(fcntl.get(), "LOCK_EX") : Ref{};
        if (!exclusive)
            return -1;
        Ref fd = call_method(os.get(), "open", folder, read_only.get());
        if (!fd)
            return absorb_os_error();
        if (!call_method(fcntl.get(), "flock", fd.get(), exclusive.get())) {
            static_cast<void>(close_quietly(os.get(), fd.get()));
            return absorb_os_error();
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
    Ref time = Ref::steal(PyImport_ImportModule("time"));
    if (!time)
        return -1;
    Ref fd = open_lock_file(os.get(), folder);
    if (!fd)
        return absorb_os_error();
    while (!lock_first_byte(msvcrt.get(), fd.get(), "LK_NBLCK")) {
        bool wait = held_elsewhere();
        if (wait) {
            PyErr_Clear();
            Ref pause = Ref::steal(PyFloat_FromDouble(retry_seconds));
            wait = pause && call_method(time.get(), "sleep", pause.get());
        }
        if (!wait) {
            static_cast<void>(close_quietly(os.get(), fd.get()));
            return absorb_os_error();
        }
    }
    os_ = std::move(os);
    fd_ = std::move(fd);
    msvcrt_ = std::move(msvcrt);
    return 0;
}

int FolderLock::release() noexcept
{
    if (!fd_)
        return PyErr_Occurred() ? -1 : 0;
    Ref fd = std::move(fd_);
    Ref msvcrt = std::move(msvcrt_);
    int unlocked = msvcrt ? quietly([&] { static_cast<void>(lock_first_byte(msvcrt.get(), fd.get(), "LK_UNLCK")); })
                          : (PyErr_Occurred() ? -1 : 0);
    // Closed whatever came before: the system lets go of the lock with the descriptor.
    int closed = close_quietly(os_.get(), fd.get());
    return unlocked < 0 || closed < 0 ? -1 : 0;
}

FolderLock::~FolderLock()
{
    bool raised = PyErr_Occurred();
    if (release() < 0 && !raised)
        keep_interruption_pending();
}

}  // namespace installer
