// Line-anchored insertion: a fragment goes in after the first line that holds an anchor, with
// nothing, the next line or the next three lines of the file copied ahead of it. Ordinary
// failures and a missing anchor are reported as one printed line, never raised.
#include "installer/installer.hpp"

#include "common/signal_ticker.hpp"

namespace installer {

int print_line(PyObject* module, PyObject* text) noexcept
{
    Ref print = global(module, "print");
    return print && call(print.get(), text) ? 0 : -1;
}

static int strip_line_feeds(PyObject* list, Py_ssize_t index) noexcept
{
    PyObject* line = PyList_GET_ITEM(list, index);
    Py_ssize_t end = PyUnicode_GetLength(line);
    while (end > 0 && PyUnicode_READ_CHAR(line, end - 1) == '\n')
        --end;
    Ref stripped = Ref::steal(PyUnicode_Substring(line, 0, end));
    return stripped ? PyList_SetItem(list, index, stripped.release()) : -1;
}

// 1 when the fragment went in, 0 when no line holds the anchor, -1 with the exception set.
static int insert(PyObject* module, PyObject* file_path, PyObject* code_to_add, PyObject* target_line, int lines_copied,
                  InstallSession* session) noexcept
{
    Ref read = session ? session->read_lines(module, file_path) : read_to_rewrite(module, file_path);
    if (!read)
        return -1;
    Ref lines = PyList_CheckExact(read.get()) ? std::move(read) : Ref::steal(PySequence_List(read.get()));
    Ref new_lines = lines ? Ref::steal(PyList_New(0)) : Ref{};
    if (!new_lines)
        return -1;

    bool found = false;
    // A file of millions of lines stops at Ctrl-C.
    bv::SignalTicker<256> interrupts;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.get()); ++i) {
        if (interrupts.tick() < 0)
            return -1;
        Ref line = Ref::borrow(PyList_GET_ITEM(lines.get(), i));
        if (PyList_Append(new_lines.get(), line.get()) < 0)
            return -1;
        if (found)
            continue;
        int holds = PySequence_Contains(line.get(), target_line);
        if (holds < 0)
            return -1;
        if (!holds)
            continue;
        found = true;
        Py_ssize_t count = PyList_GET_SIZE(lines.get());
        if (lines_copied == 0) {
            // The fragment takes the place of the matched line's line feed.
            if (PyUnicode_Check(line.get()) && PyUnicode_GET_LENGTH(line.get()) > 0
                && PyUnicode_READ_CHAR(line.get(), PyUnicode_GET_LENGTH(line.get()) - 1) == '\n'
                && strip_line_feeds(new_lines.get(), PyList_GET_SIZE(new_lines.get()) - 1) < 0)
                return -1;
        } else if (i + 1 < count) {
            // Fewer lines than asked for after the match: the ones there are.
            Py_ssize_t stop = i + 1 + lines_copied < count ? i + 1 + lines_copied : count;
            for (Py_ssize_t j = i + 1; j < stop; ++j)
                if (PyList_Append(new_lines.get(), PyList_GET_ITEM(lines.get(), j)) < 0)
                    return -1;
        }
        if (PyList_Append(new_lines.get(), code_to_add) < 0)
            return -1;
    }

    if (!found) {
        Ref message =
            Ref::steal(PyUnicode_FromFormat("Target line '%S' not found in file. Code not added.", target_line));
        return message && print_line(module, message.get()) == 0 ? 0 : -1;
    }
    int written = session ? session->rewrite(module, file_path, new_lines.get())
                          : rewrite_file(module, file_path, new_lines.get());
    return written == 0 ? 1 : -1;
}

int report_error(PyObject* module) noexcept
{
    if (!PyErr_ExceptionMatches(PyExc_Exception))
        return -1;
    Ref error = Ref::steal(PyErr_GetRaisedException());
    Ref message = Ref::steal(PyUnicode_FromFormat("An error occurred: %S", error.get()));
    if (!message || print_line(module, message.get()) < 0) {
        // Raised while reporting: goes to the caller, as the handler's own failure would.
        Ref from_report = Ref::steal(PyErr_GetRaisedException());
        PyException_SetContext(from_report.get(), error.release());
        PyErr_SetRaisedException(from_report.release());
        return -1;
    }
    return 0;
}

PyObject* insert_after_line(PyObject* module, PyObject* file_path, PyObject* code_to_add, PyObject* target_line,
                            int lines_copied, InstallSession* session) noexcept
{
    if (insert(module, file_path, code_to_add, target_line, lines_copied, session) >= 0 || report_error(module) == 0)
        Py_RETURN_NONE;
    return nullptr;
}

// All three forms take (file_path, code_to_add, target_line), by position or by name.
static const char* const insertion_keywords[] = {"file_path", "code_to_add", "target_line", nullptr};

static PyObject* insertion_call(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                _PyArg_Parser& parser, int lines_copied) noexcept
{
    PyObject* buffer[3];
    PyObject* const* unpacked = bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!unpacked)
        return nullptr;
    return insert_after_line(module, unpacked[0], unpacked[1], unpacked[2], lines_copied);
}

PyObject* add_code_after_line(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = arg_parser("add_code_after_line", insertion_keywords);
    return insertion_call(module, args, nargs, kwnames, parser, 0);
}

PyObject* add_code_after_two_lines(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = arg_parser("add_code_after_two_lines", insertion_keywords);
    return insertion_call(module, args, nargs, kwnames, parser, 1);
}

PyObject* add_code_after_three_lines(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = arg_parser("add_code_after_three_lines", insertion_keywords);
    return insertion_call(module, args, nargs, kwnames, parser, 3);
}

}  // namespace installer
