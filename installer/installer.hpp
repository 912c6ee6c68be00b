// What the parts of the Add_strategy_Belvane module share: the host's way of reading and
// rewriting a text file, the installer run's session and lock, and the module's callables.
#pragma once

#include "common/arguments.hpp"
#include "common/calls.hpp"

namespace installer {

using bv::Ref;

using bv::attr;
using bv::call;
using bv::call_kw;
using bv::call_method;
using bv::global;
using bv::name;
using bv::optional_attr;
using bv::optional_import;

using bv::arg_parser;
using bv::bind_arguments;
using bv::fastcall_method;

// Every line of the file, each with its line feed, read through the built-in open in text mode
// with the default encoding and newline handling; the file is closed also when reading fails.
Ref read_lines(PyObject* module, PyObject* file_path) noexcept;

// The file's bytes, read through the built-in open; the second gives the status of the file it
// opened (os.fstat) in `status` too.
Ref read_bytes(PyObject* module, PyObject* file_path) noexcept;
Ref read_bytes_and_status(PyObject* module, PyObject* path, Ref& status) noexcept;

// The built-in open with `mode`; `write_content` writes bytes into such a file, syncs it to the
// disk and closes it.
// `open_descriptor` opens an open descriptor the same way and leaves it open when the file
// object is closed: the caller closes it.
Ref open_file(PyObject* module, PyObject* path, const char* mode) noexcept;
Ref open_descriptor(PyObject* module, PyObject* fd, const char* mode) noexcept;
int write_content(PyObject* file, PyObject* content) noexcept;

// The bytes that writing `items` through open in mode "w" would leave in a file, and back: the
// lines that open in mode "r" would read from a file holding `content`.
Ref encode_lines(PyObject* items) noexcept;
Ref decode_lines(PyObject* content) noexcept;

// A file's new content, checked and made ready to be put in place. Where replacing the file
// keeps what writing it in place keeps, the content waits in a copy beside the file (removed
// again if the rewrite is dropped); otherwise it is written into the file itself when put in
// place. The functions return -1 with the exception set.
class Rewrite {
public:
    Rewrite() noexcept = default;
    Rewrite(Rewrite&& other) noexcept;
    Rewrite& operator=(Rewrite&& other) noexcept;
    ~Rewrite();

    // Checks that the file may be written and that the items encode, and stages the content.
    int prepare(PyObject* module, PyObject* file_path, PyObject* items) noexcept;
    // The same with the content already encoded.
    int prepare_content(PyObject* module, PyObject* file_path, PyObject* content) noexcept;
    // Puts the content in place.
    int commit(PyObject* module) noexcept;

    // Removes the staged copy, if any, and empties the rewrite: -1 on an interruption (see
    // quietly in failures.hpp), which a rewrite dropped at its end (destructor) makes pending
    // again instead.
    [[nodiscard]] int discard() noexcept;

    explicit operator bool() const noexcept { return bool(path_); }
    PyObject* path() const noexcept { return path_.get(); }
    PyObject* content() const noexcept { return content_.get(); }
    // The file holds the new content, also when a failure came after it was put in place.
    bool changed() const noexcept { return changed_; }

private:
    int prepare_checked(PyObject* module, PyObject* file_path, PyObject* items, PyObject* content) noexcept;
    int write_in_place(PyObject* module) noexcept;
    void discard_at_end() noexcept;

    Ref path_;     // as given, so that errors name it as the caller did
    Ref target_;   // the file itself, through any symbolic link
    Ref content_;  // bytes
    Ref staged_;   // the copy beside the file, or empty when the file is to be written in place
    bool changed_ = false;
};

// Replaces the file's content by the items of `items` written one after another, as the
// built-in open in mode "w" would write them. Returns -1 with the exception set.
int rewrite_file(PyObject* module, PyObject* file_path, PyObject* items) noexcept;

// The file's lines as read_lines reads them, for a rewrite: where a journal of a killed
// in-place write is there and the file is what that write left, the original is put back
// first (and the journal stays if that fails); a journal that is not whole or not this file's
// is reported in one line and removed (journal.cpp).
Ref read_to_rewrite(PyObject* module, PyObject* file_path) noexcept;

// Removes the copies that rewrites of the file killed before their end left beside it, by
// their naming. Only under the folder's lock: a live install's copies carry the same names.
// -1 on an interruption; a copy that cannot be removed stays.
int remove_leftover_copies(PyObject* file_path) noexcept;

// The installer run's view of the host's two files: each step reads a file as the steps
// before it left it, and the new contents are put in place together once every step is done.
class InstallSession {
public:
    // `tidy`: the run holds the folder's lock, so the copies that killed runs left may go.
    explicit InstallSession(bool tidy) noexcept : tidy_(tidy) {}
    Ref read_lines(PyObject* module, PyObject* file_path) noexcept;
    int rewrite(PyObject* module, PyObject* file_path, PyObject* items) noexcept;
    // Puts every new content in place. A file that fails the ordinary way is reported as a step
    // reports its failures and the other still goes in; any other exception (an interruption)
    // puts back the files already replaced and passes on.
    int commit(PyObject* module) noexcept;
    // Removes what the steps staged and the commit did not put in place: -1 on an interruption.
    [[nodiscard]] int finish() noexcept;

private:
    Rewrite* find(PyObject* file_path, bool add) noexcept;
    void put_back(PyObject* module, const Ref (&originals)[2]) noexcept;

    Rewrite files_[2];
    bool tidy_;
};

// An inter-process lock on a folder, held from `acquire` until the object goes. Where the
// platform cannot lock the folder, `acquire` holds nothing and returns 0; -1 with the exception
// set when the wait is interrupted.
class FolderLock {
public:
    FolderLock() noexcept = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
    int acquire(PyObject* folder) noexcept;
    // Lets go of the lock: -1 when an exception is set afterwards, the one being raised kept,
    // or an interruption that came while letting go.
    [[nodiscard]] int release() noexcept;
    bool held() const noexcept { return bool(fd_); }

private:
    Ref os_;
    Ref fd_;
    Ref msvcrt_;  // set when the lock is a byte lock of a lock file
};

// The insertion shared by the three forms and the installer run: None, or null when an
// exception outside the ordinary error class passes through. With a session, the file is read
// and rewritten through it.
PyObject* insert_after_line(PyObject* module, PyObject* file_path, PyObject* code_to_add, PyObject* target_line,
                            int lines_copied, InstallSession* session = nullptr) noexcept;

// Prints the text as one line through the module's print; -1 with the exception set.
int print_line(PyObject* module, PyObject* text) noexcept;

// Reports the exception being raised as the insertions report their failures, one line
// "An error occurred: ..." on standard output, and returns 0; an exception outside the
// ordinary error class, or one raised while printing, is left set and gives -1.
int report_error(PyObject* module) noexcept;

// The module's callables, as its method table (module.cpp) names them: every parameter
// required, each by position or by name.
#define INSTALLER_FASTCALL(name)                                                                                       \
    PyObject* name(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
INSTALLER_FASTCALL(add_code_after_line);
INSTALLER_FASTCALL(add_code_after_two_lines);
INSTALLER_FASTCALL(add_code_after_three_lines);
INSTALLER_FASTCALL(delete_blocks_from_html_file);
INSTALLER_FASTCALL(delete_blocks_from_js_file);
#undef INSTALLER_FASTCALL

// The rest of the module body once the standard modules and the callables are bound: the
// fragments, the paths of the host's files and the four insertions (installer_run.cpp).
int installer_run(PyObject* module, PyObject* os, PyObject* sys) noexcept;

}  // namespace installer
