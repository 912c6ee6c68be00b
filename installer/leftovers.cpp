// The clean-up of the copies that rewrites killed before their end left beside a file: found
// by their naming alone, so only while the folder's lock keeps every live install out.
#include "installer/failures.hpp"
#include "installer/file_copies.hpp"

namespace installer {

int remove_leftover_copies(PyObject* file_path) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    Ref os_path = os ? attr(os.get(), "path") : Ref{};
    if (!os_path)
        return -1;
    Ref target = call_method(os_path.get(), "realpath", file_path);
    if (!target)
        return absorb_os_error();
    Ref prefix = copy_prefix(os_path.get(), target.get());
    Ref folder = prefix ? call_method(os_path.get(), "dirname", target.get()) : Ref{};
    if (!folder)
        return -1;
    if (prefix.get() == Py_None)
        return 0;
    Ref names = call_method(os.get(), "listdir", folder.get());
    if (!names)
        return absorb_os_error();
    Ref suffix = Ref::steal(PyUnicode_FromString(copy_suffix));
    Ref letters = suffix ? Ref::steal(PyUnicode_FromString(random_letters)) : Ref{};
    Ref walk = letters ? Ref::steal(PyObject_GetIter(names.get())) : Ref{};
    if (!walk)
        return -1;
    Py_ssize_t prefix_length = PyUnicode_GET_LENGTH(prefix.get());
    Py_ssize_t length = prefix_length + random_length + PyUnicode_GET_LENGTH(suffix.get());
    while (Ref name = Ref::steal(PyIter_Next(walk.get()))) {
        if (!PyUnicode_Check(name.get()) || PyUnicode_GET_LENGTH(name.get()) != length
            || PyUnicode_Tailmatch(name.get(), prefix.get(), 0, length, -1) != 1
            || PyUnicode_Tailmatch(name.get(), suffix.get(), 0, length, 1) != 1)
            continue;
        bool ours = true;
        for (Py_ssize_t i = prefix_length; ours && i < prefix_length + random_length; ++i)
            ours = PyUnicode_FindChar(letters.get(), PyUnicode_READ_CHAR(name.get(), i), 0,
                                      PyUnicode_GET_LENGTH(letters.get()), 1)
                >= 0;
        if (!ours)
            continue;
        Ref path = call_method(os_path.get(), "join", folder.get(), name.get());
        // One that is gone already, or that cannot be removed, is not this run's business.
        if (!path || (!call_method(os.get(), "unlink", path.get()) && absorb_os_error() < 0))
            return -1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

}  // namespace installer
