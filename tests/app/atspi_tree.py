#!/usr/bin/python3
"""Starts the client and reads its window over the AT-SPI bus, as a screen
reader does: the login button must be a push button with a Press action that
logs in, and the grid's tiles must be list items named by their titles and
places, with their buttons as children."""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP_NAME = "nuvelta_atspi_client"


def plain(text):
    """A label's text without the marks that isolate the service's texts."""
    return "".join(c for c in text if not "\u2066" <= c <= "\u2069")


def children(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield child


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def find_application(timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for application in children(desktop):
            if application.name == APP_NAME:
                return application
        time.sleep(0.3)
    return None


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def pump_events():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        pump_events()
        found = condition()
        if found:
            return found
        time.sleep(0.3)
    return None


def main():
    client = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, text=True)
    failures = []
    try:
        if client.stdout.readline().strip() != "ready":
            print("the client did not start")
            return 1
        application = find_application(20)
        if application is None:
            print("the client is not on the AT-SPI bus")
            return 1

        def tiles():
            return [node for node in walk(application)
                    if node.getRole() == pyatspi.ROLE_LIST_ITEM
                    and node.name.startswith("Film numer ")]

        found = wait_for(lambda: len(tiles()) == 10 and tiles(), 20) or []
        titles = sorted(node.name for node in found)
        # Each named by its title and its place among the ten.
        expected = sorted("Film numer %d, %d z 10" % (n, n) for n in range(1, 11))
        if titles != expected:
            failures.append("grid tiles by title: %r" % titles)
        else:
            print("grid tiles:", ", ".join(node.name for node in found))
            if "Szczegóły" not in action_names(found[0]):
                failures.append("tile actions: %r" % action_names(found[0]))
            grid = found[0].parent
            if grid.getRole() != pyatspi.ROLE_LIST or grid.name != "Filmy":
                failures.append("the tiles' parent: %s %r" % (grid.getRoleName(), grid.name))
            # A tile's buttons are its children, named with its title.
            title = found[0].name.split(",")[0]
            buttons = [found[0].getChildAtIndex(i) for i in range(found[0].childCount)]
            named = [(b.name, b.getRole()) for b in buttons]
            wanted = [("Szczegóły: " + title, pyatspi.ROLE_PUSH_BUTTON),
                      ("Otwórz: " + title, pyatspi.ROLE_PUSH_BUTTON)]
            if named != wanted:
                failures.append("a tile's buttons: %r" % named)
            elif "Press" not in action_names(buttons[0]):
                failures.append("a tile button's actions: %r" % action_names(buttons[0]))

        nodes = list(walk(application))
        tabs = sorted(node.name for node in nodes if node.getRole() == pyatspi.ROLE_PAGE_TAB)
        if tabs != sorted(["🔐 Logowanie", "🎬 Baza filmów", "👤 Mój profil"]):
            failures.append("menu entries: %r" % tabs)
        for name in ("E-mail lub nazwa użytkownika", "Hasło", "Szukaj"):
            if not [node for node in nodes if node.name == name
                    and node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT,
                                           pyatspi.ROLE_ENTRY)]:
                failures.append("no text field named %r" % name)

        # The grid tells of its new tiles when the login starts it over.
        changes = []

        def on_children_changed(event):
            try:
                source = event.source.name
            except Exception:  # the source may be gone already
                source = None
            if source == "Filmy":
                changes.append(event.type)


        # Qt's bridge sends the removal of a child only to those who listen to
        # state changes too, as screen readers do.
        pyatspi.Registry.registerEventListener(on_children_changed, "object:children-changed",
                                               "object:state-changed")

        buttons = [node for node in nodes
                   if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "Zaloguj się"]
        if len(buttons) != 1:
            failures.append("login buttons: %d" % len(buttons))
        else:
            names = action_names(buttons[0])
            print("login button actions:", names)
            if "Press" not in names:
                failures.append("login button actions: %r" % names)
            else:
                buttons[0].queryAction().doAction(names.index("Press"))
                logged_in = wait_for(lambda: [node for node in walk(application)
                                              if plain(node.name) == "ola"], 20)
                if not logged_in:
                    failures.append("Press on the login button did not log in")
                else:
                    print("after Press the user bar shows:", plain(logged_in[0].name))
                added = wait_for(lambda: [c for c in changes if c.endswith(":add")], 10)
                print("the grid's children-changed events: %d add, %d remove"
                      % (sum(c.endswith(":add") for c in changes),
                         sum(c.endswith(":remove") for c in changes)))
                if not added or not [c for c in changes if c.endswith(":remove")]:
                    failures.append("no children-changed events from the grid: %r" % changes[:5])
                again = wait_for(lambda: len(tiles()) == 10 and tiles(), 20) or []
                if sorted(node.name for node in again) != expected:
                    failures.append("grid tiles after the login: %r" % [n.name for n in again])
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
