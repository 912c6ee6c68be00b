// An exception kept aside while cleanup calls into the interpreter: the one error-path helper
// that every module shares, so that no cleanup can replace or lose the failure it cleans up after.
#pragma once

#include "common/ref.hpp"

namespace bv {

// Holds the exception being raised from construction to destruction, and sets it again then;
// whatever the calls in between raised is dropped. With no exception raised, it holds none and
// clears any that comes. Where the cleanup's own failure is to win instead, chain_under() hands
// the kept exception over as that failure's context; where it is handled, handled() drops it;
// either way nothing is set again at destruction.
class PendingError {
public:
    PendingError() noexcept : raised_(Ref::steal(PyErr_GetRaisedException())) {}
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
    ~PendingError()
    {
        if (restore_)
            PyErr_SetRaisedException(raised_.release());
    }

    PyObject* get() const noexcept { return raised_.get(); }

    // The exception raised since becomes the one being raised, with the kept one as its
    // __context__, as an exception raised in an `except` block gets it.
    void chain_under() noexcept
    {
        restore_ = false;
        _PyErr_ChainExceptions1(raised_.release());
    }
    // The kept exception is handled: it is dropped, and what is raised since stays.
    void handled() noexcept
    {
        restore_ = false;
        raised_ = Ref();
    }

private:
    Ref raised_;
    bool restore_ = true;
};

}  // namespace bv
