// The one owning reference type of the project: every strong reference that C++ code holds
// lives in a Ref, so an early return on an error path releases it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace bv {

class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        Ref old(std::move(*this));
        obj_ = std::exchange(other.obj_, nullptr);
        return *this;
    }
    ~Ref() { Py_XDECREF(obj_); }

    // Takes over a new reference (a C API result); null stays null.
    static Ref steal(PyObject* obj) noexcept
    {
        Ref ref;
        ref.obj_ = obj;
        return ref;
    }
    // Adds a reference to a borrowed object.
    static Ref borrow(PyObject* obj) noexcept
    {
        Py_XINCREF(obj);
        return steal(obj);
    }

    PyObject* get() const noexcept { return obj_; }
    explicit operator bool() const noexcept { return obj_ != nullptr; }
    Ref copy() const noexcept { return borrow(obj_); }
    // Hands the reference back to the interpreter (a return value).
    PyObject* release() noexcept { return std::exchange(obj_, nullptr); }

private:
    PyObject* obj_ = nullptr;
};

}  // namespace bv
