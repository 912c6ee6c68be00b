"""The import-time run: each test imports the module in a fresh process, against copies of the
sample host interface, and compares the files with the ones expected after an installation."""

import os
import pytest

from installer_support import (EXPECTED, SAMPLE, built_module, built_strategy_module, expected,
                               import_in_fresh_process, platform_text, with_host_files)

OPTION_ANCHOR = '<option value="Halvorsk">Halvorsk</option> '


def host_files(folder):
    return {name: (folder / name).read_bytes() for name in ("index.html", "scripts.js")}


INSTALLED = {name: expected(name) for name in ("index.html", "scripts.js")}
UNTOUCHED = {name: (SAMPLE / name).read_bytes() for name in ("index.html", "scripts.js")}


def test_without_meipass_the_files_beside_the_module_are_installed(module_folder, tmp_path):
    with_host_files(module_folder)
    elsewhere = with_host_files(tmp_path / "elsewhere")
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert host_files(module_folder) == INSTALLED
    assert host_files(elsewhere) == UNTOUCHED
    assert run.attributes["base_path"] == str(module_folder)
    assert run.attributes["file_path_html"] == os.path.join(str(module_folder), "index.html")
    assert run.attributes["file_path_js"] == os.path.join(str(module_folder), "scripts.js")


def test_with_meipass_the_unpacked_files_are_installed(module_folder, tmp_path):
    with_host_files(module_folder)
    unpacked = with_host_files(tmp_path / "_MEI12345")
    run = import_in_fresh_process(module_folder, meipass=unpacked)
    assert run.stdout == ""
    assert host_files(unpacked) == INSTALLED
    assert host_files(module_folder) == UNTOUCHED
    assert run.attributes["base_path"] == str(unpacked)
    assert run.attributes["file_path_js"] == os.path.join(str(unpacked), "scripts.js")


def test_the_body_runs_once_per_process(module_folder):
    with_host_files(module_folder)
    import_in_fresh_process(module_folder, imports=3)
    assert host_files(module_folder) == INSTALLED


def test_a_later_process_installs_everything_again_ahead_of_the_first_copies(module_folder):
    with_host_files(module_folder)
    import_in_fresh_process(module_folder)
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert host_files(module_folder) == {name: expected(f"installed_twice/{name}") for name in INSTALLED}
    page = (module_folder / "index.html").read_text()
    assert page.count('<option value="Belvane">Belvane</option>') == 2
    assert page.count('id="Belvane-progs-container"') == 2


def test_a_page_without_one_anchor_gets_the_other_edits(module_folder):
    with_host_files(module_folder)
    page = module_folder / "index.html"
    page.write_bytes(page.read_bytes().replace(b"Halvorsk</option> \n", b"Halvorsk</option>\n"))
    run = import_in_fresh_process(module_folder)
    assert run.lines == [f"Target line '{OPTION_ANCHOR}' not found in file. Code not added."]
    without_option = (EXPECTED / "index.html").read_text().replace(
        "Halvorsk</option> \n" + " " * 44 + '<option value="Belvane">Belvane</option>\n', "Halvorsk</option>\n")
    assert page.read_bytes() == platform_text(without_option)
    assert (module_folder / "scripts.js").read_bytes() == INSTALLED["scripts.js"]


def test_a_missing_page_is_reported_twice_and_the_script_still_installed(module_folder):
    with_host_files(module_folder)
    (module_folder / "index.html").unlink()
    run = import_in_fresh_process(module_folder)
    missing = os.path.join(str(module_folder), "index.html")
    assert run.lines == [f"An error occurred: [Errno 2] No such file or directory: '{missing}'"] * 2
    assert not os.path.exists(missing)
    assert (module_folder / "scripts.js").read_bytes() == INSTALLED["scripts.js"]


def test_a_crlf_host_interface_is_installed_with_the_platform_line_ends(module_folder):
    for name in ("index.html", "scripts.js"):
        (module_folder / name).write_bytes((SAMPLE / name).read_text().replace("\n", "\r\n").encode())
    import_in_fresh_process(module_folder)
    assert host_files(module_folder) == INSTALLED


def test_module_attributes(installer):
    public = [name for name in vars(installer) if not name.startswith("__")]
    assert public == ["os", "sys", "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
                      "delete_blocks_from_html_file", "delete_blocks_from_js_file",
                      "code1", "code2", "code3", "code4", "base_path", "file_path_html", "file_path_js"]
    assert installer.os is os and installer.sys is __import__("sys")
    for name in public[2:7]:
        assert getattr(installer, name).__name__ == name
    assert installer.code1 == "\n" + " " * 44 + '<option value="Belvane">Belvane</option>\n'
    assert installer.code3 == "\ntoggleBelvaneOptions();\n"
    # code2 and code4 stand in the expected files between the host's lines they build on.
    page, script = (EXPECTED / "index.html").read_text(), (EXPECTED / "scripts.js").read_text()
    assert " " * 36 + "</div>\n" + installer.code2 + " " * 36 + "</div>\n" in page
    assert "        }\n    });\n}\n" + installer.code4 + "        }\n    });\n}\n" in script
    assert [installer.code2.count("\n"), installer.code4.count("\n")] == [6, 12]
    assert installer.base_path == os.path.dirname(os.path.abspath(installer.__file__))
    assert installer.file_path_html == os.path.join(installer.base_path, "index.html")


def test_the_strategy_module_is_neither_loaded_nor_linked(module_folder):
    run = import_in_fresh_process(module_folder)
    assert run.loaded == ["Add_strategy_Belvane"]
    # Neither the strategy module's name (to import it) nor its file (to link it) is in the binary.
    binary = built_module().read_bytes()
    assert b"\0Belvane\0" not in binary and b"\0" + built_strategy_module().name.encode() not in binary
    assert built_module().parent == built_strategy_module().parent
