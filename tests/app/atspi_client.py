"""The window as a screen reader sees it through the AT-SPI bus.

Starts the window, waits until it shows on the bus, then, through the X
server, tabs to the memo and edits it as a user would: types, deletes,
selects all, deletes the selection, undoes and redoes, types Japanese, and
opens and closes the open dialog. Every step must reach the bus as its
text-changed and text-caret-moved events, and the memo its focus again
when the dialog closes, with the memo's name and the text as the bridge
reads it; exits 1 with what was missing.

usage: atspi_client.py VELLORAN_BINARY
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP = sys.argv[1]
events = []  # (type, detail1, detail2, any_data, source name, source role)
failures = []


def listen(event):
    try:
        name, role = event.source.name, event.source.getRoleName()
    except Exception:  # the source may be gone already
        name, role = "", ""
    data = event.any_data if isinstance(event.any_data, str) else None
    events.append((event.type, event.detail1, event.detail2, data, name, role))


for kind in ("object:text-changed", "object:text-caret-moved", "object:state-changed:focused"):
    pyatspi.Registry.registerEventListener(listen, kind)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def find_memo():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != "velloran":
            continue
        found = pyatspi.utils.findDescendant(
            app, lambda a: a is not None and a.getRoleName() == "text")
        if found is not None:
            return found
    return None


# Each step: keys to send, then what the bus must have told of them, as
# (type, detail1, detail2, text) with None for a detail not checked.
STEPS = [
    ("type abc", [("object:text-changed:insert", 0, 1, "a"), ("object:text-caret-moved", 1, None, None),
                  ("object:text-changed:insert", 1, 1, "b"), ("object:text-caret-moved", 2, None, None),
                  ("object:text-changed:insert", 2, 1, "c"), ("object:text-caret-moved", 3, None, None)]),
    ("key BackSpace", [("object:text-changed:delete", 2, 1, "c"), ("object:text-caret-moved", 2, None, None)]),
    ("key ctrl+a Delete", [("object:text-changed:delete", 0, 2, "ab"),
                           ("object:text-caret-moved", 0, None, None)]),
    ("key ctrl+z", [("object:text-changed:insert", 0, 2, "ab")]),
    ("key ctrl+y", [("object:text-changed:delete", 0, 2, "ab")]),
    ("type 日本", [("object:text-changed:insert", 0, 1, "日"), ("object:text-changed:insert", 1, 1, "本"),
                 ("object:text-caret-moved", 2, None, None)]),
]


def matches(seen, want):
    kind, d1, d2, text = want
    return (seen[0] == kind and (d1 is None or seen[1] == d1) and (d2 is None or seen[2] == d2)
            and (text is None or seen[3] == text))


def wait_for(wanted, seconds):
    """Lets the main loop run until wanted appear in order among the
    events from now on, or seconds pass; returns those missing."""
    start = len(events)
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        seen = events[start:]
        i = 0
        for event in seen:
            if i < len(wanted) and matches(event, wanted[i]):
                i += 1
        if i == len(wanted) or time.monotonic() > deadline:
            return wanted[i:]
        context.iteration(False)
        time.sleep(0.01)


def wait_until(condition, seconds):
    """Lets the main loop run until condition() holds or seconds pass."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        GLib.MainContext.default().iteration(False)
        time.sleep(0.01)
    return True


def run():
    window = subprocess.Popen([APP], stdout=subprocess.DEVNULL)
    try:
        memo = None
        deadline = time.monotonic() + 30
        while memo is None and time.monotonic() < deadline:
            GLib.MainContext.default().iteration(False)
            memo = find_memo()
            time.sleep(0.1)
        if memo is None:
            failures.append("the window's memo never showed on the bus")
            return
        if memo.name != "文章":
            failures.append(f"the memo is named {memo.name!r}, not '文章'")
        # There is no window manager: the window is given the keyboard by hand.
        main_window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class", "velloran"],
                                     capture_output=True, text=True, timeout=20).stdout.split()[0]
        xdotool("windowfocus", "--sync", main_window)
        # Tab until the memo has the focus (the tab order leads to it from
        # any control); the bus must say so each time.
        def focused_source():
            got = [e for e in events if e[0] == "object:state-changed:focused" and e[1] == 1]
            return got[-1][4:] if got else None

        def focused_now():
            source = focused_source()
            return source[1] if source else None
        wait_for([("object:state-changed:focused", 1, None, None)], 5)
        for _ in range(6):
            if focused_now() == "text":
                break
            xdotool("key", "Tab")
            wait_for([("object:state-changed:focused", 1, None, None)], 5)
        if focused_now() != "text":
            failures.append(f"Tab never gave the memo the focus: it went to {focused_now()}")
            return
        for keys, wanted in STEPS:
            words = keys.split(" ", 1)
            if words[0] == "type":
                xdotool("type", "--delay", "80", words[1])
            else:
                xdotool("key", "--delay", "80", *words[1].split())
            missing = wait_for(wanted, 10)
            if missing:
                failures.append(f"{keys}: the bus was not told {missing}")
        # The open dialog, closed: the memo is announced again.
        xdotool("key", "alt+l")
        missing = wait_for([("object:state-changed:focused", 0, None, None)], 10)
        dialog = None
        deadline = time.monotonic() + 10
        while dialog is None and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "velloran"],
                                   capture_output=True, text=True, timeout=10).stdout.split()
            others = [w for w in found if w != main_window]
            dialog = others[0] if others else None
            GLib.MainContext.default().iteration(False)
        if dialog is None:
            failures.append("Alt+L showed no open dialog")
        else:
            xdotool("windowfocus", "--sync", dialog)
            # The dialog's own fields take the focus first; Escape closes it.
            wait_until(lambda: focused_source() == ("File name:", "text"), 5)
            xdotool("key", "Escape")

            def shown():
                return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "velloran"],
                                      capture_output=True, text=True, timeout=10).stdout.split()
            if not wait_until(lambda: shown() == [main_window], 10):
                failures.append("Escape did not close the open dialog")
            # What a window manager does as a dialog closes: the keyboard goes
            # back to the window it belonged to.
            xdotool("windowfocus", "--sync", main_window)
            if not wait_until(lambda: focused_source() == ("文章", "text"), 10):
                failures.append(f"the dialog closed, and the focus went to {focused_source()}")
        text = memo.queryText()
        if text.getText(0, -1) != "日本" or text.characterCount != 2 or text.caretOffset != 2:
            failures.append(f"the memo reads {text.getText(0, -1)!r}, {text.characterCount} "
                            f"characters, caret at {text.caretOffset}")
    finally:
        window.terminate()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()


run()
if failures:
    for f in failures:
        print("FAIL:", f)
    print("events seen:")
    for e in events:
        print("  ", e)
    sys.exit(1)
print("every change and caret move reached the bus")
