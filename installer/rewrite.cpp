// Putting a file's new content in place without the risk of writing it in place, and without
// losing what such a write keeps. The content goes into a copy beside the file that takes the
// file's owner and group, extended attributes and mode, and the copy replaces the file in one
// step. Where such a copy cannot be made or cannot keep all that (a second hard link, an owner
// the process may not give, a folder it may not write in), the content, checked to encode, is
// written into the file itself, and the original content written back if that write fails.
// Before that write, a journal beside the file holds the original, on the disk, until the new
// content is: a process killed meanwhile leaves it, and the next rewrite of the file puts the
// original back first.
#include "installer/failures.hpp"
#include "installer/installer.hpp"

#include <cerrno>
#include <utility>

namespace installer {
namespace {

// Removes a file on a failure path: the failure that led here is the one reported, whether or
// not the removal works.
void remove_quietly(PyObject* path) noexcept
{
    PendingError failure;
    if (Ref os = Ref::steal(PyImport_ImportModule("os")))
        static_cast<void>(call_method(os.get(), "unlink", path));
}

const char* const copy_suffix = ".tmp";
// What tempfile.mkstemp puts between the prefix and the suffix.
constexpr Py_ssize_t random_length = 8;
const char* const random_letters = "abcdefghijklmnopqrstuvwxyz0123456789_";

// How the copies of a file are named: a dot, the start of the file's name, a dot, then
// mkstemp's random letters and ".tmp". None for a bytes path: mkstemp refuses to mix text and
// bytes, so its copies keep the default name parts.
Ref copy_prefix(PyObject* os_path, PyObject* target) noexcept
{
    if (!PyUnicode_Check(target))
        return Ref::borrow(Py_None);
    Ref base = call_method(os_path, "basename", target);
    // Only the start of the name: the copy's name must stay within the system's limit.
    Ref start = base ? Ref::steal(PyUnicode_Substring(base.get(), 0, 64)) : Ref{};
    return start ? Ref::steal(PyUnicode_FromFormat(".%U.", start.get())) : Ref{};
}

// Where the new content goes first: a fresh file in the target's folder (so the final
// replace stays on one file system), named after the target so a leftover is recognisable.
// Its descriptor, open for writing, comes back in `fd`.
Ref make_temp_file(PyObject* os_path, PyObject* target, Ref& fd) noexcept
{
    Ref tempfile = Ref::steal(PyImport_ImportModule("tempfile"));
    Ref folder = tempfile ? call_method(os_path, "dirname", target) : Ref{};
    Ref prefix = folder ? copy_prefix(os_path, target) : Ref{};
    if (!prefix)
        return {};
    Ref suffix = prefix.get() == Py_None ? Ref::borrow(Py_None) : Ref::steal(PyUnicode_FromString(copy_suffix));
    if (!suffix)
        return {};
    Ref made = call_method(tempfile.get(), "mkstemp", suffix.get(), prefix.get(), folder.get());
    if (!made)
        return {};
    if (!PyTuple_Check(made.get()) || PyTuple_GET_SIZE(made.get()) != 2) {
        PyErr_SetString(PyExc_TypeError, "tempfile.mkstemp() did not return (fd, name)");
        return {};
    }
    fd = Ref::borrow(PyTuple_GET_ITEM(made.get(), 0));
    return Ref::borrow(PyTuple_GET_ITEM(made.get(), 1));
}

int keep_owner(PyObject* os, PyObject* fd, PyObject* status) noexcept
{
    // A platform without owners to give (Windows) has none to keep either.
    Ref chown = optional_attr(os, "chown");
    if (!chown)
        return PyErr_Occurred() ? -1 : 0;
    Ref uid = attr(status, "st_uid");
    Ref gid = uid ? attr(status, "st_gid") : Ref{};
    Ref made = gid ? call_method(os, "stat", fd) : Ref{};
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
    return call(chown.get(), fd, uid.get(), gid.get()) ? 0 : -1;
}

int keep_extended_attributes(PyObject* os, PyObject* target, PyObject* fd) noexcept
{
    Ref list = optional_attr(os, "listxattr");
    if (!list)
        return PyErr_Occurred() ? -1 : 0;
    Ref listed = call(list.get(), target);
    if (!listed) {
        // A file system without them: the copy, in the same folder, has none either.
        long number = raised_errno();
        if (number != ENOTSUP && number != EOPNOTSUPP)
            return -1;
        PyErr_Clear();
        return 0;
    }
    Ref names = Ref::steal(PySequence_List(listed.get()));
    Ref get = names ? attr(os, "getxattr") : Ref{};
    Ref set = get ? attr(os, "setxattr") : Ref{};
    Ref remove = set ? attr(os, "removexattr") : Ref{};
    if (!remove)
        return -1;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names.get()); ++i) {
        Ref attribute = Ref::borrow(PyList_GET_ITEM(names.get(), i));
        Ref value = call(get.get(), target, attribute.get());
        if (!value || !call(set.get(), fd, attribute.get(), value.get()))
            return -1;
    }
    // What the folder gave the new file of its own (a default access list, say) goes again.
    Ref given = call(list.get(), fd);
    Ref walk = given ? Ref::steal(PyObject_GetIter(given.get())) : Ref{};
    if (!walk)
        return -1;
    while (Ref attribute = Ref::steal(PyIter_Next(walk.get()))) {
        int kept = PySequence_Contains(names.get(), attribute.get());
        if (kept < 0 || (!kept && !call(remove.get(), fd, attribute.get())))
            return -1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

// Through the descriptor where chmod takes one; Windows only changes a file by its name.
int keep_mode(PyObject* os, PyObject* fd, PyObject* copy, PyObject* mode) noexcept
{
    Ref chmod = attr(os, "chmod");
    Ref supports_fd = chmod ? attr(os, "supports_fd") : Ref{};
    int takes_fd = supports_fd ? PySequence_Contains(supports_fd.get(), chmod.get()) : -1;
    if (takes_fd < 0)
        return -1;
    return call(chmod.get(), takes_fd ? fd : copy, mode) ? 0 : -1;
}

// 1 when `made` names a new copy of `content` beside the target, on the disk, and `finish`
// (given its descriptor and name) succeeded on it; 0 when the system refuses such a copy,
// nothing left behind; -1 with the exception set when it fails otherwise (a full disk).
template <class Finish>
int write_copy(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* content, Ref& made,
               Finish&& finish) noexcept
{
    Ref fd;
    Ref copy = make_temp_file(os_path, target, fd);
    if (!copy)
        return absorb_refusal();
    Ref file = open_descriptor(module, fd.get(), "wb");
    if (!file || write_content(file.get(), content) < 0 || finish(fd.get(), copy.get()) < 0) {
        close_quietly(os, fd.get());
        remove_quietly(copy.get());
        return absorb_refusal();
    }
    if (!call_method(os, "close", fd.get())) {
        remove_quietly(copy.get());
        return absorb_refusal();
    }
    made = std::move(copy);
    return 1;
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
    if (!mode)
        return -1;
    return write_copy(module, os, os_path, target, content, staged, [&](PyObject* fd, PyObject* copy) noexcept {
        return keep_owner(os, fd, status) < 0 || keep_extended_attributes(os, target, fd) < 0
                || keep_mode(os, fd, copy, mode.get()) < 0
            ? -1
            : 0;
    });
}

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

// Makes the journal's name durable too where the platform can sync a folder; where it cannot
// (Windows opens no folder), the file's own sync is all there is. -1 on an interruption.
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
        close_quietly(os, fd.get());
        return absorb_os_error();
    }
    return call_method(os, "close", fd.get()) ? 0 : absorb_os_error();
}

