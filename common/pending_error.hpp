// An exception kept aside while cleanup calls into the interpreter: the one error-path helper
// that every module shares, so that no cleanup can replace or lose the failure it cleans up after.
#pragma once

#include "common/ref.hpp"

namespace bv {

// Holds the exception being raised from construction to destruction, and sets it again then;
// whatever the calls in between raised is dropped. With no exception raised, it holds none and
// clears any that comes.
class PendingError {
public:
    PendingError() noexcept : raised_(Ref::steal(PyErr_GetRaisedException())) {}
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
    ~PendingError() { PyErr_SetRaisedException(raised_.release()); }

    PyObject* get() const noexcept { return raised_.get(); }

private:
    Ref raised_;
};

}  // namespace bv
