"""What the whole program costs with ten pages of ten local sites open: the real quillmark (its
main window and its browser windows) and every process below it, as PSS from
/proc/PID/smaps_rollup (pages shared between processes count once), USS and the dirty pages.
Two starts: the ten tabs in one window, and the ten tabs over two plain windows and a private
one. A third start has the ten tabs in one window with Debian's EasyList and EasyPrivacy
published as the block-list set: measured a minute after the browser took and compiled them,
with the main process's own PSS beside the totals ("main_pss_mib").

Needs a private session with its own network (the stand-in service takes port 443):
  tests/run-in-session.sh --wm --net -- python3 bench/gtk/bench_browser_memory.py [BUILD_DIR]
BUILD_DIR defaults to build/. Prints one line per process and the totals as JSON; a screenshot of
each start lands in BUILD_DIR/tests/e2e/screenshots/.
"""
import http.server
import importlib.util
import json
import os
import sys
import threading
import time
import urllib.request
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE / "build").resolve()
os.environ.setdefault("QM_SOURCE_DIR", str(SOURCE))
os.environ.setdefault("QM_BUILD_DIR", str(BUILD))
os.environ.setdefault("QM_PROGRAM", str(BUILD / "src/app/quillmark"))
sys.path.insert(0, str(SOURCE / "tests/e2e"))

from harness import (Program, Standin, one_page_handler, processes_below,  # noqa: E402
                     screenshot, sign_in_first, wait_until)

TABS = 10
SETTLE_S = 8  # the engine frees its start-up buffers and the pages go idle
# Not the chrome view's empty first document, which has no bridge.
CHROME_READY = ("location.href.startsWith('qmapp://localhost/browser/chrome.html') && "
                "document.readyState === 'complete'")
BROWSER = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmark.desktop" / "browser"


def page(n):
    """A plain article page with a style sheet, a script and a form: no outside resources."""
    rows = "".join(f"<li>Item {i} of the list on site {n}</li>" for i in range(40))
    text = " ".join(["Quillmark measures the memory of a page like this one."] * 30)
    return (f"<!doctype html><html><head><meta charset=utf-8><title>Site {n}</title><style>"
            "body{font:16px/1.5 sans-serif;margin:2em auto;max-width:44em}"
            "h1{color:#245}li:nth-child(odd){background:#eef}</style></head><body>"
            f"<h1>Local site {n}</h1><p>{text}</p><ul>{rows}</ul>"
            "<form><input name=q placeholder=Search><button>Go</button></form>"
            "<script>document.querySelectorAll('li').forEach(function(li,i){"
            "li.title='row '+i;});window.__ready=true;</script></body></html>").encode()


def serve(host, body):
    server = http.server.ThreadingHTTPServer((host, 0), one_page_handler(body))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def family(root):
    """The process and every process below it, as pid: name."""
    stat = Path(f"/proc/{root}/stat").read_text()
    return {root: stat[stat.find("(") + 1:stat.rfind(")")], **processes_below(root)}


def kib(pid, file, key):
    try:
        for line in Path(f"/proc/{pid}/{file}").read_text().splitlines():
            if line.startswith(key):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def dirty_by_mapping(pid):
    """Private_Dirty in KiB of each file the process maps (relocated library data above all), and
    of its anonymous memory and heap as "[anon]"."""
    out, name = {}, None
    try:
        lines = Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return out
    for line in lines:
        head = line.split(maxsplit=5)
        if not head[0].endswith(":"):
            name = head[5] if len(head) > 5 and head[5].startswith("/") else "[anon]"
        elif head[0] == "Private_Dirty:":
            out[name] = out.get(name, 0) + int(head[1])
    return out


