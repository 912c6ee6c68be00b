// read_data_from_file and process_data, and the hand-over by which a live run consumes the
// host's saved form: the file is a one-way mailbox, emptied right after the first read.
#include "strategy/form_data.hpp"

#include "common/progression_text.hpp"
#include "strategy/callables.hpp"
#include "strategy/pyutil.hpp"

namespace belvane {
namespace {

// Takes the host's saved form from a JSON file and turns its comma-separated progression into a
// list of whole numbers. An empty file reads as None, which the hand-over treats as not written
// yet and keeps polling on. The hand-over reaches the reader and the parser through the module's
// globals instead of calling the C++ functions here, so a global rebound from Python takes effect
// in a live run. Throughout, an empty Ref means failure with a Python exception pending, and each
// caller returns at once to pass it on.
Ref read_data_from_file_impl(Mod& m, PyObject* file_path) noexcept
{
    Ref os = m.global(G::os);
    if (!os)
        return {};
    Ref status = call_method(os.get(), m.str(S::stat), file_path);
    if (!status)
        return {};
    Ref size = Ref::steal(PyObject_GetAttr(status.get(), m.str(S::st_size)));
    if (!size)
        return {};
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero)
        return {};
    int empty = compare(size.get(), zero.get(), Py_EQ);
    if (empty < 0)
        return {};
    // None is a real result here, distinct from the empty Ref of a failure. Without this exit,
    // json.load would raise on the empty text.
    if (empty)
        return Ref::borrow(Py_None);

    Ref open = m.global(G::open);
    if (!open)
        return {};
    Ref file = call(open.get(), file_path, m.str(S::mode_r));
    if (!file)
        return {};
    // The json lookup sits inside the body, so the file's exit method runs even when that lookup
    // or the parsing fails.
    return with_statement(file.get(), m.str(S::enter), m.str(S::exit), [&](PyObject* f) -> Ref {
        Ref json = m.global(G::json);
        return json ? call_method(json.get(), m.str(S::load), f) : Ref();
    });
}

Ref process_data_impl(Mod& m, PyObject* data) noexcept
{
    // On a dict without this key, get gives None instead of raising, so an absent entry reaches
    // the item reader below as None.
    Ref user_progression_string = call_method(data, m.str(S::get), m.str(S::Belvane_progs));
    if (!user_progression_string)
        return {};
    Ref user_progression = Ref::steal(PyList_New(0));
    if (!user_progression)
        return {};
    // The text "2,2,3" becomes [2, 2, 3]. An item that int refuses makes the callback return -1,
    // and the partly filled list is then dropped.
    int read = bv::for_each_progression_item(user_progression_string.get(), m.str(S::split), m.str(S::comma),
                                             m.str(S::strip), [&](PyObject* item) {
                                                 Ref int_ = m.global(G::int_);
                                                 Ref value = int_ ? call(int_.get(), item) : Ref();
                                                 return value ? PyList_Append(user_progression.get(), value.get()) : -1;
                                             });
    if (read < 0)
        return {};
    return user_progression;
}

}  // namespace

PyObject* read_data_from_file(PyObject* module, PyObject* file_path) noexcept
{
    Mod m(module);
    return read_data_from_file_impl(m, file_path).release();
}

PyObject* process_data(PyObject* module, PyObject* data) noexcept
{
    Mod m(module);
    return process_data_impl(m, data).release();
}

Ref form_data_handover(Mod& m) noexcept
{
    Ref os = m.global(G::os);
    if (!os)
        return {};
    Ref os_path = Ref::steal(PyObject_GetAttr(os.get(), m.str(S::path)));
    if (!os_path)
        return {};
    // With APPDATA unset, getenv gives None and the join below raises TypeError, before a folder
    // is made.
    Ref appdata = call_method(os.get(), m.str(S::getenv), m.str(S::APPDATA));
    if (!appdata)
        return {};
    Ref folder = call_method(os_path.get(), m.str(S::join), appdata.get(), m.str(S::Vantor_Roulette));
    if (!folder)
        return {};

    // os.makedirs(folder, exist_ok=True)
    os = m.global(G::os);
    if (!os)
        return {};
    Ref makedirs = Ref::steal(PyObject_GetAttr(os.get(), m.str(S::makedirs)));
    // Only the last argument of the call is named, so the folder goes by position and True as
    // exist_ok; a folder left by an earlier run is then no error.
    Ref kwnames = Ref::steal(PyTuple_Pack(1, m.str(S::exist_ok)));
    if (!makedirs || !kwnames)
        return {};
    Ref made = call_kw(makedirs.get(), kwnames.get(), folder.get(), Py_True);
    if (!made)
        return {};

    os = m.global(G::os);
    if (!os)
        return {};
    os_path = Ref::steal(PyObject_GetAttr(os.get(), m.str(S::path)));
    if (!os_path)
        return {};
    Ref file_path = call_method(os_path.get(), m.str(S::join), folder.get(), m.str(S::form_data_txt));
    if (!file_path)
        return {};

    auto read = [&]() -> Ref {
        Ref reader = m.global(G::read_data_from_file);
        return reader ? call(reader.get(), file_path.get()) : Ref();
    };
    // This read must come before the emptying, which would otherwise destroy a form that is
    // already saved. The file has to exist by now, since the reader's stat raises on a missing
    // one.
    Ref data = read();
    if (!data)
        return {};
    Ref open = m.global(G::open);
    if (!open)
        return {};
    // Opening for writing is what truncates the file; nothing is written before the close. A form
    // consumed by the first read is therefore not found again by the next run.
    Ref emptied = call(open.get(), file_path.get(), m.str(S::mode_w));
    if (!emptied || !call_method(emptied.get(), m.str(S::close)))
        return {};
    // Skipped when the first read already gave a form. A file holding JSON null also reads as None
    // and keeps the wait going, while an exception from the reader ends it.
    while (data.get() == Py_None) {
        // The host writes the file from elsewhere; this wait has to stay interruptible.
        if (PyErr_CheckSignals() < 0)
            return {};
        data = read();
        if (!data)
            return {};
    }
    Ref process = m.global(G::process_data);
    return process ? call(process.get(), data.get()) : Ref();
}

}  // namespace belvane
