"""A document edited offline whose service copy changed meanwhile: the program asks which version
to keep, on a question that keys typed elsewhere never answer, and the answer typed on the
keyboard is carried out at the service and in the offline folder. A run that quits
with the question open asks again after the next start."""
import base64
import hashlib
import os
import subprocess
import unittest
import urllib.request

from harness import Program, Standin, focus_window, screenshot, sign_in, wait_until, x_window_of
from offline_harness import (FAST, FILE_ID, KEY_FILE, OFFLINE, copy_made_by_the_program, plant_edit,
                             queue, tool)
from shell_harness import key_press, keyring_store

TITLE = "Document changed on Quillmark"
BEFORE = b"the plan as the program copied it"
MINE = b"my offline edit of the plan"
THEIRS = b"the plan as changed on the service"


class OfflineConflict(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = Standin()
        key = base64.b64encode(os.urandom(32)).decode()
        KEY_FILE.write_text(key + "\n")
        keyring_store("docs-offline-key", key)

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()

    def setUp(self):
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.stop()

    def put(self, version, body):
        req = urllib.request.Request(
            f"https://127.0.0.1/__standin/docs-plant?id={FILE_ID}&name=Plan.docx&version={version}",
            data=body, method="POST")
        urllib.request.urlopen(req, context=self.standin.ctx, timeout=30).read()

    def plant(self):
        """The program copied version 3 and the edit was made offline on it; the service has
        version 4 since."""
        self.put(3, BEFORE)
        copy_made_by_the_program(BEFORE, "3")
        self.put(4, THEIRS)
        plant_edit(MINE)

    def start(self, signed_in):
        app = Program(env=FAST)
        self.apps.append(app)
        app.wait_ready()
        if not signed_in:
            sign_in(app)
        return app

    def answer(self, back):
        """Moves back from the button that holds the keyboard first ("Save Mine as a Copy", the
        one that loses nothing) by Shift+Tab and presses the one reached."""
        focus_window(x_window_of(TITLE))
        for _ in range(back):
            key_press("shift+Tab")
        key_press("Return")
        wait_until(lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
            capture_output=True, text=True).stdout.split(), what="the question closed")

    def test_1_keep_theirs_takes_the_service_copy(self):
        self.plant()
        app = self.start(signed_in=False)
        x_window_of(TITLE)
        app.settled()
        screenshot("offline-conflict-dialog")
        self.assertTrue(queue()["items"][0]["conflict"])
        # Keys typed in another window go there: the question stays up, unanswered.
        subprocess.run(["xdotool", "windowactivate", "--sync", x_window_of("Quillmark")],
                       check=False)
        key_press("Return")
        key_press("space")
        x_window_of(TITLE)
        self.assertTrue(queue()["items"][0]["conflict"])
        self.answer(back=1)
        wait_until(lambda: not queue()["items"], what="the upload gone from the queue")
        cache = OFFLINE / "cloud" / f"{FILE_ID}.qmcache"
        self.assertEqual(tool("open", cache.read_bytes()), THEIRS)
        self.assertEqual(queue()["cloud"][FILE_ID]["version"], "4")
        # The service kept its version: nothing was written over it.
        files = self.standin.control("docs")["files"]
        self.assertEqual(files[FILE_ID]["version"], 4)

    def test_2_a_question_left_open_is_asked_again_and_a_copy_keeps_both(self):
        self.plant()
        first = self.start(signed_in=True)
        x_window_of(TITLE)
        first.stop()
        # The next start meets the conflict again and asks again.
        self.start(signed_in=True)
        x_window_of(TITLE)
        self.answer(back=0)  # Return alone keeps both
        wait_until(lambda: any(f["name"] == "Plan (offline copy).docx"
                               for f in self.standin.control("docs")["files"].values()),
                   what="the offline copy at the service")
        wait_until(lambda: not queue()["items"], what="the upload gone from the queue")
        copy = [f for f in self.standin.control("docs")["files"].values()
                if f["name"] == "Plan (offline copy).docx"][0]
        self.assertEqual(copy["sha256"], hashlib.sha256(MINE).hexdigest())
        # The upload goes once the copy is safe on the service; the service's version follows.
        cache = OFFLINE / "cloud" / f"{FILE_ID}.qmcache"
        wait_until(lambda: tool("open", cache.read_bytes()) == THEIRS,
                   what="the service's version in the offline copy")


if __name__ == "__main__":
    unittest.main(verbosity=2)
