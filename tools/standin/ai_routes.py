"""The stand-in service's document assistant: its status and runs, and what tests read and
change of them."""

import json
import select
import threading
import time

ACTIONS = [
    ("summarise", "Summarise", "Summarise the text in {lang}."),
    ("rewrite_formal", "Make formal", "Rewrite the text in a formal tone."),
    ("rewrite_simple", "Make simpler", "Rewrite the text in plain words."),
    ("grammar", "Fix grammar", "Correct spelling and grammar."),
    ("translate", "Translate", "Translate the text."),
    ("draft", "Draft", "Draft the requested text in {lang}."),
    ("minutes", "Minutes from notes", "Write meeting minutes from the notes in {lang}."),
    ("explain_clause", "Explain clause", "Explain the clause in {lang}."),
    ("formula", "Write a formula", "Write one spreadsheet formula."),
    ("explain_formula", "Explain formula", "Explain the formula in {lang}."),
    ("clean", "Clean up data", "Clean the table, one row per line, tab-separated."),
    ("anomalies", "Find anomalies", "List unusual values in {lang}."),
    ("chart", "Suggest a chart", "Suggest a chart in {lang}."),
    ("outline", "Slide outline", "Outline the slides in {lang}."),
    ("notes", "Speaker notes", "Write speaker notes in {lang}."),
    ("bullets", "Tighten bullets", "Shorten the bullet points."),
]


class AiState:
    def __init__(self):
        self.lock = threading.Lock()
        # Set while requests may go on; cleared by `hold=1`, which holds every request (the sync
        # pass's probe among them) until `hold=0`.
        self.going = threading.Event()
        self.going.set()
        self.reset()

    def reset(self):
        self.enabled = True
        self.reason = ""
        self.error = ""  # a run answers {"ok": false, "error": this}
        self.status = 200  # a run answers this status
        self.delay_ms = 0
        self.held = []  # the connections of requests that waited for a `hold=0`, in order
        self.max_text_chars = None
        self.requests = []  # {"method", "path", "body", "cookie"}


STATE = AiState()
# A held request is let go after this long at the latest.
HOLD_LIMIT_S = 300


def result_for(body):
    """A run's answer: a formula object for "formula", else a text made from what was sent."""
    action = body.get("action") if isinstance(body, dict) else None
    text = body.get("text", "") if isinstance(body, dict) else ""
    answer = {"ok": True, "sent": {"redacted": False, "text": text}, "meta": {"model": "standin-1"}}
    if action == "formula":
        answer["result"] = {"formula": "=SUMIFS(C:C,A:A,\"Kathmandu\")",
                            "explanation": "Adds column C where column A is Kathmandu."}
    elif action == "clean":
        answer["result"] = "Name\tCity\nAsha\tKathmandu\nBikash\t<b>Pokhara</b>"
    elif action == "bullets":
        answer["result"] = "- First point\n\u2022 Second point"
    elif action == "summarise":
        answer["result"] = "# Summary\n- " + (text[:60] or "nothing") + "\nThat is all."
    else:
        answer["result"] = "Answer to " + str(action) + ": " + text[:60]
    if "@" in text:
        answer["sent"] = {"redacted": True, "text": text.replace("@", " [email removed] ")}
        answer.pop("meta")
        answer["service"] = "Quillmark AI (stand-in)"
    return answer


def still_open(sock):
    """Whether the client still waits on this connection: one that hung up (a client that gave
    up on its answer) reads as ready."""
    try:
        return not select.select([sock], [], [], 0)[0]
    except (OSError, ValueError):
        return False


def handle(handler, method, path, query):
    """Answers an assistant route; False when the path is none of them."""
    if not path.startswith("/v1/docs-ai/"):
        return False
    raw = handler.read_body(limit=1 << 22) if method == "POST" else b""
    with STATE.lock:
        try:
            body = json.loads(raw or b"null")
        except ValueError:
            body = "(not JSON)"
        STATE.requests.append({"method": method, "path": path, "body": body,
                               "cookie": handler.headers.get("Cookie", "")})
        if not STATE.going.is_set():
            STATE.held.append(handler.connection)
    STATE.going.wait(HOLD_LIMIT_S)
    with STATE.lock:
        delay, status, error = STATE.delay_ms, STATE.status, STATE.error
        enabled, reason, limit = STATE.enabled, STATE.reason, STATE.max_text_chars
    if delay:
        time.sleep(delay / 1000)
    if not handler.session():
        handler.send_json({"error": "unauthorized"}, 401)
        return True
    if path == "/v1/docs-ai/status" and method == "GET":
        answer = {"offline_grace_hours": 24, "enabled": enabled, "reason": reason,
                  "actions": [{"id": i, "label": l, "instruction": s} for i, l, s in ACTIONS]}
        if limit is not None:
            answer["max_text_chars"] = limit
        handler.send_json(answer)
        return True
    if path == "/v1/docs-ai/run" and method == "POST":
        if status >= 400 and not error:
            handler.send(status, "<html><body>Service error</body></html>", "text/html")
        elif error:
            handler.send_json({"ok": False, "error": error,
                               "message": "" if error != "dlp_blocked" else "an ID number."},
                              status)
        else:
            handler.send_json(result_for(body), status)
        return True
    handler.send_json({"error": "not_found"}, 404)
    return True


def control(handler, name, query):
    """The test hooks under "/__standin/"; False for a name that is none of them."""
    if name == "docs-ai":
        with STATE.lock:
            if "reset" in query:
                STATE.reset()
                STATE.going.set()
            if "hold" in query:
                if query["hold"][0] in ("0", "false"):
                    STATE.going.set()
                else:
                    STATE.going.clear()
            if "enabled" in query:
                STATE.enabled = query["enabled"][0] not in ("0", "false")
            if "reason" in query:
                STATE.reason = query["reason"][0]
            if "error" in query:
                STATE.error = query["error"][0]
            try:
                if "status" in query:
                    STATE.status = int(query["status"][0])
                if "delay_ms" in query:
                    STATE.delay_ms = int(query["delay_ms"][0])
                if "max_text_chars" in query:
                    v = query["max_text_chars"][0]
                    STATE.max_text_chars = int(v) if v else None
            except ValueError:
                handler.send_json({"error": "bad number"}, 400)
                return True
            answer = {"enabled": STATE.enabled, "reason": STATE.reason, "error": STATE.error,
                      "status": STATE.status, "delay_ms": STATE.delay_ms,
                      "holding": not STATE.going.is_set(), "held": len(STATE.held),
                      "first_held_open": still_open(STATE.held[0]) if STATE.held else None,
                      "max_text_chars": STATE.max_text_chars}
        handler.send_json(answer)
        return True
    if name == "docs-ai-requests":
        with STATE.lock:
            handler.send_json(list(STATE.requests))
        return True
    return False
