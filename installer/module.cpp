// Add_strategy_Belvane: importing it adds the Belvane strategy to the host's web-page
// interface. The module body binds its attributes in the order of the installer's own Python
// (os, sys, the callables, then the run's fragments and paths) and makes four line-anchored
// insertions into the host's index.html and scripts.js; it runs once per process, on first
// import.
#include "installer/installer.hpp"

namespace installer {
namespace {

// The insertions' documentation is the signature alone: inspect.signature reads it, and
// __doc__ stays None.
#define INSERTION_SIGNATURE(name) #name "($module, file_path, code_to_add, target_line)\n--\n\n"

// The removals' texts open with the signature that inspect.signature reads; the interpreter
// leaves it out of __doc__, which is the rest of the text.
const char html_doc[] =
    "delete_blocks_from_html_file($module, file_path, start_markers)\n--\n\n"
    "\n"
    "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
    "    until the corresponding closing tag.\n"
    "    \n"
    "    :param file_path: Path to the HTML file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ";

const char js_doc[] =
    "delete_blocks_from_js_file($module, file_path, start_markers)\n--\n\n"
    "\n"
    "    Removes all blocks of code in a file starting with any marker in start_markers until the next "
    "closing brace.\n"
    "    \n"
    "    :param file_path: Path to the JavaScript file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ";

// The callables, in the order the module binds them: the three insertion forms, then the two
// block removals.
PyMethodDef callables[] = {
    fastcall_method("add_code_after_line", add_code_after_line, INSERTION_SIGNATURE(add_code_after_line)),
    fastcall_method("add_code_after_two_lines", add_code_after_two_lines,
                    INSERTION_SIGNATURE(add_code_after_two_lines)),
    fastcall_method("add_code_after_three_lines", add_code_after_three_lines,
                    INSERTION_SIGNATURE(add_code_after_three_lines)),
    fastcall_method("delete_blocks_from_html_file", delete_blocks_from_html_file, html_doc),
    fastcall_method("delete_blocks_from_js_file", delete_blocks_from_js_file, js_doc),
    {nullptr, nullptr, 0, nullptr},
};

#undef INSERTION_SIGNATURE

int module_exec(PyObject* module) noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os || PyModule_AddObjectRef(module, "os", os.get()) < 0)
        return -1;
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    if (!sys || PyModule_AddObjectRef(module, "sys", sys.get()) < 0)
        return -1;
    if (PyModule_AddFunctions(module, callables) < 0)
        return -1;
    return installer_run(module, os.get(), sys.get());
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Add_strategy_Belvane",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Belvane(void) { return PyModuleDef_Init(&installer::module_def); }
