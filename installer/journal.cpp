// The journal of a file written in place: before the file is emptied, a journal beside it holds,
// on the disk, what it is for and what the next rewrite needs to undo a write that a kill cut
// short: the file's name and inode, the original and the new content, each with its SHA-256,
// and a SHA-256 of all that, so that a journal is used only when it is whole.
//
// Layout: the line "Add_strategy_Belvane journal 1", one line of JSON
// {"page": name, "inode": n, "original": [length, sha256], "new": [length, sha256]}, the
// original's bytes, the new content's bytes, then the SHA-256 of everything before it in
// lower-case hex and a line feed.
//
// What a write in place that is cut short leaves in the file: it empties the file and writes
// the new content from its start, so a kill leaves the new content's first bytes, any number of
// them, all of them included; a system that stops before the data reached the disk can also
// leave blocks that read as zeros where the data never arrived, within the new content's
// length, or the original if the emptying never reached it either. Writing the original back
// (after a failed write, or by the next rewrite) is such a write of the original. So the next
// rewrite finds the file as the journal's own, its inode unchanged, and then:
// - holding the original, or the whole new content: nothing to undo, the journal goes;
// - no longer than the new content (or the original) and agreeing with it at every byte that is
//   not zero: torn, the original is written back and the journal goes;
// - anything else, or another inode, or no file at all: the host has put a page of its own
//   there since; it is left alone, and the stale journal goes.
// A journal that is not whole, that is another file's, or a link at the journal's name (never
// followed) is not used: one line says so, and it goes.
#include "installer/failures.hpp"
#include "installer/file_copies.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

namespace installer {
namespace {

const char journal_magic[] = "Add_strategy_Belvane journal 1\n";
constexpr Py_ssize_t magic_length = sizeof(journal_magic) - 1;
constexpr Py_ssize_t digest_length = 64;  // SHA-256 in hex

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

// The file's name as the journal records it: text, whatever the path's type.
Ref page_name(PyObject* os, PyObject* os_path, PyObject* target) noexcept
{
    Ref base = call_method(os_path, "basename", target);
    return base ? call_method(os, "fsdecode", base.get()) : Ref{};
}

// SHA-256 of `size` bytes at `data`, in lower-case hex, as text.
Ref sha256_hex(const char* data, Py_ssize_t size) noexcept
{
    Ref hashlib = Ref::steal(PyImport_ImportModule("hashlib"));
    Ref view = hashlib ? Ref::steal(PyMemoryView_FromMemory(const_cast<char*>(data), size, PyBUF_READ)) : Ref{};
    Ref digest = view ? call_method(hashlib.get(), "sha256", view.get()) : Ref{};
    return digest ? call_method(digest.get(), "hexdigest") : Ref{};
}

Ref sha256_hex(PyObject* bytes) noexcept { return sha256_hex(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes)); }

// What a journal records.
struct Record {
    Ref page;      // the file's name (text)
    Ref inode;     // the file's inode number (int)
    Ref original;  // bytes
    Ref content;   // bytes: what the write was putting in
};

Ref journal_bytes(const Record& record) noexcept
{
    Ref json = Ref::steal(PyImport_ImportModule("json"));
    Ref original_digest = json ? sha256_hex(record.original.get()) : Ref{};
    Ref content_digest = original_digest ? sha256_hex(record.content.get()) : Ref{};
    if (!content_digest)
        return {};
    Ref header =
        Ref::steal(Py_BuildValue("{s:O,s:O,s:[n,O],s:[n,O]}", "page", record.page.get(), "inode", record.inode.get(),
                                 "original", PyBytes_GET_SIZE(record.original.get()), original_digest.get(), "new",
                                 PyBytes_GET_SIZE(record.content.get()), content_digest.get()));
    Ref text = header ? call_method(json.get(), "dumps", header.get()) : Ref{};
    Ref line = text ? Ref::steal(PyUnicode_AsASCIIString(text.get())) : Ref{};
    if (!line)
        return {};
    Py_ssize_t header_length = PyBytes_GET_SIZE(line.get());
    Py_ssize_t original_length = PyBytes_GET_SIZE(record.original.get());
    Py_ssize_t content_length = PyBytes_GET_SIZE(record.content.get());
    Py_ssize_t body_length = magic_length + header_length + 1 + original_length + content_length;
    Ref data = Ref::steal(PyBytes_FromStringAndSize(nullptr, body_length + digest_length + 1));
    if (!data)
        return {};
    char* at = PyBytes_AS_STRING(data.get());
    std::memcpy(at, journal_magic, magic_length);
    std::memcpy(at += magic_length, PyBytes_AS_STRING(line.get()), header_length);
    *(at += header_length) = '\n';
    std::memcpy(at += 1, PyBytes_AS_STRING(record.original.get()), original_length);
    std::memcpy(at += original_length, PyBytes_AS_STRING(record.content.get()), content_length);
    Ref checksum = sha256_hex(PyBytes_AS_STRING(data.get()), body_length);
    const char* hex = checksum ? PyUnicode_AsUTF8(checksum.get()) : nullptr;
    if (!hex)
        return {};
    std::memcpy(at += content_length, hex, digest_length);
    at[digest_length] = '\n';
    return data;
}

// 1 when the text `digest` is the SHA-256 of the bytes, 0 when not, -1 with the exception set.
int digest_matches(PyObject* digest, const char* data, Py_ssize_t size) noexcept
{
    Ref actual = sha256_hex(data, size);
    return actual ? PyObject_RichCompareBool(actual.get(), digest, Py_EQ) : -1;
}

// The length and digest of one part, as the header gives them: 1 when they are an int and a
// text, 0 when not, -1 with the exception set.
int part(PyObject* header, const char* key, Py_ssize_t& length, Ref& digest) noexcept
{
    PyObject* entry = PyDict_GetItemString(header, key);
    if (!entry || !PyList_CheckExact(entry) || PyList_GET_SIZE(entry) != 2
        || !PyLong_CheckExact(PyList_GET_ITEM(entry, 0)) || !PyUnicode_CheckExact(PyList_GET_ITEM(entry, 1)))
        return 0;
    length = PyLong_AsSsize_t(PyList_GET_ITEM(entry, 0));
    if (length == -1 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError))
            return -1;
        PyErr_Clear();
        return 0;
    }
    digest = Ref::borrow(PyList_GET_ITEM(entry, 1));
    return length >= 0;
}

