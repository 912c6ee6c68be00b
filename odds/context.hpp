// What one call of the module carries down into its solvers: the signal checks that every walk
// and lattice of the call counts on, the exception type of a refusal, and the interpreter's lock
// while a solver on machine numbers runs without it.
#pragma once

#include "common/amount.hpp"
#include "common/ref.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>

namespace odds {

using bv::Amount;
using bv::Step;

// The most states one call solves unless its caller asks for more (max_states); the
// state-by-state walk keeps every state it reaches, in memory proportional to them, and stops at
// walk_states whatever the call allows.
inline constexpr std::size_t max_states = 2'000'000'000;
inline constexpr std::size_t walk_states = 2'000'000;

// The solvers of a run: every one where it can follow the run (the public calls), or one alone,
// for the tests that hold them against each other (the lattice's convolutions where they follow
// it; extended: the same in the machine's long double, the benchmark's reference).
enum class Solvers : std::uint8_t { any, kernel, stretches, walk, convolution, extended };

class Context {
public:
    // `cancelled`, where given, is the flag of a call solved on several threads: a check on this
    // thread then fails once the flag is set (by the calling thread, at a signal).
    explicit Context(PyObject* too_large, const std::atomic<bool>* cancelled = nullptr) noexcept
        : too_large_(too_large), cancelled_(cancelled)
    {
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The type of belvane_odds.TooLarge, borrowed.
    PyObject* too_large() const noexcept { return too_large_; }

    // 0, or -1 with the exception of a signal handler (KeyboardInterrupt for Ctrl-C): the
    // interpreter runs its handlers only while it runs Python code, which a solver does not.
    // Where the solver runs without the interpreter's lock, the lock is taken back for the check,
    // but not more often than every lock_interval: taking it back from a busy Python thread
    // waits for that thread's switch interval (5 ms), and at every check the solver would crawl.
    int check_signals() noexcept
    {
        if (!released_)
            return checked();
        const bool cancelled = cancelled_ && cancelled_->load(std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        if (!cancelled && now - last_locked_ < lock_interval)
            return 0;
        last_locked_ = now;
        PyEval_RestoreThread(released_);
        const int r = checked();
        released_ = PyEval_SaveThread();
        return r;
    }

    // Whether a check failed: the call was interrupted, not one of its solves.
    bool interrupted() const noexcept { return interrupted_; }

    // A step of each kind counts down to a check of its own. A step on machine numbers costs
    // tens of nanoseconds; one on the objects calls Python code, microseconds (a rounding of a
    // float of hundreds of digits much more); a level row of the lattice up to milliseconds.
    int machine_step() noexcept { return due(machine_, 1u << 14) ? check_signals() : 0; }
    int object_step() noexcept { return due(objects_, 64) ? check_signals() : 0; }
    int row_step() noexcept { return due(rows_, 8) ? check_signals() : 0; }

    // MemoryError, set with the lock held: Step::error.
    Step no_memory() noexcept
    {
        with_lock([] { PyErr_NoMemory(); });
        return Step::error;
    }

    // solve(), a solver's work past its estimate, where memory that runs out is MemoryError.
    template <class F>
    Step within_memory(F&& solve) noexcept
    {
        try {
            return solve();
        } catch (const std::bad_alloc&) {
            return no_memory();
        }
    }

    // f() with the interpreter's lock, taken back for it where the solver runs without it.
    template <class F>
    void with_lock(F&& f) noexcept
    {
        if (!released_) {
            f();
            return;
        }
        PyEval_RestoreThread(released_);
        f();
        released_ = PyEval_SaveThread();
    }

    // Where the lock is released, the slot that holds the thread's state meanwhile; machine
    // arithmetic that must call the interpreter takes the lock back through it.
    PyThreadState** lock_slot() noexcept { return &released_; }

    // The lock released for the scope of a solver that touches no Python object.
    class Unlocked {
    public:
        explicit Unlocked(Context& c) noexcept : c_(c)
        {
            c_.released_ = PyEval_SaveThread();
            c_.last_locked_ = std::chrono::steady_clock::now();
        }
        Unlocked(const Unlocked&) = delete;
        Unlocked& operator=(const Unlocked&) = delete;
        ~Unlocked()
        {
            PyEval_RestoreThread(c_.released_);
            c_.released_ = nullptr;
        }

    private:
        Context& c_;
    };

private:
    int checked() noexcept
    {
        if (cancelled_ && cancelled_->load(std::memory_order_relaxed))
            PyErr_SetString(PyExc_RuntimeError, "the call was interrupted on another thread");
        else if (PyErr_CheckSignals() == 0)
            return 0;
        interrupted_ = true;
        return -1;
    }

    static bool due(std::uint32_t& left, std::uint32_t period) noexcept
    {
        if (--left != 0)
            return false;
        left = period;
        return true;
    }

    static constexpr std::chrono::milliseconds lock_interval{50};

    PyObject* too_large_;
    const std::atomic<bool>* cancelled_;
    PyThreadState* released_ = nullptr;
    std::chrono::steady_clock::time_point last_locked_{};
    bool interrupted_ = false;
    std::uint32_t machine_ = 1u << 14, objects_ = 64, rows_ = 8;
};

}  // namespace odds
