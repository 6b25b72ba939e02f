#!/usr/bin/python3
"""The login form over the real AT-SPI bus, as a screen reader hears it
while a user tabs into its fields and types: a field that takes the focus
is announced before any caret or selection event of its own, and the
password field's events and text give its mask, never its characters.

Runs inside a private desktop (tests/support/desktop_session.py) with a
window manager, so that the keys that xdotool types reach the client.
Usage: atspi_password.py CLIENT. Exits 77 (skipped) without pyatspi or
xdotool.
"""

import shutil
import subprocess
import sys

try:
    import pyatspi
    # The tree walk and the waits of the other test over the bus.
    from atspi_tree import children, walk
    from atspi_tree import wait_for as atspi_wait_for
except ImportError:
    pyatspi = None

SKIPPED = 77
APP_NAME = "nuvelta_orca_client"
LOGIN_NAME = "E-mail lub nazwa użytkownika"
PASSWORD_NAME = "Hasło"
PASSWORD = "nuvelta123"
MASK = "\u2022"
LIMIT_SECONDS = 20
EVENTS = ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed",
          "object:state-changed:focused", "focus:")


def wait_for(condition, what):
    """Runs the event loop until condition() gives something true."""
    found = atspi_wait_for(condition, LIMIT_SECONDS)
    if not found:
        raise AssertionError("not within %d s: %s" % (LIMIT_SECONDS, what))
    return found


def find_application():
    def found():
        for application in children(pyatspi.Registry.getDesktop(0)):
            if application.name == APP_NAME:
                return application
        return None
    return wait_for(found, "the client on the bus")


class Recorder:
    """Every event of the fields, in the order the bus delivered them."""

    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self.on_event, *EVENTS)

    def on_event(self, event):
        try:
            name = event.source.name
        except Exception:  # the source may be gone already
            name = None
        self.events.append((event.type, name, event.detail1, event.any_data))

    def since(self, start, field=None):
        return [event for event in self.events[start:] if field is None or event[1] == field]


def is_focus(event):
    kind, _, detail1, _ = event
    return kind == "focus:" or (kind.startswith("object:state-changed:focused") and detail1 == 1)


def press(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--clearmodifiers", "--delay", "40", text], check=True)


def check_focus_first(recorder, start, field, failures):
    """The field's first event after `start` announces its focus."""
    events = wait_for(lambda: [e for e in recorder.since(start, field) if is_focus(e)] and
                      recorder.since(start, field), "the focus of %r" % field)
    if not is_focus(events[0]):
        failures.append("%r sent %r before its focus: %r" % (field, events[0][0], events))
    else:
        print("%r: focus first, then %s" % (field, [e[0] for e in events[1:]]))


def main():
    if pyatspi is None or shutil.which("xdotool") is None:
        print("skipped: no pyatspi or xdotool")
        return SKIPPED
    client = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, text=True)
    failures = []
    try:
        if client.stdout.readline().strip() != "ready":
            print("FAIL: the client did not start")
            return 1
        application = find_application()
        recorder = Recorder()

        def field(name, roles):
            return wait_for(lambda: next((node for node in walk(application)
                                          if node.name == name and node.getRole() in roles), None),
                            "the field %r" % name)

        login = field(LOGIN_NAME, (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY))
        password = field(PASSWORD_NAME, (pyatspi.ROLE_PASSWORD_TEXT,))
        login.queryComponent().grabFocus()
        wait_for(lambda: [e for e in recorder.since(0, LOGIN_NAME) if is_focus(e)],
                 "the login field's focus")

        # The login field's own characters arrive as typed: the bus carries
        # this test's events.
        start = len(recorder.events)
        type_text("ola")
        inserted = wait_for(lambda: len([e for e in recorder.since(start, LOGIN_NAME)
                                         if e[0] == "object:text-changed:insert"]) >= 3 and
                            [e[3] for e in recorder.since(start, LOGIN_NAME)
                             if e[0] == "object:text-changed:insert"],
                            "the login's text events")
        if "".join(inserted) != "ola":
            failures.append("the login field's insertions: %r" % inserted)

        # Tab into the empty password field, and in again once it holds text
        # (the entry then selects it all on the way in).
        start = len(recorder.events)
        press("Tab")
        check_focus_first(recorder, start, PASSWORD_NAME, failures)

        start = len(recorder.events)
        type_text(PASSWORD)
        changes = wait_for(lambda: len([e for e in recorder.since(start, PASSWORD_NAME)
                                        if e[0] == "object:text-changed:insert"])
                           >= len(PASSWORD) and
                           [e for e in recorder.since(start, PASSWORD_NAME)
                            if e[0].startswith("object:text-changed")],
                           "the password's text events")
        start = len(recorder.events)
        press("BackSpace")
        changes += wait_for(lambda: [e for e in recorder.since(start, PASSWORD_NAME)
                                     if e[0] == "object:text-changed:delete"],
                            "the password's deletion")
        for kind, _, _, data in changes:
            if data != MASK:
                failures.append("the password field sent %s with %r" % (kind, data))
        print("the password field's text events:", [(e[0], e[3]) for e in changes])

        text = password.queryText()
        shown = text.getText(0, -1)
        if text.characterCount != len(PASSWORD) - 1 or set(shown) - {MASK}:
            failures.append("the password field's text: %r of %d characters"
                            % (shown, text.characterCount))
        print("the password field's text interface: %r of %d characters"
              % (shown, text.characterCount))

        start = len(recorder.events)
        press("shift+Tab")
        check_focus_first(recorder, start, LOGIN_NAME, failures)
        start = len(recorder.events)
        press("Tab")
        check_focus_first(recorder, start, PASSWORD_NAME, failures)

        for kind, name, _, data in recorder.events:
            if isinstance(data, str) and any(PASSWORD[i:i + 3] in data
                                             for i in range(len(PASSWORD) - 2)):
                failures.append("%s of %r carried %r" % (kind, name, data))
    except AssertionError as problem:
        failures.append(str(problem))
    finally:
        client.terminate()
        try:
            client.wait(10)
        except subprocess.TimeoutExpired:
            client.kill()
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
