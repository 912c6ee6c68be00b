// What a rewrite is made of, each in a file of its own: the staged copy beside the file
// (staged_copy.cpp), the journal that keeps the original of a file written in place
// (journal.cpp), and the clean-up of the copies that killed rewrites left (leftovers.cpp).
#pragma once

#include "installer/installer.hpp"

namespace installer {

// How the copies of a file are named: a dot, the start of the file's name, a dot, then
// tempfile.mkstemp's random letters and ".tmp".
inline constexpr const char* copy_suffix = ".tmp";
inline constexpr Py_ssize_t random_length = 8;
inline constexpr const char* random_letters = "abcdefghijklmnopqrstuvwxyz0123456789_";

// The start of the copies' names for `target`; None for a bytes path, whose copies keep
// mkstemp's default name parts.
Ref copy_prefix(PyObject* os_path, PyObject* target) noexcept;

// 0 when `made` names a new copy of `content` beside the target, on the disk; -1 with the
// exception set (the system's refusal too), nothing left behind.
int write_copy(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* content,
               Ref& made) noexcept;

// 1 when `staged` holds the content with the file's owner and group, extended attributes and
// mode; 0 when no such copy can be made (the file is to be written in place), nothing left
// behind; -1 with the exception set.
int stage(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* content, PyObject* status,
          Ref& staged) noexcept;

// Makes a name given in the folder of `path` durable where the platform can sync a folder;
// where it cannot (Windows opens no folder), the file's own sync is all there is. -1 on an
// interruption.
int sync_folder(PyObject* os, PyObject* os_path, PyObject* path) noexcept;

// 1 when the copy is still there after its replace failed, 0 when it is gone (the replace was
// made and the failure came after it), -1 with the exception set when that cannot be told.
int still_there(PyObject* os, PyObject* copy) noexcept;

// What write_journal did before a file is written in place.
enum class [[nodiscard]] Journaled{
    failed,   // the exception is set; the file is not to be written
    refused,  // the system's refusal of a journal is set (a folder that takes no new file, a
              // name too long for the journal's); without one, the file is not to be written
    written,  // `journal` names a new journal of this write, whole and on the disk
    kept,     // a journal of a failed write that could not put the original back is there, and
              // this write puts that original back: the journal stays the way back until it has
};

// The journal of an in-place write of `content` over `original` (journal.cpp).
Journaled write_journal(PyObject* module, PyObject* os, PyObject* os_path, PyObject* target, PyObject* original,
                        PyObject* content, Ref& journal) noexcept;

}  // namespace installer
