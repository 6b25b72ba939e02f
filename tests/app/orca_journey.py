#!/usr/bin/python3
"""A blind user's whole journey through the client with a real screen
reader, by keys alone: log in, browse a hot row and the grid, open a title,
buy it, play it, look at the profile and the balance, log out.

Runs inside a private desktop (tests/support/desktop_session.py: X server,
window manager, D-Bus session, private home). It starts speech-dispatcher
(its dummy voice, whose sound goes to an ALSA "file" device that writes to
/dev/null), Orca with its debug output on a pseudo-terminal (so that every
line arrives as soon as it is written), and the client against its
scriptable service; then it presses the keys of each step of JOURNEY and
waits until Orca's "SPEECH OUTPUT:" lines show what the step expects.

A step's `says` is what Orca must say, in order (other lines may come in
between); each entry is a regular expression searched for in one line.
A step whose `today` is set is one that the client still gets wrong: the
test asserts `today` (what Orca says now) and that `says` is not said, so
that it passes on today's client and fails, asking to be flipped, as soon as
the client is fixed. To flip a step, delete its `today` and `complaint`.
The keys of a step follow from where the steps before it left the focus:
a fix that moves the focus elsewhere (where the first Tab goes, where it
returns after a purchase) changes the keys of the steps after it as well.

Usage: orca_journey.py CLIENT. Exits 77 (skipped) without Orca or its tools.
"""

import collections
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import threading
import time
import tty

SKIPPED = 77
# Generous bounds: a step normally takes well under a second.
STEP_LIMIT_SECONDS = 20
START_LIMIT_SECONDS = 30

# The account of the scripted service (tests/app/orca_client.cpp).
LOGIN = "ola"
PASSWORD = "nuvelta123"
# The password field shows every character as this mask.
MASK = "\u2022"
FSI, PDI = "\u2068", "\u2069"

Step = collections.namedtuple(
    "Step", "name keys says today complaint only player requests",
    defaults=(None, None, None, False, ()))


def keys(*names):
    return ("key",) + names


def typed(text):
    return ("type", text)


