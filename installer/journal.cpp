// The journal of a file written in place: its original, whole and on the disk under the
// journal's name before the file is emptied, so that a process killed meanwhile leaves it, and
// the next rewrite of the file puts the original back before it reads the file.
#include "installer/failures.hpp"
#include "installer/file_copies.hpp"

#include <cerrno>
#include <utility>

namespace installer {
namespace {

// Where the original of a file written in place waits: beside it, named after it.
Ref journal_path(PyObject* os_path, PyObject* target) noexcept
{
    Ref folder = call_method(os_path, "dirname", target);
    Ref base = folder ? call_method(os_path, "basename", target) : Ref{};
    if (!base)
        return {};
    Ref name = PyUnicode_Check(base.get())
        ? Ref::steal(PyUnicode_FromFormat(".%U.journal", base.get()))
        : Ref::steal(PyBytes_FromFormat(".%s.journal", PyBytes_AsString(base.get())));
    return name ? call_method(os_path, "join", folder.get(), name.get()) : Ref{};
}

}  // namespace

// The copy gets its journal name only once it is whole, so a journal is never a part of the
// original.
Journaled write_journal(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* original,
                        Ref& journal) noexcept
{
    Ref name = journal_path(os_path, target);
    Ref there = name ? call_method(os_path, "lexists", name.get()) : Ref{};
    if (!there)
        return Journaled::failed;
    if (there.get() == Py_True) {
        journal = std::move(name);
        return Journaled::kept;
    }
    Ref replace = attr(os, "replace");
    if (!replace)
        return Journaled::failed;
    Ref copy;
    int made = write_copy(module, os, os_path, target, original, copy);
    if (made <= 0)
        return made == 0 ? Journaled::refused : Journaled::failed;
    if (!call(replace.get(), copy.get(), name.get())) {
        // Named before the failure came, the journal goes again: the file is not written.
        int named = 0;
        static_cast<void>(quietly([&] { named = still_there(os, copy.get()) == 0; }));
        static_cast<void>(remove_quietly(named ? name.get() : copy.get()));
        return named || absorb_refusal() < 0 ? Journaled::failed : Journaled::refused;
    }
    if (sync_folder(os, os_path, name.get()) < 0) {
        static_cast<void>(remove_quietly(name.get()));
        return Journaled::failed;
    }
    journal = std::move(name);
    return Journaled::written;
}

static int put_back_journal(PyObject* module, PyObject* file_path) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    Ref os_path = os ? attr(os.get(), "path") : Ref{};
    if (!os_path)
        return -1;
    // A path that names no file has no journal either; reading it says what is wrong with it.
    Ref target = call_method(os_path.get(), "realpath", file_path);
    Ref journal = target ? journal_path(os_path.get(), target.get()) : Ref{};
    if (!journal) {
        if (!PyErr_ExceptionMatches(PyExc_Exception))
            return -1;
        PyErr_Clear();
        return 0;
    }
    Ref original = read_bytes(module, journal.get());
    if (!original) {
        // A name too long for a journal had none written: its file was written without one.
        long number = raised_errno();
        if (number != ENOENT && number != ENOTDIR && number != ENAMETOOLONG)
            return -1;
        PyErr_Clear();
        return 0;
    }
    // Written in place, as the write it undoes was; the journal goes once the file is whole.
    Ref file = open_file(module, file_path, "wb");
    if (!file || write_content(file.get(), original.get()) < 0)
        return -1;
    return call_method(os.get(), "unlink", journal.get()) ? 0 : -1;
}

Ref read_to_rewrite(PyObject* module, PyObject* file_path) noexcept
{
    return put_back_journal(module, file_path) < 0 ? Ref{} : read_lines(module, file_path);
}

}  // namespace installer
