# How every C++ target of the project is compiled: the three modules (belvane_extension in the
# top CMakeLists.txt) and the small modules that the tests and the benchmarks build beside them
# (tests/kernel, benchmarks/bare_calls), which include this file from their own projects.
option(BELVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# C++20, no symbol visible but those marked so (a module's PyInit_ function). Warnings are errors
# with GCC and Clang, which the tests build with; no build here runs MSVC, so there they are
# only shown.
function(belvane_flags target)
    set_target_properties(${target} PROPERTIES
        CXX_STANDARD 20
        CXX_STANDARD_REQUIRED ON
        CXX_EXTENSIONS OFF
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /fp:precise)
    else()
        # Floating-point contraction would change results against the interpreter's own arithmetic.
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -ffp-contract=off)
        if(BELVANE_SANITIZE)
            # An AddressSanitizer report lets the process go on (with halt_on_error=0), so that
            # the tests fail the test that made it and run the rest; undefined behaviour ends
            # the process (tests/lib/process_guards.py names the test).
            target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fsanitize-recover=address -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
            target_link_options(${target} PRIVATE -fsanitize=address,undefined)
        endif()
    endif()
endfunction()
