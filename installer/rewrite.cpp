// Putting a file's new content in place without the risk of writing it in place, and without
// losing what such a write keeps. The content waits in a staged copy beside the file
// (staged_copy.cpp), which replaces the file in one step. Where such a copy cannot keep all that
// or is refused (a second hard link, an owner the process may not give, a file held open
// elsewhere), the content, checked to encode, is written into the file itself, its original
// kept in a journal meanwhile (journal.cpp), and written back if that write fails. Where no
// journal can be written either (a folder that takes no new file), the file is not written.
#include "installer/failures.hpp"
#include "installer/file_copies.hpp"
#include "installer/installer.hpp"

#include <cerrno>
#include <utility>

namespace installer {
namespace {

// An in-place write that failed, and whose original could not be written back either: an
// ordinary failure becomes one error that names both; any other passes on as itself, the
// failed restore noted on it. An interruption of the write-back passes on as itself too.
void raise_both(Ref failure, Ref restore_failure) noexcept
{
    if (!PyErr_GivenExceptionMatches(restore_failure.get(), PyExc_Exception)) {
        PyException_SetContext(restore_failure.get(), failure.release());
        PyErr_SetRaisedException(restore_failure.release());
        return;
    }
    if (PyErr_GivenExceptionMatches(failure.get(), PyExc_Exception)) {
        Ref message = Ref::steal(PyUnicode_FromFormat("%S; the original content could not be written back: %S",
                                                      failure.get(), restore_failure.get()));
        Ref both = message ? call(PyExc_OSError, message.get()) : Ref{};
        if (!both)
            return;
        PyException_SetContext(restore_failure.get(), failure.release());
        PyException_SetContext(both.get(), restore_failure.release());
        PyErr_SetRaisedException(both.release());
        return;
    }
    Ref note =
        Ref::steal(PyUnicode_FromFormat("the original content could not be written back: %S", restore_failure.get()));
    if (!note || !call_method(failure.get(), "add_note", note.get()))
        PyErr_Clear();
    PyErr_SetRaisedException(failure.release());
}

// A kill during a write in place without a journal would lose the file: the system's refusal of
// the journal becomes the error that says why the file is not written.
int not_written_without_journal(PyObject* file_path) noexcept
{
    Ref refusal = Ref::steal(PyErr_GetRaisedException());
    PyErr_Format(PyExc_OSError,
                 "%R is not written: it has to be written in place here, and no journal of its original can be "
                 "written beside it (%S)",
                 file_path, refusal.get());
    Ref raised = Ref::steal(PyErr_GetRaisedException());
    PyException_SetCause(raised.get(), refusal.release());
    PyErr_SetRaisedException(raised.release());
    return -1;
}

// 1 when the file holds `content`, 0 when it holds anything else, -1 with the exception set.
int holds(PyObject* module, PyObject* path, PyObject* content) noexcept
{
    Ref now = read_bytes(module, path);
    return now ? PyObject_RichCompareBool(now.get(), content, Py_EQ) : -1;
}

}  // namespace

Rewrite::Rewrite(Rewrite&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      content_(std::move(other.content_)),
      staged_(std::move(other.staged_)),
      changed_(std::exchange(other.changed_, false))
{
}

Rewrite& Rewrite::operator=(Rewrite&& other) noexcept
{
    if (this != &other) {
        discard_at_end();
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        content_ = std::move(other.content_);
        staged_ = std::move(other.staged_);
        changed_ = std::exchange(other.changed_, false);
    }
    return *this;
}

Rewrite::~Rewrite() { discard_at_end(); }

int Rewrite::discard() noexcept
{
    Ref staged = std::move(staged_);
    path_ = {};
    target_ = {};
    content_ = {};
    changed_ = false;
    return staged ? remove_quietly(staged.get()) : (PyErr_Occurred() ? -1 : 0);
}

void Rewrite::discard_at_end() noexcept
{
    bool raised = PyErr_Occurred();
    if (discard() < 0 && !raised)
        keep_interruption_pending();
}

int Rewrite::prepare(PyObject* module, PyObject* file_path, PyObject* items) noexcept
{
    return prepare_checked(module, file_path, items, nullptr);
}

int Rewrite::prepare_content(PyObject* module, PyObject* file_path, PyObject* content) noexcept
{
    return prepare_checked(module, file_path, nullptr, content);
}

int Rewrite::prepare_checked(PyObject* module, PyObject* file_path, PyObject* items, PyObject* content) noexcept
{
    if (discard() < 0)
        return -1;
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os)
        return -1;
    Ref os_path = attr(os.get(), "path");
    if (!os_path)
        return -1;
    // Through a link the file itself is rewritten, as opening the link for writing would.
    Ref target = call_method(os_path.get(), "realpath", file_path);
    if (!target)
        return -1;

    // Replacing the file needs only a writable folder; refuse where writing it in place would
    // be refused, so a file made read-only stays as it is.
    Ref o_wronly = attr(os.get(), "O_WRONLY");
    if (!o_wronly)
        return -1;
    // The path as given, so that an error names it as the host's Python would.
    Ref fd = call_method(os.get(), "open", file_path, o_wronly.get());
    if (!fd || !call_method(os.get(), "close", fd.get()))
        return -1;
    Ref status = call_method(os.get(), "stat", file_path);
    if (!status)
        return -1;
    Ref encoded = content ? Ref::borrow(content) : encode_lines(items);
    if (!encoded)
        return -1;

    // Replacing a file that has other names would leave them on the old content.
    Ref links = attr(status.get(), "st_nlink");
    Ref one = links ? Ref::steal(PyLong_FromLong(1)) : Ref{};
    int single = one ? PyObject_RichCompareBool(links.get(), one.get(), Py_LE) : -1;
    Ref staged;
    if (single < 0
        || (single && stage(module, os.get(), os_path.get(), target.get(), encoded.get(), status.get(), staged) < 0))
        return -1;
    path_ = Ref::borrow(file_path);
    target_ = std::move(target);
    content_ = std::move(encoded);
    staged_ = std::move(staged);
    return 0;
}

int Rewrite::commit(PyObject* module) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os)
        return -1;
    if (staged_) {
        // Looked up first: only the call's own failure can be a refusal.
        Ref replace = attr(os.get(), "replace");
        if (!replace)
            return -1;
        if (call(replace.get(), staged_.get(), target_.get())) {
            staged_ = {};
            changed_ = true;
            Ref os_path = attr(os.get(), "path");
            return os_path ? sync_folder(os.get(), os_path.get(), target_.get()) : -1;
        }
        // What cannot be told is taken as still there.
        int there = 1;
        static_cast<void>(quietly([&] { there = still_there(os.get(), staged_.get()); }));
        if (there == 0) {
            staged_ = {};
            changed_ = true;
            return -1;
        }
        // Refused where the copy could be made (a file held open elsewhere, or mounted on its
        // own): the file itself is written.
        if (absorb_refusal() < 0)
            return -1;
        Ref staged = std::move(staged_);
        if (remove_quietly(staged.get()) < 0)
            return -1;
    }
    return write_in_place(module);
}

