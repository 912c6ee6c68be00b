// Block removal: drops every block of lines that starts at a line holding a start marker and
// runs to the line that closes the nesting opened in it, div elements in the page, braces in
// the script. No failure is caught.
#include "installer/installer.hpp"

#include "common/signal_ticker.hpp"

namespace installer {

// 1 when a marker of `start_markers` occurs in `line`, trying them in order.
static int holds_marker(PyObject* line, PyObject* start_markers) noexcept
{
    Ref markers = Ref::steal(PyObject_GetIter(start_markers));
    if (!markers)
        return -1;
    while (Ref marker = Ref::steal(PyIter_Next(markers.get()))) {
        int holds = PySequence_Contains(line, marker.get());
        if (holds != 0)
            return holds;
    }
    return PyErr_Occurred() ? -1 : 0;
}

static Py_ssize_t count_token(PyObject* line, PyObject* token) noexcept
{
    return PyUnicode_Count(line, token, 0, PY_SSIZE_T_MAX);
}

static PyObject* remove_blocks(PyObject* module, PyObject* file_path, PyObject* start_markers, const char* opening,
                               const char* closing) noexcept
{
    Ref opening_token = Ref::steal(PyUnicode_FromString(opening));
    Ref closing_token = opening_token ? Ref::steal(PyUnicode_FromString(closing)) : Ref{};
    if (!closing_token)
        return nullptr;
    Ref lines = read_to_rewrite(module, file_path);
    if (!lines)
        return nullptr;
    Ref walk = Ref::steal(PyObject_GetIter(lines.get()));
    Ref new_lines = walk ? Ref::steal(PyList_New(0)) : Ref{};
    if (!new_lines)
        return nullptr;

    bool in_block = false;
    Py_ssize_t nesting = 0;
    // A file of millions of lines stops at Ctrl-C.
    bv::SignalTicker<256> interrupts;
    while (Ref line = Ref::steal(PyIter_Next(walk.get()))) {
        if (interrupts.tick() < 0)
            return nullptr;
        int starts = holds_marker(line.get(), start_markers);
        if (starts < 0)
            return nullptr;
        if (starts) {
            // A marker inside a block restarts the count from its own line.
            nesting = 0;
            in_block = true;
        }
        if (in_block) {
            Py_ssize_t opened = count_token(line.get(), opening_token.get());
            Py_ssize_t closed = opened < 0 ? -1 : count_token(line.get(), closing_token.get());
            if (closed < 0)
                return nullptr;
            nesting += opened - closed;
            if (nesting <= 0)
                in_block = false;
        } else if (PyList_Append(new_lines.get(), line.get()) < 0) {
            return nullptr;
        }
    }
    if (PyErr_Occurred() || rewrite_file(module, file_path, new_lines.get()) < 0)
        return nullptr;
    Py_RETURN_NONE;
}

static const char* const removal_keywords[] = {"file_path", "start_markers", nullptr};

static PyObject* removal_call(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                              _PyArg_Parser& parser, const char* opening, const char* closing) noexcept
{
    PyObject* buffer[2];
    PyObject* const* unpacked = bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!unpacked)
        return nullptr;
    return remove_blocks(module, unpacked[0], unpacked[1], opening, closing);
}

PyObject* delete_blocks_from_html_file(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = arg_parser("delete_blocks_from_html_file", removal_keywords);
    return removal_call(module, args, nargs, kwnames, parser, "<div", "</div>");
}

PyObject* delete_blocks_from_js_file(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = arg_parser("delete_blocks_from_js_file", removal_keywords);
    return removal_call(module, args, nargs, kwnames, parser, "{", "}");
}

}  // namespace installer
