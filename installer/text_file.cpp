// Reading and writing the host's text files as its own Python does: the built-in open, the
// default text encoding and newline handling, every file closed also when the work fails.
#include "installer/installer.hpp"

namespace installer {

// The end of a `with` block on a file: closes it, and when the block failed keeps that
// failure, the close's own failure (if any) taking its place with it as context.
static int close_file(PyObject* file, bool failed) noexcept
{
    Ref pending = Ref::steal(failed ? PyErr_GetRaisedException() : nullptr);
    Ref closed = call_method(file, "close");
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

Ref open_file(PyObject* module, PyObject* path, const char* mode) noexcept
{
    Ref open = global(module, "open");
    Ref mode_text = open ? Ref::steal(PyUnicode_FromString(mode)) : Ref{};
    return mode_text ? call(open.get(), path, mode_text.get()) : Ref{};
}

Ref open_descriptor(PyObject* module, PyObject* fd, const char* mode) noexcept
{
    Ref open = global(module, "open");
    Ref mode_text = open ? Ref::steal(PyUnicode_FromString(mode)) : Ref{};
    Ref closefd = mode_text ? name("closefd") : Ref{};
    Ref keywords = closefd ? Ref::steal(PyTuple_Pack(1, closefd.get())) : Ref{};
    return keywords ? call_kw(open.get(), keywords.get(), fd, mode_text.get(), Py_False) : Ref{};
}

static Ref read_all(PyObject* module, PyObject* path, const char* mode, const char* method) noexcept
{
    Ref file = open_file(module, path, mode);
    if (!file)
        return {};
    Ref read = call_method(file.get(), method);
    if (close_file(file.get(), !read) < 0)
        return {};
    return read;
}

Ref read_lines(PyObject* module, PyObject* file_path) noexcept { return read_all(module, file_path, "r", "readlines"); }

Ref read_bytes(PyObject* module, PyObject* file_path) noexcept { return read_all(module, file_path, "rb", "read"); }

Ref read_bytes_and_status(PyObject* module, PyObject* path, Ref& status) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    Ref file = os ? open_file(module, path, "rb") : Ref{};
    if (!file)
        return {};
    Ref fd = call_method(file.get(), "fileno");
    status = fd ? call_method(os.get(), "fstat", fd.get()) : Ref{};
    Ref read = status ? call_method(file.get(), "read") : Ref{};
    if (close_file(file.get(), !read) < 0)
        return {};
    return read;
}

int write_content(PyObject* file, PyObject* content) noexcept
{
    // On the disk before the file counts as written: what comes next relies on it.
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    Ref written = os ? call_method(file, "write", content) : Ref{};
    Ref flushed = written ? call_method(file, "flush") : Ref{};
    Ref fd = flushed ? call_method(file, "fileno") : Ref{};
    Ref synced = fd ? call_method(os.get(), "fsync", fd.get()) : Ref{};
    return close_file(file, !synced);
}

// A text stream over memory: with no encoding and no newline named, it encodes and decodes as
// open does for a file, since open builds the same wrapper over the file's buffer.
static Ref memory_text(PyObject* initial, Ref& buffer) noexcept
{
    Ref io = Ref::steal(PyImport_ImportModule("io"));
    if (!io)
        return {};
    buffer = initial ? call_method(io.get(), "BytesIO", initial) : call_method(io.get(), "BytesIO");
    return buffer ? call_method(io.get(), "TextIOWrapper", buffer.get()) : Ref{};
}

Ref encode_lines(PyObject* items) noexcept
{
    Ref buffer;
    Ref text = memory_text(nullptr, buffer);
    if (!text)
        return {};
    Ref written = call_method(text.get(), "writelines", items);
    Ref flushed = written ? call_method(text.get(), "flush") : Ref{};
    Ref content = flushed ? call_method(buffer.get(), "getvalue") : Ref{};
    if (close_file(text.get(), !content) < 0)
        return {};
    return content;
}

Ref decode_lines(PyObject* content) noexcept
{
    Ref buffer;
    Ref text = memory_text(content, buffer);
    if (!text)
        return {};
    Ref lines = call_method(text.get(), "readlines");
    if (close_file(text.get(), !lines) < 0)
        return {};
    return lines;
}

}  // namespace installer
