// The staged copy of a file's new content: a fresh file beside it, named after it, that takes
// the file's owner and group, extended attributes and mode through its own descriptor, and is
// on the disk before it counts as made. Where the system refuses such a copy, the caller writes
// the file in place instead.
#include "installer/failures.hpp"
#include "installer/file_copies.hpp"

#include <cerrno>
#include <utility>

namespace installer {

// None for a bytes path: mkstemp refuses to mix text and bytes.
Ref copy_prefix(PyObject* os_path, PyObject* target) noexcept
{
    if (!PyUnicode_Check(target))
        return Ref::borrow(Py_None);
    Ref base = call_method(os_path, "basename", target);
    // Only the start of the name: the copy's name must stay within the system's limit.
    Ref start = base ? Ref::steal(PyUnicode_Substring(base.get(), 0, 64)) : Ref{};
    return start ? Ref::steal(PyUnicode_FromFormat(".%U.", start.get())) : Ref{};
}

namespace {

// Where the new content goes first: a fresh file in the target's folder (so the final
// replace stays on one file system), named after the target so a leftover is recognisable.
// Its descriptor, open for writing, comes back in `fd`.
Ref make_temp_file(PyObject* mkstemp, PyObject* os_path, PyObject* target, Ref& fd) noexcept
{
    Ref folder = call_method(os_path, "dirname", target);
    Ref prefix = folder ? copy_prefix(os_path, target) : Ref{};
    if (!prefix)
        return {};
    Ref suffix = prefix.get() == Py_None ? Ref::borrow(Py_None) : Ref::steal(PyUnicode_FromString(copy_suffix));
    if (!suffix)
        return {};
    Ref made = call(mkstemp, suffix.get(), prefix.get(), folder.get());
    if (!made)
        return {};
    if (!PyTuple_Check(made.get()) || PyTuple_GET_SIZE(made.get()) != 2) {
        PyErr_SetString(PyExc_TypeError, "tempfile.mkstemp() did not return (fd, name)");
        return {};
    }
    fd = Ref::borrow(PyTuple_GET_ITEM(made.get(), 0));
    return Ref::borrow(PyTuple_GET_ITEM(made.get(), 1));
}

// The calls that make a copy, looked up before any of them is made (see Keepers).
struct CopyCalls {
    Ref mkstemp, close;

    int look_up(PyObject* os) noexcept
    {
        Ref tempfile = Ref::steal(PyImport_ImportModule("tempfile"));
        mkstemp = tempfile ? attr(tempfile.get(), "mkstemp") : Ref{};
        close = mkstemp ? attr(os, "close") : Ref{};
        return close ? 0 : -1;
    }
};

// The calls that give the copy the file's owner and group, extended attributes and mode, all
// looked up before any is made: a lookup that fails is no refusal of the system, and passes on,
// where a refused call sends the file to be written in place. A platform without owners or
// extended attributes to give (Windows) has none to keep either.
struct Keepers {
    Ref stat, chown;                                 // chown empty where there are no owners
    Ref listxattr, getxattr, setxattr, removexattr;  // empty where there are no attributes
    Ref chmod;
    int chmod_takes_fd = 0;  // Windows only changes a file's mode by its name

