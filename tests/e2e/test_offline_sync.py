"""An offline edit of the program's own copy of a service document goes back to the service: its write-back stalls
half way and the program is killed (kill -9); the queue and the sealed copy survive; started
again with the stall cleared, the program sends the exact bytes, empties the queue and the tray
reads "Documents: All synced"."""
import base64
import hashlib
import json
import os
import signal
import unittest
import urllib.request

from harness import Program, Standin, sign_in, wait_until
from offline_harness import FAST, FILE_ID, KEY_FILE, copy_made_by_the_program, plant_edit, queue, tool
from shell_harness import keyring_store, tray_host, tray_menu


class OfflineSync(unittest.TestCase):
    def post(self, name, body):
        req = urllib.request.Request(f"https://127.0.0.1/__standin/{name}", data=body,
                                     method="POST")
        with urllib.request.urlopen(req, context=self.standin.ctx, timeout=30) as r:
            return json.loads(r.read())

    def requests(self, path):
        return [r for r in self.standin.control("docs-requests") if r["path"] == path]

    def setUp(self):
        self.standin = Standin()
        self.tray = tray_host()
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.stop()
        self.tray.stop()
        self.standin.stop()

    def stalled_write_back(self, size):
        """An offline edit of `size` random bytes whose write-back the service stops taking half
        way, and a program signed in and sending it. Answers the program, the edit and its copy."""
        key = base64.b64encode(os.urandom(32)).decode()
        KEY_FILE.write_text(key + "\n")
        keyring_store("docs-offline-key", key)
        doc = os.urandom(size)
        self.post(f"docs-plant?id={FILE_ID}&name=Plan.docx&version=3", b"the service copy")
        copy_made_by_the_program(b"the service copy", "3")
        cache = plant_edit(doc)
        self.standin.control(f"docs-stall?after={len(doc) // 2}")
        app = Program(env=FAST)
        self.apps.append(app)
        app.wait_ready()
        sign_in(app)
        wait_until(lambda: self.requests(f"/wopi/files/{FILE_ID}/contents"),
                   what="the stalled contents write")
        return app, doc, cache

    def test_a_killed_write_back_is_sent_whole_by_the_next_start(self):
        first, doc, cache = self.stalled_write_back(5 * 1024 * 1024)
        contents = f"/wopi/files/{FILE_ID}/contents"
        wait_until(lambda: "Documents: Syncing\u2026 [disabled]" in tray_menu(),
                   what=f"the tray while the flush runs (now {tray_menu()})")
        first.proc.kill()
        first.proc.wait(20)

        # Nothing was lost: the queue still holds the upload, the copy still opens.
        self.assertEqual([i["file_id"] for i in queue()["items"]], [FILE_ID])
        self.assertEqual(tool("open", cache.read_bytes()), doc)
        self.assertEqual(self.standin.control("docs")["files"][FILE_ID]["version"], 3)

        self.standin.control("docs-stall?after=-1")
        second = Program(env=FAST)
        self.apps.append(second)
        second.wait_ready()
        want = hashlib.sha256(doc).hexdigest()
        wait_until(lambda: self.standin.control("docs")["files"][FILE_ID]["sha256"] == want,
                   what="the whole document at the service")
        self.assertEqual(self.standin.control("docs")["files"][FILE_ID]["version"], 4)
        wait_until(lambda: not queue()["items"], what="the queue emptied")
        self.assertEqual(queue()["cloud"][FILE_ID]["version"], "4")
        wait_until(lambda: "Documents: All synced [disabled]" in tray_menu(),
                   what=f"the tray's documents line (now {tray_menu()})")
        self.assertEqual(self.requests(contents)[-1]["body_sha256"], want)

    def test_a_quit_during_a_stalled_write_back_ends_and_keeps_the_queue(self):
        app, doc, cache = self.stalled_write_back(1024 * 1024)
        # The quit cancels the write instead of waiting for a service that says nothing.
        app.proc.send_signal(signal.SIGTERM)
        app.proc.wait(20)
        self.assertEqual(app.proc.returncode, 0)
        # What was not sent stays queued for the next start.
        self.assertEqual([i["file_id"] for i in queue()["items"]], [FILE_ID])
        self.assertEqual(tool("open", cache.read_bytes()), doc)


if __name__ == "__main__":
    unittest.main(verbosity=2)
