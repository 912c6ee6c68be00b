// The installer run's four steps go through a session. Each step reads its file as the steps
// before it left it (from the content they prepared) and checks and stages its own new content,
// so that it reports its failures itself, at its turn, as it always has; but nothing is put in
// place until every step is done, and then the two files go in one right after the other. An
// interruption before that leaves both files as they were; one between the two puts the first
// back. The first read of a file also puts back the original a killed run left in its
// journal, and, under the folder's lock, removes the copies such a run left.
#include "installer/failures.hpp"
#include "installer/installer.hpp"

#include <utility>

namespace installer {

Rewrite* InstallSession::find(PyObject* file_path, bool add) noexcept
{
    for (Rewrite& file : files_) {
        if (!file)
            continue;
        int same = PyObject_RichCompareBool(file.path(), file_path, Py_EQ);
        if (same < 0)
            return nullptr;
        if (same)
            return &file;
    }
    if (!add)
        return nullptr;
    for (Rewrite& file : files_)
        if (!file)
            return &file;
    PyErr_SetString(PyExc_SystemError, "the installer run rewrites two files only");
    return nullptr;
}

Ref InstallSession::read_lines(PyObject* module, PyObject* file_path) noexcept
{
    if (Rewrite* prepared = find(file_path, false))
        return decode_lines(prepared->content());
    if (PyErr_Occurred() || (tidy_ && remove_leftover_copies(file_path) < 0))
        return {};
    return read_to_rewrite(module, file_path);
}

int InstallSession::rewrite(PyObject* module, PyObject* file_path, PyObject* items) noexcept
{
    Rewrite next;
    if (next.prepare(module, file_path, items) < 0)
        return -1;
    Rewrite* slot = find(file_path, true);
    // The content an earlier step prepared for the file is part of this one.
    if (!slot || slot->discard() < 0)
        return -1;
    *slot = std::move(next);
    return 0;
}

int InstallSession::finish() noexcept
{
    int done = 0;
    for (Rewrite& file : files_)
        if (file.discard() < 0)
            done = -1;
    return done;
}

int InstallSession::commit(PyObject* module) noexcept
{
    // A Ctrl-C that came during the steps stops the run here, with nothing replaced.
    if (PyErr_CheckSignals() < 0)
        return -1;
    // What the files hold now, for putting them back if the run is interrupted between them.
    Ref originals[2];
    for (size_t k = 0; k < 2; ++k) {
        if (!files_[k])
            continue;
        originals[k] = read_bytes(module, files_[k].path());
        if (originals[k])
            continue;
        // A file that cannot be read back now is left as it is.
        if (report_error(module) < 0 || files_[k].discard() < 0)
            return -1;
    }
    for (size_t k = 0; k < 2; ++k) {
        if (!files_[k] || files_[k].commit(module) == 0 || report_error(module) == 0)
            continue;
        put_back(module, originals);
        return -1;
    }
    return 0;
}

// What cannot be put back is noted on the exception passing on.
void InstallSession::put_back(PyObject* module, const Ref (&originals)[2]) noexcept
{
    bv::PendingError interruption;
    for (size_t k = 0; k < 2; ++k) {
        if (!files_[k] || !files_[k].changed() || !originals[k])
            continue;
        Rewrite back;
        if (back.prepare_content(module, files_[k].path(), originals[k].get()) == 0 && back.commit(module) == 0)
            continue;
        Ref failure = Ref::steal(PyErr_GetRaisedException());
        // The interruption being handled is the one that passes on.
        if (back.discard() < 0)
            PyErr_Clear();
        Ref note =
            Ref::steal(PyUnicode_FromFormat("%R could not be put back as it was: %S", files_[k].path(), failure.get()));
        if (!note || !call_method(interruption.get(), "add_note", note.get()))
            PyErr_Clear();
    }
}

}  // namespace installer