    int look_up(PyObject* os) noexcept
    {
        chown = optional_attr(os, "chown");
        if (!chown && PyErr_Occurred())
            return -1;
        if (chown && !(stat = attr(os, "stat")))
            return -1;
        listxattr = optional_attr(os, "listxattr");
        if (!listxattr && PyErr_Occurred())
            return -1;
        if (listxattr) {
            getxattr = attr(os, "getxattr");
            setxattr = getxattr ? attr(os, "setxattr") : Ref{};
            removexattr = setxattr ? attr(os, "removexattr") : Ref{};
            if (!removexattr)
                return -1;
        }
        chmod = attr(os, "chmod");
        Ref supports_fd = chmod ? attr(os, "supports_fd") : Ref{};
        chmod_takes_fd = supports_fd ? PySequence_Contains(supports_fd.get(), chmod.get()) : -1;
        return chmod_takes_fd < 0 ? -1 : 0;
    }
};

int keep_owner(const Keepers& keep, PyObject* fd, PyObject* status) noexcept
{
    if (!keep.chown)
        return 0;
    Ref uid = attr(status, "st_uid");
    Ref gid = uid ? attr(status, "st_gid") : Ref{};
    Ref made = gid ? call(keep.stat.get(), fd) : Ref{};
    Ref made_uid = made ? attr(made.get(), "st_uid") : Ref{};
    Ref made_gid = made_uid ? attr(made.get(), "st_gid") : Ref{};
    if (!made_gid)
        return -1;
    int same_uid = PyObject_RichCompareBool(uid.get(), made_uid.get(), Py_EQ);
    int same_gid = same_uid < 0 ? -1 : PyObject_RichCompareBool(gid.get(), made_gid.get(), Py_EQ);
    if (same_gid < 0)
        return -1;
    if (same_uid && same_gid)
        return 0;
    return call(keep.chown.get(), fd, uid.get(), gid.get()) ? 0 : -1;
}

int keep_extended_attributes(const Keepers& keep, PyObject* target, PyObject* fd) noexcept
{
    if (!keep.listxattr)
        return 0;
    Ref listed = call(keep.listxattr.get(), target);
    if (!listed) {
        // A file system without them: the copy, in the same folder, has none either.
        long number = raised_errno();
        if (number != ENOTSUP && number != EOPNOTSUPP)
            return -1;
        PyErr_Clear();
        return 0;
    }
    Ref names = Ref::steal(PySequence_List(listed.get()));
    if (!names)
        return -1;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names.get()); ++i) {
        Ref attribute = Ref::borrow(PyList_GET_ITEM(names.get(), i));
        Ref value = call(keep.getxattr.get(), target, attribute.get());
        if (!value || !call(keep.setxattr.get(), fd, attribute.get(), value.get()))
            return -1;
    }
    // What the folder gave the new file of its own (a default access list, say) goes again.
    Ref given = call(keep.listxattr.get(), fd);
    Ref walk = given ? Ref::steal(PyObject_GetIter(given.get())) : Ref{};
    if (!walk)
        return -1;
    while (Ref attribute = Ref::steal(PyIter_Next(walk.get()))) {
        int kept = PySequence_Contains(names.get(), attribute.get());
        if (kept < 0 || (!kept && !call(keep.removexattr.get(), fd, attribute.get())))
            return -1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

int keep_mode(const Keepers& keep, PyObject* fd, PyObject* copy, PyObject* mode) noexcept
{
    return call(keep.chmod.get(), keep.chmod_takes_fd ? fd : copy, mode) ? 0 : -1;
}

// 0 when `made` names a new copy of `content` beside the target, on the disk, and `finish`
// (given its descriptor and name) succeeded on it; -1 with the exception set, nothing left
// behind.
template <class Finish>
int write_finished_copy(const CopyCalls& calls, PyObject* module, PyObject* os_path, PyObject* target,
                        PyObject* content, Ref& made, Finish&& finish) noexcept
{
    Ref fd;
    Ref copy = make_temp_file(calls.mkstemp.get(), os_path, target, fd);
    if (!copy)
        return -1;
    Ref file = open_descriptor(module, fd.get(), "wb");
    if (!file || write_content(file.get(), content) < 0 || finish(fd.get(), copy.get()) < 0) {
        static_cast<void>(quietly([&] { static_cast<void>(call(calls.close.get(), fd.get())); }));
        return remove_quietly(copy.get());
    }
    if (!call(calls.close.get(), fd.get()))
        return remove_quietly(copy.get());
    made = std::move(copy);
    return 0;
}

}  // namespace

int sync_folder(PyObject* os, PyObject* os_path, PyObject* path) noexcept
{
    Ref folder = call_method(os_path, "dirname", path);
    Ref read_only = folder ? attr(os, "O_RDONLY") : Ref{};
    if (!read_only)
        return -1;
    Ref fd = call_method(os, "open", folder.get(), read_only.get());
    if (!fd)
        return absorb_os_error();
    Ref synced = call_method(os, "fsync", fd.get());
    if (!synced) {
        static_cast<void>(close_quietly(os, fd.get()));
        return absorb_os_error();
    }
    return call_method(os, "close", fd.get()) ? 0 : absorb_os_error();
}

int still_there(PyObject* os, PyObject* copy) noexcept
{
    if (call_method(os, "lstat", copy))
        return 1;
    if (!PyErr_ExceptionMatches(PyExc_FileNotFoundError))
        return -1;
    PyErr_Clear();
    return 0;
}

int write_copy(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* content,
               Ref& made) noexcept
{
    CopyCalls calls;
    if (calls.look_up(os) < 0)
        return -1;
    return write_finished_copy(calls, module, os_path, target, content, made,
                               [](PyObject*, PyObject*) noexcept { return 0; });
}

// 1 when `staged` holds the content with the file's owner and group, extended attributes and
// mode; 0 when no such copy can be made (the file is to be written in place), nothing left
// behind; -1 with the exception set. All given through the copy's descriptor where the
// platform allows, so that they go to the file made whatever is put under its name meanwhile;
// the mode last, since giving a file away clears its set-id bits.
int stage(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* content, PyObject* status,
          Ref& staged) noexcept
{
    Ref st_mode = attr(status, "st_mode");
    Ref mode_mask = st_mode ? Ref::steal(PyLong_FromLong(07777)) : Ref{};
    Ref mode = mode_mask ? Ref::steal(PyNumber_And(st_mode.get(), mode_mask.get())) : Ref{};
    CopyCalls calls;
    Keepers keep;
    if (!mode || calls.look_up(os) < 0 || keep.look_up(os) < 0)
        return -1;
    int made = write_finished_copy(
        calls, module, os_path, target, content, staged, [&](PyObject* fd, PyObject* copy) noexcept {
            return keep_owner(keep, fd, status) < 0 || keep_extended_attributes(keep, target, fd) < 0
                    || keep_mode(keep, fd, copy, mode.get()) < 0
                ? -1
                : 0;
        });
    return made == 0 ? 1 : absorb_refusal();
}

}  // namespace installer
