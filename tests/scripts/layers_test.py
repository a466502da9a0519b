#!/usr/bin/env python3
"""scripts/layers.py on small trees: what it refuses, what it lets pass, and
the cycle its graph reports."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "layers.py")


def run(files, *args):
    """Runs the script on a tree of {path: text}; (exit code, printed lines)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, "--root", root, *args], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


class Includes(unittest.TestCase):
    def test_each_kind_of_include(self):
        cases = [
            # (file, include, refused because; None when allowed)
            ("cheques/cheque.cpp", "store/records.h", None),
            ("cheques/cheque.cpp", "cheques/cheque_page.h", None),
            ("cheques/cheque_hk_print_form.cpp", "cheques/cheque.h", None),
            ("cheques/cheque_hk_print_form.cpp", "ui/dialogs.h", None),
            ("app/main.cpp", "app/customer_list_form.h", None),
            ("ui/dialogs.cpp", "widgets/modal.h", None),
            ("store/records.h", "cheques/cheque.h", "cheques/ stands above store/"),
            ("backup/dos_time.h", "register/report.h", "register/ is a peer of backup/ (sideways)"),
            ("money/money.cpp", "platform/fonts.h", "platform/ is a peer of money/ (sideways)"),
            ("cheques/payee_checks.cpp", "cheques/customer_form.h", "logic includes a window"),
            ("expenses/expense_presets.cpp", "ui/dialogs.h", "logic includes ui/, a window folder"),
            ("cheques/cheque.cpp", "records/cheque_report.h", "records/ is not a folder of the program"),
            ("cheques/cheque.cpp", "cheque_page.h", "name its folder"),
            ("engine/ttree.cpp", "engine/storage_access.h", None),
            ("engine/ttree.h", "engine/storage_access.h", "internal to engine/"),
            ("store/records.cpp", "engine/storage_access.h", "internal to engine/"),
            ("tests/engine/ttree_test.cpp", "engine/storage_access.h", "internal to engine/"),
            ("fuzz/database_file_fuzz.cpp", "engine/storage_access.h", "internal to engine/"),
            ("tests/engine/ttree_test.cpp", "engine/ttree.h", None),
        ]
        for path, included, why in cases:
            with self.subTest(path=path, included=included):
                code, lines = run({path: f'#include "{included}"\n'})
                if why is None:
                    self.assertEqual((code, lines), (0, []))
                else:
                    self.assertEqual(code, 1)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(f"{path}:1:", lines[0])
                    self.assertIn(why, lines[0])

    def test_graph_names_a_cycle_and_says_when_there_is_none(self):
        sound = {"cheques/a.cpp": '#include "store/b.h"\n', "store/b.h": ""}
        self.assertEqual(run(sound, "--graph")[0], 0)
        self.assertIn("no cycle", run(sound, "--graph")[1])
        looped = {"cheques/a.cpp": '#include "store/b.h"\n', "store/b.h": '#include "cheques/a.h"\n'}
        code, lines = run(looped, "--graph")
        self.assertEqual(code, 1)
        self.assertIn("cycle: cheques -> store -> cheques", lines)


if __name__ == "__main__":
    unittest.main()
