// Reading and rewriting the host's text files as its own Python does, except that a rewrite
// goes through a temporary file beside the original, so a failure part-way through never
// leaves a half-written page or script.
#include "installer/installer.hpp"

namespace installer {

Ref global(PyObject* module, const char* global_name) noexcept
{
    Ref key = name(global_name);
    if (!key)
        return {};
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), key.get());
    if (found)
        return Ref::borrow(found);
    if (PyErr_Occurred())
        return {};
    Ref builtins = Ref::steal(PyImport_ImportModule("builtins"));
    return builtins ? Ref::steal(PyObject_GetAttr(builtins.get(), key.get())) : Ref{};
}

// The end of a `with` block on a file: closes it, and when the block failed keeps that
// failure, the close's own failure (if any) taking its place with it as context.
static int close_file(PyObject* file, bool failed) noexcept
{
    Ref pending = Ref::steal(failed ? PyErr_GetRaisedException() : nullptr);
    Ref closed = call_method(file, "close", {});
    if (!pending)
        return closed ? 0 : -1;
    if (closed) {
        PyErr_SetRaisedException(pending.release());
    } else {
        Ref from_close = Ref::steal(PyErr_GetRaisedException());
        PyException_SetContext(from_close.get(), pending.release());
        PyErr_SetRaisedException(from_close.release());
    }
    return -1;
}

// Removes a temporary file on a failure path: the failure that led here is the one reported,
// whether or not the removal works.
static void remove_temp_file(PyObject* os, PyObject* temp_path) noexcept
{
    Ref pending = Ref::steal(PyErr_GetRaisedException());
    if (!call_method(os, "unlink", {temp_path}))
        PyErr_Clear();
    PyErr_SetRaisedException(pending.release());
}

static Ref open_text(PyObject* module, PyObject* path, const char* mode) noexcept
{
    Ref open = global(module, "open");
    if (!open)
        return {};
    Ref mode_text = Ref::steal(PyUnicode_FromString(mode));
    return mode_text ? call(open.get(), {path, mode_text.get()}) : Ref{};
}

Ref read_lines(PyObject* module, PyObject* file_path) noexcept
{
    Ref file = open_text(module, file_path, "r");
    if (!file)
        return {};
    Ref lines = call_method(file.get(), "readlines", {});
    if (close_file(file.get(), !lines) < 0)
        return {};
    return lines;
}

static int write_lines(PyObject* module, PyObject* path, PyObject* items) noexcept
{
    Ref file = open_text(module, path, "w");
    if (!file)
        return -1;
    Ref written = call_method(file.get(), "writelines", {items});
    return close_file(file.get(), !written);
}

// Where the new content goes first: a fresh file in the target's folder (so the final
// replace stays on one file system), named after the target so a leftover is recognisable.
static Ref make_temp_file(PyObject* os, PyObject* os_path, PyObject* target) noexcept
{
    Ref tempfile = Ref::steal(PyImport_ImportModule("tempfile"));
    if (!tempfile)
        return {};
    Ref folder = call_method(os_path, "dirname", {target});
    if (!folder)
        return {};
    Ref prefix = Ref::borrow(Py_None);
    Ref suffix = Ref::borrow(Py_None);
    // mkstemp refuses to mix text and bytes, so a bytes path keeps its default name parts.
    if (PyUnicode_Check(target)) {
        Ref base = call_method(os_path, "basename", {target});
        if (!base)
            return {};
        // Only the start of the name: the temporary name must stay within the system's limit.
        Ref start = Ref::steal(PyUnicode_Substring(base.get(), 0, 64));
        if (!start)
            return {};
        prefix = Ref::steal(PyUnicode_FromFormat(".%U.", start.get()));
        suffix = Ref::steal(PyUnicode_FromString(".tmp"));
        if (!prefix || !suffix)
            return {};
    }
    Ref made = call_method(tempfile.get(), "mkstemp", {suffix.get(), prefix.get(), folder.get()});
    if (!made)
        return {};
    if (!PyTuple_Check(made.get()) || PyTuple_GET_SIZE(made.get()) != 2) {
        PyErr_SetString(PyExc_TypeError, "tempfile.mkstemp() did not return (fd, name)");
        return {};
    }
    Ref temp_path = Ref::borrow(PyTuple_GET_ITEM(made.get(), 1));
    // The file is written through open by name, like the target would have been.
    if (!call_method(os, "close", {PyTuple_GET_ITEM(made.get(), 0)})) {
        remove_temp_file(os, temp_path.get());
        return {};
    }
    return temp_path;
}

int rewrite_file(PyObject* module, PyObject* file_path, PyObject* items) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os)
        return -1;
    Ref os_path = attr(os.get(), "path");
    if (!os_path)
        return -1;
    // Through a link the file itself is rewritten, as opening the link for writing would.
    Ref target = call_method(os_path.get(), "realpath", {file_path});
    if (!target)
        return -1;

    // Replacing the file needs only a writable folder; refuse where writing it in place would
    // be refused, so a file made read-only stays as it is.
    Ref o_wronly = attr(os.get(), "O_WRONLY");
    if (!o_wronly)
        return -1;
    // The path as given, so that an error names it as the host's Python would.
    Ref fd = call_method(os.get(), "open", {file_path, o_wronly.get()});
    if (!fd || !call_method(os.get(), "close", {fd.get()}))
        return -1;
    Ref status = call_method(os.get(), "stat", {file_path});
    if (!status)
        return -1;
    Ref st_mode = attr(status.get(), "st_mode");
    Ref mode_mask = Ref::steal(PyLong_FromLong(07777));
    if (!st_mode || !mode_mask)
        return -1;
    Ref mode = Ref::steal(PyNumber_And(st_mode.get(), mode_mask.get()));
    if (!mode)
        return -1;

    Ref temp_path = make_temp_file(os.get(), os_path.get(), target.get());
    if (!temp_path)
        return -1;
    if (write_lines(module, temp_path.get(), items) == 0
        && call_method(os.get(), "chmod", {temp_path.get(), mode.get()})
        && call_method(os.get(), "replace", {temp_path.get(), target.get()}))
        return 0;

    remove_temp_file(os.get(), temp_path.get());
    return -1;
}

}  // namespace installer
