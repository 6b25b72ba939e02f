#!/usr/bin/python3
"""Starts the client and reads its window over the AT-SPI bus, as a screen
reader does: the login button must be a push button with a Press action that
logs in, and the grid's tiles must be list items named by their titles and
places, with their buttons as children. What
a covered tab holds is not in the tree and hit-testing finds what is on top;
the menu is a tab list with its selected tab; the logo is one picture named
"Nuvelta"; after the logout nothing of the user's balance or purchases is
left in the tree."""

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


class Abort(Exception):
    """A step failed that the later steps need."""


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

        def check_front(what, present, absent):
            """The text fields of the tab in front are there, those of the
            covered ones not."""
            nodes = list(walk(application))
            names = {node.name for node in nodes
                     if node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT,
                                           pyatspi.ROLE_ENTRY)}
            for name in present:
                if name not in names:
                    failures.append("%s: no text field named %r" % (what, name))
            for name in absent:
                if name in names:
                    failures.append("%s: the covered field %r is in the tree" % (what, name))
            return nodes

        def selected_tab(nodes):
            lists = [node for node in nodes if node.getRole() == pyatspi.ROLE_PAGE_TAB_LIST]
            if len(lists) != 1:
                failures.append("page tab lists: %d" % len(lists))
                return None
            tabs = list(children(lists[0]))
            names = [tab.name for tab in tabs if tab.getRole() == pyatspi.ROLE_PAGE_TAB]
            if names != ["🔐 Logowanie", "🎬 Baza filmów", "👤 Mój profil"]:
                failures.append("the tab list's tabs: %r" % names)
            chosen = [tab.name for tab in tabs
                      if tab.getState().contains(pyatspi.STATE_SELECTED)]
            return chosen[0] if len(chosen) == 1 else chosen

        # At start the login tab is in front: the catalogue behind it is not
        # in the tree, though its grid is filled.
        login_fields = ["E-mail lub nazwa użytkownika", "Hasło"]
        nodes = check_front("at start", login_fields, ["Szukaj"])
        if tiles():
            failures.append("the covered grid's tiles are in the tree: %d" % len(tiles()))
        if selected_tab(nodes) != "🔐 Logowanie":
            failures.append("selected tab at start: %r" % selected_tab(nodes))
        logos = [node for node in nodes if node.name == "Nuvelta"]
        if len(logos) != 2 or any(node.getRole() != pyatspi.ROLE_IMAGE or node.childCount
                                  for node in logos):
            failures.append("logos: %r" % [(n.getRoleName(), n.childCount) for n in logos])
        if [node for node in nodes if node.name in ("NUV", "►", "LTA")]:
            failures.append("the logo's parts are in the tree")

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
            raise Abort()
        names = action_names(buttons[0])
        print("login button actions:", names)
        if "Press" not in names:
            failures.append("login button actions: %r" % names)
            raise Abort()
        buttons[0].queryAction().doAction(names.index("Press"))
        logged_in = wait_for(lambda: [node for node in walk(application)
                                      if plain(node.name) == "ola"], 20)
        if not logged_in:
            failures.append("Press on the login button did not log in")
            raise Abort()
        print("after Press the user bar shows:", plain(logged_in[0].name))
        added = wait_for(lambda: [c for c in changes if c.endswith(":add")], 10)
        print("the grid's children-changed events: %d add, %d remove"
              % (sum(c.endswith(":add") for c in changes),
                 sum(c.endswith(":remove") for c in changes)))
        if not added or not [c for c in changes if c.endswith(":remove")]:
            failures.append("no children-changed events from the grid: %r" % changes[:5])
        found = wait_for(lambda: len(tiles()) == 10 and tiles(), 20) or []
        titles = sorted(node.name for node in found)
        # Each named by its title and its place among the ten.
        expected = sorted("Film numer %d, %d z 10" % (n, n) for n in range(1, 11))
        if titles != expected:
            failures.append("grid tiles after the login: %r" % titles)
            raise Abort()
        print("grid tiles:", ", ".join(node.name for node in found))
        if "Szczegóły" not in action_names(found[0]):
            failures.append("tile actions: %r" % action_names(found[0]))
        grid = found[0].parent
        if grid.getRole() != pyatspi.ROLE_LIST or grid.name != "Filmy":
            failures.append("the tiles' parent: %s %r" % (grid.getRoleName(), grid.name))
        # A tile's buttons are its children, named with its title.
        title = found[0].name.split(",")[0]
        tile_buttons = [found[0].getChildAtIndex(i) for i in range(found[0].childCount)]
        named = [(b.name, b.getRole()) for b in tile_buttons]
        wanted = [("Szczegóły: " + title, pyatspi.ROLE_PUSH_BUTTON),
                  ("Otwórz: " + title, pyatspi.ROLE_PUSH_BUTTON)]
        if named != wanted:
            failures.append("a tile's buttons: %r" % named)
        elif "Press" not in action_names(tile_buttons[0]):
            failures.append("a tile button's actions: %r" % action_names(tile_buttons[0]))
        nodes = check_front("after the login", ["Szukaj"], login_fields)
        if selected_tab(nodes) != "🎬 Baza filmów":
            failures.append("selected tab after the login: %r" % selected_tab(nodes))

        # Where a tile is, hit-testing finds the tile: nothing of the tabs
        # behind it.
        frame = next(child for child in children(application)
                     if child.getRole() == pyatspi.ROLE_FRAME)
        box = found[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        point = (box.x + box.width // 2, box.y + box.height // 2)

        def hit():
            node = frame.queryComponent().getAccessibleAtPoint(point[0], point[1],
                                                                pyatspi.DESKTOP_COORDS)
            return node
        on_top = hit()
        if on_top is None or on_top.name != found[0].name:
            failures.append("hit-testing the first tile found %r" % (
                None if on_top is None else (on_top.getRoleName(), on_top.name)))

        # The logout leaves nothing of the user in the tree: the profile tab,
        # with the balance and the purchases, lies covered.
        glyphs = [node for node in walk(application)
                  if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "Wyloguj"]
        glyphs[0].queryAction().doAction(action_names(glyphs[0]).index("Press"))
        if not wait_for(lambda: [node for node in walk(application) if node.name == "Gość"], 20):
            failures.append("Press on the logout glyph did not log out")
        nodes = check_front("after the logout", login_fields, ["Szukaj"])
        left = [(node.getRoleName(), node.name) for node in nodes
                if "120" in node.name or "ola" == plain(node.name) or "Film numer" in node.name
                or node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TABLE_CELL,
                                      pyatspi.ROLE_TREE_TABLE)]
        if left:
            failures.append("after the logout the tree still holds %r" % left)
        on_top = hit()
        if on_top is not None and on_top.getRole() in (pyatspi.ROLE_TABLE_CELL,
                                                        pyatspi.ROLE_LIST_ITEM):
            failures.append("hit-testing after the logout found a covered %s %r"
                            % (on_top.getRoleName(), on_top.name))
    except Abort:
        pass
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