# The journey. `keys`: ("key", keysym...) or ("type", text); None for the
# start. `only`: every line said in the step (up to what the next step
# expects last) must match one of these or the next step's `says`.
# `player`: the step starts the player. `requests`: the
# operations that the step asks the service for, in order; the next step's
# keys wait until they have been answered and the client has taken the
# answers in (keys that come while the window waits for the service wait
# too, but screen readers never hear them and shortcuts among them are lost).
JOURNEY = [
    Step("the window opens", None,
         says=[r"^NUVELTA — Oglądaj więcej frame"]),
    Step("the first Tab", keys("Tab"),
         says=[r"^tab$", r"^E-mail lub nazwa użytkownika text"]),
    Step("type the login", typed(LOGIN),
         says=[r"^o$", r"^l$", r"^a$"]),
    Step("Tab into the password field", keys("Tab"),
         says=[r"^tab$", r"^Hasło password text"]),
    Step("type the password", typed(PASSWORD),
         says=[],
         only=[re.escape(MASK)]),
    # Orca echoes no key in a password field, Tab included.
    Step("Tab to the login button", keys("Tab"),
         says=[r"^Zaloguj się push button\.?$"]),
    Step("Tab to the reset link", keys("Tab"),
         says=[r"^tab$", r"^Zapomniałeś hasła\? push button\.?$"]),
    # A tab that has the focus is the selected one: Orca does not say so.
    Step("Tab to the first menu entry", keys("Tab"),
         says=[r"^tab$", r"^🔐 Logowanie page tab\.?$"]),
    Step("Tab to the second menu entry", keys("Tab"),
         says=[r"^tab$", r"^🎬 Baza filmów page tab"]),
    Step("Tab to the third menu entry", keys("Tab"),
         says=[r"^tab$", r"^👤 Mój profil page tab"]),
    Step("Tab back into the login field", keys("Tab"),
         says=[r"^tab$", r"^E-mail lub nazwa użytkownika text"]),
    # Enter in either login field logs in.
    Step("Enter logs in", keys("Return"),
         requests=["login"],
         says=[r"^alert Sukces\.$", r"^Zalogowano pomyślnie!$", r"^OK push button\.$"]),
    Step("Enter closes the box", keys("Return"),
         requests=["movies", "profile", "get_hot"],
         says=[r"^🎬 Baza filmów page tab"]),
    Step("Tab to the third menu entry, logged in", keys("Tab"),
         says=[r"^tab$", r"^👤 Mój profil page tab"]),
    Step("Tab to the search field", keys("Tab"),
         says=[r"^tab$", r"^Szukaj text"]),
    Step("Tab to the genre button", keys("Tab"),
         says=[r"^tab$", r"^Gatunek: Wszystkie push button"]),
    Step("Tab into the first hot row", keys("Tab"),
         says=[r"^tab$", r"Film numer 10.*1 z 3"]),
    Step("Right to the next hot tile", keys("Right"),
         says=[r"Film numer 9.*2 z 3"]),
    Step("Tab into the second hot row", keys("Tab"),
         says=[r"^tab$", r"Film numer 3.*1 z 2"]),
    Step("Tab into the grid", keys("Tab"),
         says=[r"^tab$", r"Film numer 1.*1 z 10"]),
    Step("Right to the second tile", keys("Right"),
         says=[r"Film numer 2.*2 z 10"]),
    Step("Tab to the tile's details button", keys("Tab"),
         says=[r"^tab$", r"^Szczegóły: Film numer 2 push button"]),
    Step("Enter opens the details window", keys("Return"),
         says=[r"^return$", r"^Film numer 2 dialog", r"^Opis"]),
    Step("Tab to the buy button", keys("Tab"),
         says=[r"^tab$", r"^KUP push button\.$"]),
    Step("Enter buys the title", keys("Return"),
         requests=["purchase"],
         says=[r"^return$", r"^alert Sukces\.$", r"^Zakup zakończony powodzeniem\.$",
               r"^OK push button\.$"]),
    Step("Enter closes the box", keys("Return"),
         requests=["profile"],
         says=[r"^return$", r"^Film numer 2 dialog", r"^KUP push button\.$"]),
    Step("Escape closes the details window", keys("Escape"),
         says=[r"^escape$", r"Szczegóły: Film numer 2"]),
    Step("Tab to the tile's open button", keys("Tab"),
         says=[r"^tab$", r"^Otwórz: Film numer 2 push button"]),
    Step("Enter plays the title", keys("Return"),
         says=[r"^return$"],
         requests=["stream"],
         player=True),
    # Tab from the grid runs on to the top bar and the menu. (Not Ctrl+F and
    # Shift+Tab: a key released in the search field rebuilds the grid 250 ms
    # later, and when Orca comes to the search field only after the tile it
    # leaves has gone, it says nothing of it.)
    Step("Tab from the grid to the logout glyph", keys("Tab"),
         says=[r"^tab$", r"^Wyloguj push button\.$"]),
    Step("Tab to the first menu entry, logged in", keys("Tab"),
         says=[r"^tab$", r"^🔐 Logowanie page tab"]),
    Step("Tab to the second menu entry, logged in", keys("Tab"),
         says=[r"^tab$", r"^🎬 Baza filmów page tab"]),
    Step("Tab to the profile's menu entry", keys("Tab"),
         says=[r"^tab$", r"^👤 Mój profil page tab"]),
    # Space selects the tab, and Orca says that it is selected now.
    Step("Enter opens the profile", keys("Return"),
         requests=["profile"],
         says=[r"^return$"]),
    Step("Tab to the top-up button", keys("Tab"),
         says=[r"^tab$", r"^DOŁADUJ KONTO push button\.$"]),
    Step("flat review reads the line above: the balance", keys("KP_Home"),
         says=[r"^110 pkt$"]),
    Step("Tab to the purchases", keys("Tab"),
         says=[r"^tab$", r"^Zakupione filmy\.$", r"^table with 1 row 3 columns\.?$",
               r"^2\.$", r"^Film numer 2\.$", r"^2024-05-01\.$"]),
    Step("Tab to the logout glyph", keys("Tab"),
         says=[r"^tab$", r"^Wyloguj push button\.$"]),
    Step("Enter logs out", keys("Return"),
         says=[r"^return$", r"^alert Informacja\.$", r"^Wylogowano\.$", r"^OK push button\.$"]),
    # The glyph does nothing once logged out: the keyboard is on the login
    # name, whose field kept it, on the login tab in front (the password
    # field is empty).
    Step("Enter closes the box", keys("Return"),
         says=[r"^return$", r"^E-mail lub nazwa użytkownika text\.$"]),
]