// 1 when `data` is a whole journal, its record in `record`; 0 when it is not; -1 with the
// exception set.
int parse(PyObject* data, Record& record) noexcept
{
    const char* bytes = PyBytes_AS_STRING(data);
    Py_ssize_t size = PyBytes_GET_SIZE(data);
    if (size < magic_length + 2 + digest_length + 1 || bytes[size - 1] != '\n')
        return 0;
    Py_ssize_t body_length = size - digest_length - 1;
    Ref checksum = Ref::steal(PyUnicode_DecodeASCII(bytes + body_length, digest_length, "strict"));
    if (!checksum) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError))
            return -1;
        PyErr_Clear();
        return 0;
    }
    int whole = digest_matches(checksum.get(), bytes, body_length);
    if (whole <= 0 || std::memcmp(bytes, journal_magic, magic_length) != 0)
        return whole < 0 ? -1 : 0;

    // Whole: what follows was written by a journal's writer, which wrote it as below.
    const char* header_start = bytes + magic_length;
    const char* header_end =
        static_cast<const char*>(std::memchr(header_start, '\n', static_cast<size_t>(body_length - magic_length)));
    if (!header_end)
        return 0;
    Ref json = Ref::steal(PyImport_ImportModule("json"));
    Ref line = json ? Ref::steal(PyBytes_FromStringAndSize(header_start, header_end - header_start)) : Ref{};
    Ref header = line ? call_method(json.get(), "loads", line.get()) : Ref{};
    if (!header) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError))
            return -1;
        PyErr_Clear();
        return 0;
    }
    if (!PyDict_CheckExact(header.get()))
        return 0;
    PyObject* page = PyDict_GetItemString(header.get(), "page");
    PyObject* inode = PyDict_GetItemString(header.get(), "inode");
    if (!page || !PyUnicode_CheckExact(page) || !inode || !PyLong_CheckExact(inode))
        return 0;
    Py_ssize_t original_length = 0, content_length = 0;
    Ref original_digest, content_digest;
    int parts = part(header.get(), "original", original_length, original_digest);
    if (parts > 0)
        parts = part(header.get(), "new", content_length, content_digest);
    const char* original = header_end + 1;
    Py_ssize_t rest = bytes + body_length - original;
    if (parts <= 0 || original_length > rest || content_length != rest - original_length)
        return parts < 0 ? -1 : 0;
    int same = digest_matches(original_digest.get(), original, original_length);
    if (same > 0)
        same = digest_matches(content_digest.get(), original + original_length, content_length);
    if (same <= 0)
        return same;
    record.page = Ref::borrow(page);
    record.inode = Ref::borrow(inode);
    record.original = Ref::steal(PyBytes_FromStringAndSize(original, original_length));
    record.content =
        record.original ? Ref::steal(PyBytes_FromStringAndSize(original + original_length, content_length)) : Ref{};
    return record.content ? 1 : -1;
}

