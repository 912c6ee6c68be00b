// The installer run: the fragments and the host's files as module attributes, then the four
// line-anchored insertions into the host's index.html and scripts.js.
#include "installer/installer.hpp"

#include <string>

namespace installer {
namespace {

struct FragmentLine {
    int indent;
    const char* text;
};

// The drop-down option, after the Halvorsk option.
constexpr FragmentLine code1[] = {
    {0, ""},
    {44, R"(<option value="Belvane">Belvane</option>)"},
};

// The progression block, after the Quenfield field's closing line. It leaves its container
// open: the second copy of that closing line ends it.
constexpr FragmentLine code2[] = {
    {25, ""},
    {36, R"(<div id="Belvane-progs-container" class="hidden">)"},
    {40, R"(<div class="input-row">)"},
    {42,
     R"html(<input type="text" id="Belvane_progs_input" name="Belvane_progs" placeholder="Enter progressions (e.g. 2,4,6)">)html"},
    {40, R"(</div>)"},
    {36, ""},
};

// The toggle call, after the Morrow toggle call.
constexpr FragmentLine code3[] = {
    {0, ""},
    {0, "toggleBelvaneOptions();"},
};

// The toggle function. It stops inside its else block: the second copy of the three host lines
// after the anchor closes that block, the listener and the function.
constexpr FragmentLine code4[] = {
    {0, ""},
    {0, "function toggleBelvaneOptions() {"},
    {4, "var strategyDropdown = document.getElementById('option_menu_strategy');"},
    {4, "var BelvaneProgContainer = document.getElementById('Belvane-progs-container');"},
    {4, ""},
    {4, "// Listen for changes to the strategy dropdown."},
    {4, "strategyDropdown.addEventListener('change', function () {"},
    {8, "if (strategyDropdown.value === 'Belvane') {"},
    {12, "BelvaneProgContainer.classList.remove('hidden');"},
    {12, ""},
    {8, "} else {"},
    {12, "BelvaneProgContainer.classList.add('hidden');"},
};

const char* const option_anchor = R"(<option value="Halvorsk">Halvorsk</option> )";
const char* const input_anchor =
    R"(                                        <input type="number" id="Quenfield_center_input" name="Quenfield_center" placeholder="Quenfield" min="1" max="36">)";
const char* const call_anchor = "toggleMorrowOptions();";
const char* const script_anchor = R"(QuenfieldInput.value = "";)";

template <size_t N>
Ref fragment(const FragmentLine (&lines)[N]) noexcept
{
    std::string text;
    try {
        for (const FragmentLine& line : lines)
            text.append(line.indent, ' ').append(line.text).push_back('\n');
    } catch (...) {
        return Ref::steal(PyErr_NoMemory());
    }
    return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

int bind(PyObject* module, const char* attr_name, const Ref& value) noexcept
{
    return value ? PyModule_AddObjectRef(module, attr_name, value.get()) : -1;
}

Ref text(const char* utf8) noexcept { return Ref::steal(PyUnicode_FromString(utf8)); }

// The host's folder: where a frozen host unpacked its files, else the installer's own folder.
Ref host_folder(PyObject* module, PyObject* os_path, PyObject* sys) noexcept
{
    Ref file = attr(module, "__file__");
    Ref absolute = file ? call_method(os_path, "abspath", file.get()) : Ref{};
    Ref fallback = absolute ? call_method(os_path, "dirname", absolute.get()) : Ref{};
    if (!fallback)
        return {};
    Ref unpacked = attr(sys, "_MEIPASS");
    if (unpacked || !PyErr_ExceptionMatches(PyExc_AttributeError))
        return unpacked;
    PyErr_Clear();
    return fallback;
}

// 1 when `folder` is a path that the steps can join and open: text (or a path object that
// gives text) and neither empty nor holding a null character; 0 when it is not; -1 on an
// exception outside the ordinary class.
int is_folder_path(PyObject* os, PyObject* folder) noexcept
{
    Ref path = call_method(os, "fspath", folder);
    if (!path) {
        if (!PyErr_ExceptionMatches(PyExc_Exception))
            return -1;
        PyErr_Clear();
        return 0;
    }
    return PyUnicode_Check(path.get()) && PyUnicode_GET_LENGTH(path.get()) > 0
        && PyUnicode_FindChar(path.get(), 0, 0, PyUnicode_GET_LENGTH(path.get()), 1) == -1;
}

// One line that names what sys._MEIPASS holds; its repr, or its type where the repr fails.
int report_not_a_folder(PyObject* module, PyObject* folder) noexcept
{
    const char* format = "An error occurred: sys._MEIPASS is not a folder path: %R; nothing was installed";
    Ref message = Ref::steal(PyUnicode_FromFormat(format, folder));
    if (!message && PyErr_ExceptionMatches(PyExc_Exception)) {
        PyErr_Clear();
        message = Ref::steal(PyUnicode_FromFormat(
            "An error occurred: sys._MEIPASS is not a folder path: a %s object; nothing was installed",
            Py_TYPE(folder)->tp_name));
    }
    return message ? print_line(module, message.get()) : -1;
}

int insert(PyObject* module, InstallSession& session, const char* file_attr, const char* code_attr, const char* anchor,
           int lines_copied) noexcept
{
    Ref file_path = attr(module, file_attr);
    Ref code = file_path ? attr(module, code_attr) : Ref{};
    Ref target_line = code ? text(anchor) : Ref{};
    if (!target_line)
        return -1;
    Ref done =
        Ref::steal(insert_after_line(module, file_path.get(), code.get(), target_line.get(), lines_copied, &session));
    return done ? 0 : -1;
}

}  // namespace

int installer_run(PyObject* module, PyObject* os, PyObject* sys) noexcept
{
    if (bind(module, "code1", fragment(code1)) < 0 || bind(module, "code2", fragment(code2)) < 0
        || bind(module, "code3", fragment(code3)) < 0 || bind(module, "code4", fragment(code4)) < 0)
        return -1;

    Ref os_path = attr(os, "path");
    if (!os_path)
        return -1;
    Ref base_path = host_folder(module, os_path.get(), sys);
    int usable = base_path ? is_folder_path(os, base_path.get()) : -1;
    if (usable < 0)
        return -1;
    if (!usable) {
        // Neither file is touched; the paths say that there are none.
        Ref none = Ref::borrow(Py_None);
        if (bind(module, "base_path", none) < 0 || bind(module, "file_path_html", none) < 0
            || bind(module, "file_path_js", none) < 0)
            return -1;
        return report_not_a_folder(module, base_path.get());
    }
    if (bind(module, "base_path", base_path) < 0)
        return -1;
    Ref html_name = text("index.html");
    Ref js_name = html_name ? text("scripts.js") : Ref{};
    if (!js_name)
        return -1;
    if (bind(module, "file_path_html", call_method(os_path.get(), "join", base_path.get(), html_name.get())) < 0
        || bind(module, "file_path_js", call_method(os_path.get(), "join", base_path.get(), js_name.get())) < 0)
        return -1;

    // Installs in other processes wait for this one to end, and this one for theirs: each
    // reads the files as the one before left them.
    FolderLock lock;
    if (lock.acquire(base_path.get()) < 0)
        return -1;
    // Each step reads its file as the step before left it; a failed step reports itself and
    // the next one still runs. The files take their new contents once all four are done.
    InstallSession session(lock.held());
    if (insert(module, session, "file_path_html", "code1", option_anchor, 0) < 0
        || insert(module, session, "file_path_html", "code2", input_anchor, 1) < 0
        || insert(module, session, "file_path_js", "code3", call_anchor, 0) < 0
        || insert(module, session, "file_path_js", "code4", script_anchor, 3) < 0 || session.commit(module) < 0)
        return -1;
    // A Ctrl-C up to the lock's last call is the import's.
    return session.finish() < 0 || lock.release() < 0 ? -1 : 0;
}

}  // namespace installer