// 1 when `journal` names a new, complete copy of `original` on the disk; 0 when the folder
// takes no such copy (the file is then written without one); -1 with the exception set. The
// copy gets its journal name only once it is whole, so a journal is never a part of the
// original. 2 when a journal is there already: it holds an older original that a failed write
// could not put back, and stays the one to go back to until a new content is whole.
int write_journal(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* original,
                  Ref& journal) noexcept
{
    Ref name = journal_path(os_path, target);
    Ref there = name ? call_method(os_path, "lexists", name.get()) : Ref{};
    if (!there)
        return -1;
    if (there.get() == Py_True) {
        journal = std::move(name);
        return 2;
    }
    Ref copy;
    int made = write_copy(module, os, os_path, target, original, copy, [](PyObject*, PyObject*) noexcept { return 0; });
    if (made <= 0)
        return made;
    if (!call_method(os, "replace", copy.get(), name.get())) {
        remove_quietly(copy.get());
        return absorb_refusal();
    }
    if (sync_folder(os, os_path, name.get()) < 0) {
        remove_quietly(name.get());
        return -1;
    }
    journal = std::move(name);
    return 1;
}

// Whether the copy is still there after its replace failed; false when the replace was made
// and the failure came after it. The failure stays set.
bool still_there(PyObject* os, PyObject* copy) noexcept
{
    PendingError failure;
    return call_method(os, "lstat", copy) || !PyErr_ExceptionMatches(PyExc_FileNotFoundError);
}