int Rewrite::write_in_place(PyObject* module) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    Ref os_path = os ? attr(os.get(), "path") : Ref{};
    Ref original = os_path ? read_bytes(module, path_.get()) : Ref{};
    Ref journal;
    Journaled journaled = original
        ? write_journal(module, os.get(), os_path.get(), target_.get(), original.get(), content_.get(), journal)
        : Journaled::failed;
    if (journaled == Journaled::refused)
        return not_written_without_journal(path_.get());
    if (journaled == Journaled::failed)
        return -1;
    Ref file = open_file(module, path_.get(), "wb");
    if (file && write_content(file.get(), content_.get()) == 0) {
        changed_ = true;
        return !journal || call_method(os.get(), "unlink", journal.get()) ? 0 : -1;
    }

    // The opening may have emptied the file before it failed, the writing left it part-written:
    // the original goes back, unless the file still holds it.
    Ref restore_failure;
    {
        bv::PendingError failure;
        int same = holds(module, path_.get(), original.get());
        Ref back = same == 0 ? open_file(module, path_.get(), "wb") : Ref{};
        if (same < 0 || (same == 0 && (!back || write_content(back.get(), original.get()) < 0)))
            restore_failure = Ref::steal(PyErr_GetRaisedException());
    }
    if (!restore_failure) {
        // Once the file holds what it held before this write, a journal of this write's own goes.
        if (journaled == Journaled::written)
            static_cast<void>(remove_quietly(journal.get()));
        return -1;
    }
    // The file holds neither content now; the journal stays for the next rewrite to put back.
    changed_ = true;
    raise_both(Ref::steal(PyErr_GetRaisedException()), std::move(restore_failure));
    return -1;
}

int rewrite_file(PyObject* module, PyObject* file_path, PyObject* items) noexcept
{
    Rewrite rewrite;
    return rewrite.prepare(module, file_path, items) < 0 ? -1 : rewrite.commit(module);
}

}  // namespace installer