def measure(root):
    """PSS, USS (the pages no other process maps), dirty (the pages this process wrote: its heaps,
    stacks and the libraries' relocated data) and RSS of the process and everything below it, by
    process name. PSS shares a page among every process that maps it, those of other programs
    too, and a library page only this program reads leaves USS once another program reads it, so
    both move with what else runs on the machine; dirty does not (but a program file written
    moments before counts as dirty until the system has written it out)."""
    rows = []
    web = {}
    for pid, name in sorted(family(root).items()):
        rollup = {key: kib(pid, "smaps_rollup", key + ":")
                  for key in ("Pss", "Private_Clean", "Private_Dirty")}
        rows.append((pid, name, rollup["Pss"], rollup["Private_Clean"] + rollup["Private_Dirty"],
                     rollup["Private_Dirty"], kib(pid, "status", "VmRSS:")))
        if name == "WebKitWebProces":
            for mapping, size in dirty_by_mapping(pid).items():
                web[mapping] = web.get(mapping, 0) + size
    kinds = {}
    for pid, name, pss, uss, dirty, rss in rows:
        print(f"{pid:>8} {name:<16} pss {pss / 1024:7.1f} MiB  uss {uss / 1024:7.1f} MiB"
              f"  dirty {dirty / 1024:7.1f} MiB  rss {rss / 1024:7.1f} MiB")
        kind = kinds.setdefault(name, {"processes": 0, "pss_mib": 0.0, "uss_mib": 0.0,
                                       "dirty_mib": 0.0})
        kind["processes"] += 1
        kind["pss_mib"] = round(kind["pss_mib"] + pss / 1024, 1)
        kind["uss_mib"] = round(kind["uss_mib"] + uss / 1024, 1)
        kind["dirty_mib"] = round(kind["dirty_mib"] + dirty / 1024, 1)
    # Where the web processes' own memory goes: the engine's libraries (each process relocates
    # its own copy of their data) beside the heaps.
    heaviest = sorted(web.items(), key=lambda kv: -kv[1])[:8]
    return {"pss_mib": round(sum(r[2] for r in rows) / 1024, 1),
            "uss_mib": round(sum(r[3] for r in rows) / 1024, 1),
            "dirty_mib": round(sum(r[4] for r in rows) / 1024, 1),
            "rss_mib": round(sum(r[5] for r in rows) / 1024, 1),
            "processes": len(rows), "by_name": kinds,
            "web_dirty_by_mapping_mib": {Path(m).name if m.startswith("/") else m:
                                         round(k / 1024, 1) for m, k in heaviest}}


LISTS_SETTLE_S = 60  # the pages and the compiles done, what the program keeps is left
LISTS_ENV = {"QM_SHIELDS_FIRST_CHECK_MS": "2000"}