// What stands at a journal's name.
enum class [[nodiscard]] Found{
    failed,     // the exception is set
    nothing,    // no journal
    link,       // a symbolic link, never followed
    not_whole,  // a file that is not a whole journal
    journal,    // a whole journal, its record read
};

Found read_journal(PyObject* module, PyObject* os, PyObject* name, Record& record) noexcept
{
    Ref stat = Ref::steal(PyImport_ImportModule("stat"));
    Ref seen = stat ? call_method(os, "lstat", name) : Ref{};
    if (!seen) {
        // A name too long for a journal had none written.
        long number = raised_errno();
        if (number != ENOENT && number != ENOTDIR && number != ENAMETOOLONG)
            return Found::failed;
        PyErr_Clear();
        return Found::nothing;
    }
    Ref mode = attr(seen.get(), "st_mode");
    Ref is_link = mode ? call_method(stat.get(), "S_ISLNK", mode.get()) : Ref{};
    if (!is_link)
        return Found::failed;
    if (is_link.get() == Py_True)
        return Found::link;
    // Opened by its name, so that what cannot be read (a folder) says so; what was opened must
    // be what was looked at, or a link put there meanwhile would have been followed.
    Ref opened;
    Ref data = read_bytes_and_status(module, name, opened);
    if (!data)
        return Found::failed;
    Ref inode = attr(seen.get(), "st_ino");
    Ref device = inode ? attr(seen.get(), "st_dev") : Ref{};
    Ref opened_inode = device ? attr(opened.get(), "st_ino") : Ref{};
    Ref opened_device = opened_inode ? attr(opened.get(), "st_dev") : Ref{};
    int same = opened_device ? PyObject_RichCompareBool(inode.get(), opened_inode.get(), Py_EQ) : -1;
    if (same > 0)
        same = PyObject_RichCompareBool(device.get(), opened_device.get(), Py_EQ);
    if (same <= 0)
        return same < 0 ? Found::failed : Found::link;
    if (!PyBytes_Check(data.get()))
        return Found::not_whole;
    int whole = parse(data.get(), record);
    return whole < 0 ? Found::failed : whole ? Found::journal : Found::not_whole;
}

// Whether `page` is what a write of `content` in place that was cut short can leave: no longer
// than the content, and each byte the content's own or a zero that a crash left for it.
bool torn(PyObject* page, PyObject* content) noexcept
{
    Py_ssize_t size = PyBytes_GET_SIZE(page);
    if (size > PyBytes_GET_SIZE(content))
        return false;
    const char* left = PyBytes_AS_STRING(page);
    const char* meant = PyBytes_AS_STRING(content);
    for (Py_ssize_t i = 0; i < size; ++i)
        if (left[i] != meant[i] && left[i] != '\0')
            return false;
    return true;
}

// 1 when the file's original has to be written back from the journal, 0 when the file is to be
// left as it is; -1 with the exception set.
int torn_by_the_journal_s_write(PyObject* module, PyObject* os, PyObject* file_path, const Record& record) noexcept
{
    Ref status = call_method(os, "stat", file_path);
    if (!status) {
        if (!PyErr_ExceptionMatches(PyExc_FileNotFoundError))
            return -1;
        PyErr_Clear();
        return 0;
    }
    Ref inode = attr(status.get(), "st_ino");
    int same = inode ? PyObject_RichCompareBool(inode.get(), record.inode.get(), Py_EQ) : -1;
    if (same <= 0)
        return same;
    Ref page = read_bytes(module, file_path);
    if (!page)
        return -1;
    if (!PyBytes_Check(page.get()))
        return 0;
    int whole = PyObject_RichCompareBool(page.get(), record.original.get(), Py_EQ);
    if (whole == 0)
        whole = PyObject_RichCompareBool(page.get(), record.content.get(), Py_EQ);
    if (whole != 0)
        return whole < 0 ? -1 : 0;
    return torn(page.get(), record.content.get()) || torn(page.get(), record.original.get());
}

// Removes a journal that is not used, and says so in one line; -1 with the exception set.
int drop_unused(PyObject* module, PyObject* os, PyObject* journal, PyObject* file_path, const char* why,
                PyObject* page = nullptr) noexcept
{
    if (!call_method(os, "unlink", journal))
        return -1;
    Ref reason = page ? Ref::steal(PyUnicode_FromFormat("%s (%R)", why, page)) : Ref::steal(PyUnicode_FromString(why));
    Ref message = reason ? Ref::steal(PyUnicode_FromFormat(
                      "An error occurred: %R %U: nothing was put back from it into %R, and it was removed", journal,
                      reason.get(), file_path))
                         : Ref{};
    return message ? print_line(module, message.get()) : -1;
}