// An in-place write that failed, and whose original could not be written back either: an
// ordinary failure becomes one error that names both; any other passes on as itself, the
// failed restore noted on it.
void raise_both(Ref failure, Ref restore_failure) noexcept
{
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
        drop();
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        content_ = std::move(other.content_);
        staged_ = std::move(other.staged_);
        changed_ = std::exchange(other.changed_, false);
    }
    return *this;
}

Rewrite::~Rewrite() { drop(); }

void Rewrite::drop() noexcept
{
    if (staged_)
        remove_quietly(staged_.get());
    staged_ = {};
    path_ = {};
    target_ = {};
    content_ = {};
    changed_ = false;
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
    drop();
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
        if (call_method(os.get(), "replace", staged_.get(), target_.get())) {
            staged_ = {};
            changed_ = true;
            return 0;
        }
        if (!still_there(os.get(), staged_.get())) {
            staged_ = {};
            changed_ = true;
            return -1;
        }
        // Refused where the copy could be made (a file held open elsewhere, or mounted on its
        // own): the file itself is written.
        if (absorb_refusal() < 0)
            return -1;
        remove_quietly(staged_.get());
        staged_ = {};
    }
    return write_in_place(module);
}

int Rewrite::write_in_place(PyObject* module) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    Ref os_path = os ? attr(os.get(), "path") : Ref{};
    Ref original = os_path ? read_bytes(module, path_.get()) : Ref{};
    Ref journal;
    int journaled =
        original ? write_journal(module, os.get(), os_path.get(), target_.get(), original.get(), journal) : -1;
    if (journaled < 0)
        return -1;
    // Once the file holds what it held before this write, a journal of this write's own goes.
    bool own_journal = journaled == 1;
    Ref file = open_file(module, path_.get(), "wb");
    if (!file) {
        if (own_journal)
            remove_quietly(journal.get());
        return -1;
    }
    if (write_content(file.get(), content_.get()) == 0) {
        changed_ = true;
        return !journal || call_method(os.get(), "unlink", journal.get()) ? 0 : -1;
    }
    Ref failure = Ref::steal(PyErr_GetRaisedException());
    Ref back = open_file(module, path_.get(), "wb");
    if (back && write_content(back.get(), original.get()) == 0) {
        if (own_journal)
            remove_quietly(journal.get());
        PyErr_SetRaisedException(failure.release());
        return -1;
    }
    // The file holds neither content now; the journal stays for the next rewrite to put back.
    changed_ = true;
    raise_both(std::move(failure), Ref::steal(PyErr_GetRaisedException()));
    return -1;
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

int rewrite_file(PyObject* module, PyObject* file_path, PyObject* items) noexcept
{
    Rewrite rewrite;
    return rewrite.prepare(module, file_path, items) < 0 ? -1 : rewrite.commit(module);
}

}  // namespace installer
