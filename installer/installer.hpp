// What the parts of the Add_strategy_Belvane module share: calls into the interpreter, the
// host's way of reading and rewriting a text file, and the module's callables.
#pragma once

#include "common/arguments.hpp"
#include "common/ref.hpp"

#include <initializer_list>

namespace installer {

using bv::Ref;

// An attribute or global name, interned.
inline Ref name(const char* text) noexcept { return Ref::steal(PyUnicode_InternFromString(text)); }

inline Ref attr(PyObject* obj, const char* attr_name) noexcept
{
    Ref key = name(attr_name);
    return key ? Ref::steal(PyObject_GetAttr(obj, key.get())) : Ref{};
}

inline Ref call(PyObject* callable, std::initializer_list<PyObject*> args) noexcept
{
    return Ref::steal(PyObject_Vectorcall(callable, args.begin(), args.size(), nullptr));
}

inline Ref call_method(PyObject* obj, const char* method, std::initializer_list<PyObject*> args) noexcept
{
    Ref bound = attr(obj, method);
    return bound ? call(bound.get(), args) : Ref{};
}

// A table entry for a callable that takes its arguments the vectorcall way, keywords included.
template <auto Function>
constexpr PyMethodDef fastcall_method(const char* method_name, const char* doc = nullptr) noexcept
{
    return {
        .ml_name = method_name,
        .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function)),
        .ml_flags = METH_FASTCALL | METH_KEYWORDS,
        .ml_doc = doc,
    };
}

using bv::arg_parser;
using bv::bind_arguments;

// A name as the module's own Python code would see it: module globals, then the built-ins.
Ref global(PyObject* module, const char* global_name) noexcept;

// Every line of the file, each with its line feed, read through the built-in open in text mode
// with the default encoding and newline handling; the file is closed also when reading fails.
Ref read_lines(PyObject* module, PyObject* file_path) noexcept;

// Replaces the file's content by the items of `items` written one after another, as the
// built-in open in mode "w" would write them. Returns -1 with the exception set.
int rewrite_file(PyObject* module, PyObject* file_path, PyObject* items) noexcept;

// The insertion shared by the three forms and the installer run: None, or null when an
// exception outside the ordinary error class passes through.
PyObject* insert_after_line(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                            PyObject* target_line, int lines_copied) noexcept;

// The callables, each table closed by an empty entry: the three insertion forms, then the two
// block removals.
extern PyMethodDef insertion_methods[];
extern PyMethodDef block_removal_methods[];

}  // namespace installer