def publish_debian_lists(standin):
    """Publishes the stand-in's demo set (Debian's lists); answers its version."""
    sys.path.insert(0, str(SOURCE / "tools/standin"))  # its own modules
    spec = importlib.util.spec_from_file_location("standin", SOURCE / "tools/standin/standin.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    body = module.debian_blocklist_body()
    request = urllib.request.Request("https://127.0.0.1/__standin/blocklists", method="POST",
                                     data=json.dumps(body).encode())
    with urllib.request.urlopen(request, context=standin.ctx, timeout=60) as answer:
        assert answer.status == 200, answer.status
    return body["version"]


def lists_compiled(version):
    """Whether the filter store holds every part of the set's network and cosmetic lists."""
    store = BROWSER / "content-filters"
    names = [f.name for f in store.glob("ContentRuleList-qm-*")] if store.exists() else []
    for group in ("network", "cosmetic"):
        prefix = f"ContentRuleList-qm-{group}-{version}-"
        parts = [n.rsplit("-", 1)[1] for n in names if n.startswith(prefix)]
        if not parts or len(parts) != int(parts[0].split("of")[1]):
            return False
    return True


def run_real_lists(standin, urls):
    """The ten tabs in one window while the browser takes the real lists, measured once they
    are compiled and have settled."""
    version = publish_debian_lists(standin)
    tabs = [{"url": u, "pinned": False} for u in urls]
    (BROWSER / "session.json").write_text(
        json.dumps({"saved": 1, "windows": [{"n": 1, "active": 0, "tabs": tabs}]}))
    app = Program("--autostart", env=LISTS_ENV)
    try:
        app.wait_ready()
        wait_until(lambda: lists_compiled(version), timeout=600, step=1,
                   what="the real lists compiled")
        time.sleep(LISTS_SETTLE_S)
        screenshot("bench-browser-memory-real_lists")
        print("== real_lists: 1 window, Debian's EasyList and EasyPrivacy")
        result = measure(app.proc.pid)
        result["main_pss_mib"] = round(kib(app.proc.pid, "smaps_rollup", "Pss:") / 1024, 1)
        return result
    finally:
        app.stop()


def run(name, urls, windows, private_tabs):
    """One start of the program: `windows` normal windows restored from the saved session, the
    urls dealt out over them in turn, and the last `private_tabs` urls in one private window."""
    shared = urls[:len(urls) - private_tabs]
    saved = [{"n": w + 1, "active": 0,
              "tabs": [{"url": u, "pinned": False} for u in shared[w::windows]]}
             for w in range(windows)]
    (BROWSER / "session.json").write_text(json.dumps({"saved": 1, "windows": saved}))
    app = Program("--autostart")
    try:
        app.wait_ready()

        def tabs():
            return [v["label"] for label, w in app.state().items() if label.startswith("browser-")
                    for v in w["views"] if v["label"].startswith("btab-")]

        def chromes():
            return [v["label"] for label, w in app.state().items() if label.startswith("browser-")
                    for v in w["views"] if v["label"].startswith("bchrome-")]

        wait_until(lambda: len(tabs()) == len(shared), timeout=120, what="the restored tabs")
        if private_tabs:
            first = urls[len(shared)]
            wait_until(lambda: app.eval(CHROME_READY, chromes()[0]), timeout=120,
                       what="the chrome page")
            app.invoke("browser_chrome", {"op": "new_window",
                                          "args": {"url": first, "private": True}}, chromes()[0])
            wait_until(lambda: len(chromes()) == windows + 1, timeout=120,
                       what="the private window")
            private = sorted(chromes(), key=lambda c: int(c.split("-")[1]))[-1]
            wait_until(lambda: app.eval(CHROME_READY, private), timeout=120,
                       what="the private chrome page")
            for url in urls[len(shared) + 1:]:
                app.invoke("browser_chrome", {"op": "new_tab", "args": {"url": url}}, private)
        wait_until(lambda: len(tabs()) == len(urls), timeout=120, what="all tabs")
        for tab in tabs():
            wait_until(lambda: app.eval("window.__ready === true", tab), timeout=120,
                       what=f"the page of {tab}")
        wait_until(lambda: app.eval("document.readyState", "main") == "complete", timeout=120,
                   what="the main window's page")
        time.sleep(SETTLE_S)
        screenshot(f"bench-browser-memory-{name}")
        print(f"== {name}: {windows} window(s), {private_tabs} private tab(s)")
        return measure(app.proc.pid)
    finally:
        app.stop()


def main():
    servers = [serve(f"127.0.0.{10 + n}", page(n)) for n in range(1, TABS + 1)]
    urls = [f"http://127.0.0.{10 + n}:{s.server_port}/" for n, s in enumerate(servers, 1)]
    BROWSER.mkdir(parents=True, exist_ok=True)
    (BROWSER / "settings.json").write_text(json.dumps({"open_at_login": True}))
    standin = Standin()
    results = {}
    try:
        # A start at login opens the browser only for a user signed in.
        sign_in_first()
        results["one_window"] = run("one_window", urls, 1, 0)
        results["three_windows"] = run("three_windows", urls, 2, 3)
        # Last: the set stays published.
        results["real_lists"] = run_real_lists(standin, urls)
    finally:
        standin.stop()
        for s in servers:
            s.shutdown()
    print(json.dumps(results, indent=1))


if __name__ == "__main__":
    main()