# What is never said, in any step.
NEVER = [re.escape(PASSWORD)]


class Speech:
    """Orca's speech as its debug output tells it, line by line, read from a
    pseudo-terminal as Orca writes it; the whole output is kept in a file."""

    LINE = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - SPEECH OUTPUT: '(.*)'")

    def __init__(self, copy_path):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave_path = os.ttyname(slave)
        self._slave = slave
        self.lines = []
        self.everything = []
        self._changed = threading.Condition()
        self._copy = open(copy_path, "w", encoding="utf-8", errors="replace")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        pending = b""
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 1)
                if not ready:
                    continue
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self._changed:
                for raw in complete:
                    text = raw.decode("utf-8", errors="replace").rstrip("\r")
                    self._copy.write(text + "\n")
                    self.everything.append(text)
                    match = self.LINE.match(text)
                    if match:
                        self.lines.append(spoken(match.group(1)))
                self._copy.flush()
                self._changed.notify_all()

    def wait(self, condition, limit):
        """Waits until condition(lines) gives something other than None."""
        deadline = time.monotonic() + limit
        with self._changed:
            while True:
                found = condition(self.lines)
                if found is not None:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(left)

    def snapshot(self):
        with self._changed:
            return list(self.lines)


def spoken(logged):
    """One utterance as Orca logged it, without the voice it gave it: the
    text ends at the quote before the voice's description (or before nothing)."""
    text = re.sub(r"'\s*(voice=\S+)?\s*[\[{].*$", "", logged)
    if text.endswith("'"):
        text = text[:-1]
    return " ".join(text.split())


def match_in_order(patterns, lines, start):
    """The positions of lines that match `patterns` one after another, from
    `start`; None when not all are there."""
    found, position = [], start
    for pattern in patterns:
        while position < len(lines) and not re.search(pattern, lines[position]):
            position += 1
        if position == len(lines):
            return None
        found.append(position)
        position += 1
    return found


class Client:
    """The client program, its standard output read line by line."""

    def __init__(self, program, log_path):
        self.lines = []
        self._changed = threading.Condition()
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._log, text=True)
        self._syncs = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self._changed:
                self.lines.append(line.rstrip("\n"))
                self._changed.notify_all()

    def line_count(self):
        with self._changed:
            return len(self.lines)

    def requests_since(self, mark):
        with self._changed:
            return [line[len("request: "):] for line in self.lines[mark:]
                    if line.startswith("request: ")]

    def wait_for_requests(self, mark, endpoints, limit):
        """Waits until the service has been asked for `endpoints`, in order,
        since line `mark`."""
        deadline = time.monotonic() + limit
        with self._changed:
            while True:
                asked = [line[len("request: "):] for line in self.lines[mark:]
                         if line.startswith("request: ")]
                if asked[:len(endpoints)] == list(endpoints):
                    return True
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    return False
                self._changed.wait(min(left, 0.5))

    def sync(self, limit):
        """Waits until no exchange with the service is in progress, as a user
        waits for the answer before the next key: keys that come during an
        exchange wait for it, and screen readers never hear them."""
        self._syncs += 1
        token = "synced %d" % self._syncs
        self.process.stdin.write("sync %d\n" % self._syncs)
        self.process.stdin.flush()
        return self.wait_for_line(token, limit) is not None

    def wait_for_line(self, prefix, limit):
        deadline = time.monotonic() + limit
        with self._changed:
            while True:
                found = [line for line in self.lines if line.startswith(prefix)]
                if found:
                    return found
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    return None
                self._changed.wait(min(left, 0.5))


def press(action):
    kind, *what = action
    if kind == "key":
        command = ["xdotool", "key", "--clearmodifiers"] + list(what)
    else:
        command = ["xdotool", "type", "--clearmodifiers", "--delay", "40"] + list(what)
    subprocess.run(command, check=True)