int put_back_journal(PyObject* module, PyObject* file_path) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    Ref os_path = os ? attr(os.get(), "path") : Ref{};
    if (!os_path)
        return -1;
    // A path that names no file has no journal either; reading it says what is wrong with it.
    Ref target = call_method(os_path.get(), "realpath", file_path);
    Ref journal = target ? journal_path(os_path.get(), target.get()) : Ref{};
    Ref name = journal ? page_name(os.get(), os_path.get(), target.get()) : Ref{};
    if (!name) {
        if (!PyErr_ExceptionMatches(PyExc_Exception))
            return -1;
        PyErr_Clear();
        return 0;
    }
    Record record;
    switch (read_journal(module, os.get(), journal.get(), record)) {
    case Found::failed: return -1;
    case Found::nothing: return 0;
    case Found::link:
        return drop_unused(module, os.get(), journal.get(), file_path, "is a symbolic link, which is never followed");
    case Found::not_whole: return drop_unused(module, os.get(), journal.get(), file_path, "is not a whole journal");
    case Found::journal: break;
    }
    int ours = PyObject_RichCompareBool(record.page.get(), name.get(), Py_EQ);
    if (ours <= 0)
        return ours < 0 ? -1
                        : drop_unused(module, os.get(), journal.get(), file_path, "is the journal of another file",
                                      record.page.get());
    int undo = torn_by_the_journal_s_write(module, os.get(), file_path, record);
    if (undo < 0)
        return -1;
    // Written in place, as the write it undoes was; the journal goes once the file is whole.
    if (undo) {
        Ref file = open_file(module, file_path, "wb");
        if (!file || write_content(file.get(), record.original.get()) < 0)
            return -1;
    }
    return call_method(os.get(), "unlink", journal.get()) ? 0 : -1;
}

}  // namespace

// The copy gets its journal name only once it is whole, so a journal is never a part of one.
Journaled write_journal(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* original,
                        PyObject* content, Ref& journal) noexcept
{
    Ref name = journal_path(os_path, target);
    Record record;
    record.page = name ? page_name(os, os_path, target) : Ref{};
    if (!record.page)
        return Journaled::failed;
    Record there;
    Found found = read_journal(module, os, name.get(), there);
    if (found == Found::failed)
        return Journaled::failed;
    if (found == Found::journal) {
        int ours = PyObject_RichCompareBool(there.page.get(), record.page.get(), Py_EQ);
        int undoing = ours > 0 ? PyObject_RichCompareBool(there.original.get(), content, Py_EQ) : ours;
        if (undoing < 0)
            return Journaled::failed;
        // Left by a write that failed and could not put the original back: this write puts it
        // back, and what it leaves if cut short is a torn write of the journal's original.
        if (undoing) {
            journal = std::move(name);
            return Journaled::kept;
        }
        if (ours) {
            PyErr_Format(PyExc_OSError,
                         "%R is not written: its journal %R keeps an original that a failed write could not put "
                         "back, and the next rewrite of the file puts it back first",
                         target, name.get());
            return Journaled::failed;
        }
    }
    // Anything else at the name is no journal of this file, and the new one takes its place.
    Ref status = call_method(os, "stat", target);
    record.inode = status ? attr(status.get(), "st_ino") : Ref{};
    record.original = Ref::borrow(original);
    record.content = Ref::borrow(content);
    Ref data = record.inode ? journal_bytes(record) : Ref{};
    Ref replace = data ? attr(os, "replace") : Ref{};
    if (!replace)
        return Journaled::failed;
    Ref copy;
    if (write_copy(module, os, os_path, target, data.get(), copy) < 0)
        return raised_refusal() ? Journaled::refused : Journaled::failed;
    if (!call(replace.get(), copy.get(), name.get())) {
        // Named before the failure came, the journal goes again: the file is not written.
        int named = 0;
        static_cast<void>(quietly([&] { named = still_there(os, copy.get()) == 0; }));
        static_cast<void>(remove_quietly(named ? name.get() : copy.get()));
        return raised_refusal() ? Journaled::refused : Journaled::failed;
    }
    if (sync_folder(os, os_path, name.get()) < 0) {
        static_cast<void>(remove_quietly(name.get()));
        return Journaled::failed;
    }
    journal = std::move(name);
    return Journaled::written;
}

Ref read_to_rewrite(PyObject* module, PyObject* file_path) noexcept
{
    return put_back_journal(module, file_path) < 0 ? Ref{} : read_lines(module, file_path);
}

}  // namespace installer