def describe(action):
    if action is None:
        return "(start)"
    kind, *what = action
    return " ".join(what) if kind == "key" else "type %r" % what[0]


def start_speech_server(work):
    """speech-dispatcher with its dummy voice, whose sound goes to ALSA's
    default device: a "file" device writing to /dev/null."""
    home = os.environ["HOME"]
    with open(os.path.join(home, ".asoundrc"), "w") as alsa:
        alsa.write('pcm.!default { type file slave.pcm "null" file "/dev/null" format "raw" }\n')
    config = os.path.join(work, "speech-dispatcher")
    os.makedirs(config)
    with open(os.path.join(config, "speechd.conf"), "w") as conf:
        conf.write('AudioOutputMethod "alsa"\n'
                   'AddModule "dummy" "sd_dummy" ""\n'
                   'DefaultModule dummy\n'
                   'LogLevel 3\n')
    socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "speechd.sock")
    log = open(os.path.join(work, "speech-dispatcher.out"), "wb")
    server = subprocess.Popen(
        ["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", config,
         "--communication-method", "unix_socket", "--socket-path", socket, "--log-dir", work],
        stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + START_LIMIT_SECONDS
    while not os.path.exists(socket):
        if server.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("speech-dispatcher did not start")
        time.sleep(0.05)
    os.environ["SPEECHD_ADDRESS"] = "unix_socket:" + socket
    return server


def start_screen_reader(work, speech):
    preferences = os.path.join(work, "orca")
    os.makedirs(preferences)
    log = open(os.path.join(work, "orca.out"), "wb")
    # Speech alone, as for a user without a braille display: Orca then does
    # not try to reach one at every change.
    orca = subprocess.Popen(["orca", "--user-prefs", preferences,
                             "--disable", "braille,braille-monitor,mouse-review,sound",
                             "--debug-file", speech.slave_path],
                            stdout=log, stderr=subprocess.STDOUT)
    if speech.wait(lambda lines: True if "Screen reader on." in lines else None,
                   START_LIMIT_SECONDS) is None:
        raise RuntimeError("Orca did not say that it is on")
    return orca


class Journey:
    def __init__(self, speech, client):
        self.speech = speech
        self.client = client
        self.anchor = 0  # the line after the last one that a step matched
        self.records = []  # (step, first line of the step, positions matched)
        self.failures = []

    def run_step(self, step):
        start = self.anchor
        mark = self.client.line_count()
        if step.keys is not None:
            press(step.keys)
        wanted = step.today if step.today is not None else step.says

        def outcome(lines):
            got = match_in_order(wanted, lines, start)
            if got is not None:
                return ("as expected", got)
            if step.today is not None:
                fixed = match_in_order(step.says, lines, start)
                if fixed is not None:
                    return ("fixed", fixed)
            return None

        result = self.speech.wait(outcome, STEP_LIMIT_SECONDS)
        lines = self.speech.snapshot()
        if result is None:
            self.failures.append("step %r: Orca did not say %r; it said %r"
                                 % (step.name, wanted, lines[start:]))
            self.records.append((step, start, []))
            return False
        verdict, positions = result
        if verdict == "fixed":
            self.failures.append(
                "step %r now says what it should (%r), no longer what it said before: flip it "
                "(delete its today and complaint)" % (step.name, step.says))
        if step.player and self.client.wait_for_line("player:", STEP_LIMIT_SECONDS) is None:
            self.failures.append("step %r: the player was not started" % step.name)
        if not self.client.wait_for_requests(mark, step.requests, STEP_LIMIT_SECONDS):
            self.failures.append("step %r: the client did not ask the service for %r; it asked "
                                 "for %r" % (step.name, step.requests,
                                             self.client.requests_since(mark)))
            return False
        if not self.client.sync(STEP_LIMIT_SECONDS):
            self.failures.append("step %r: the client did not finish its exchanges" % step.name)
            return False
        if self.client.requests_since(mark) != list(step.requests):
            self.failures.append("step %r asked the service for %r, not %r"
                                 % (step.name, self.client.requests_since(mark), step.requests))
        self.records.append((step, start, positions))
        if positions:
            self.anchor = positions[-1] + 1
        return True

    def check_windows(self):
        """What each step said, from its first line up to the first line
        that the next step matched, against `only` and, for the steps still
        wrong, `says`."""
        lines = self.speech.snapshot()
        for index, (step, start, _) in enumerate(self.records):
            following = self.records[index + 1] if index + 1 < len(self.records) else None
            end = following[2][0] if following and following[2] else len(lines)
            window = lines[start:end]
            # Lines of a step may be said after the next step's keys were
            # echoed: up to the last line that the next step matched, every
            # line is the step's own or one that the next step expects.
            late_end = following[2][-1] if following and following[2] else len(lines)
            allowed = list(step.only or ()) + (list(following[0].says) if following else [])
            for line in lines[start:late_end]:
                if step.only and not any(re.search(pattern, line) for pattern in allowed):
                    self.failures.append("step %r said %r" % (step.name, line))
            if step.today is not None and match_in_order(step.says, window, 0) is not None:
                self.failures.append("step %r now says what it should (%r) as well: flip it"
                                     % (step.name, step.says))
        for line in lines:
            if any(re.search(pattern, line) for pattern in NEVER):
                self.failures.append("Orca said %r" % line)
        for text in self.speech.everything:
            if PASSWORD in text:
                self.failures.append("Orca's log holds the password: %r" % text[:200])
                break

    def table(self):
        lines = self.speech.snapshot()
        rows = ["| step | keys | Orca said | today wrong |", "|---|---|---|---|"]
        for index, (step, start, _) in enumerate(self.records):
            following = self.records[index + 1] if index + 1 < len(self.records) else None
            end = following[1] if following else len(lines)
            said = " / ".join("'%s'" % line for line in lines[start:end])
            rows.append("| %s | %s | %s | %s |" % (step.name, describe(step.keys), said,
                                                    step.complaint or ""))
        return "\n".join(rows)


def main():
    client_program = sys.argv[1]
    for tool in ("orca", "speech-dispatcher", "xdotool"):
        if shutil.which(tool) is None:
            print("skipped: %s is missing" % tool)
            return SKIPPED
    # Stopped by the session when its time is up: the table and the logs
    # are still given.
    signal.signal(signal.SIGTERM, stopped)
    work = os.path.join(os.environ["TMPDIR"], "journey")
    os.makedirs(work)
    speech = Speech(os.path.join(work, "orca.debug"))
    began = time.monotonic()
    journey = None
    processes = []
    problems = []
    try:
        processes.append(start_speech_server(work))
        processes.append(start_screen_reader(work, speech))
        client = Client(client_program, os.path.join(work, "client.err"))
        processes.insert(0, client.process)
        # The catalogue is asked for as soon as the window is laid out.
        if client.wait_for_line("request: movies", START_LIMIT_SECONDS) is None:
            raise RuntimeError("the client did not start")
        journey = Journey(speech, client)
        for step in JOURNEY:
            if not journey.run_step(step):
                break
        journey.check_windows()
        if client.process.poll() is not None:
            problems.append("the client ended by itself, with status %s (its errors are in "
                            "client.err)" % client.process.returncode)
    except RuntimeError as problem:
        problems.append(str(problem))
    finally:
        # The session stops whatever is left; these go first. Orca runs its
        # handler of the request to end only when events come, which no
        # longer do: it is killed.
        for process in processes:
            if process.args[0] == "orca":
                process.kill()
            else:
                process.terminate()
        for process in processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        if journey is not None:
            print(journey.table())
        print("the journey took %.1f s" % (time.monotonic() - began))
    if journey is not None:
        problems[:0] = journey.failures
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        keep_logs(work)
    return 1 if problems else 0


def stopped(_number, _frame):
    raise RuntimeError("stopped before the journey's end")


def keep_logs(work):
    """Copies what Orca, speech-dispatcher and the client wrote to the test's
    working folder, where it outlives the session."""
    kept = os.path.join(os.getcwd(), "orca_journey_logs")
    shutil.rmtree(kept, ignore_errors=True)
    shutil.copytree(work, kept)
    print("Orca's debug output and the other logs are in", kept)


if __name__ == "__main__":
    sys.exit(main())
