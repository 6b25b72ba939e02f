#!/usr/bin/python3
"""Walks every tile of a long grid over the AT-SPI bus, as a screen reader's
review of a list does it, and reports how long the walk took and the
longest single answer: the client answers on its UI thread, so the longest
answer is the longest the window froze for the walker. Then, listening to
the events a screen reader listens to, it logs in (the login button's Press),
which starts the catalogue over and rebuilds the grid, and asks the window
something small over and over meanwhile: the longest answer then is the
longest freeze of a rebuild while a screen reader listens.

Run it in a private desktop, with the test client (built with the tests):
  tests/app/atspi_test.sh build/release/tests/app/nuvelta_atspi_client \\
      bench/atspi_walk.py
With NUVELTA_ATSPI_WALK_TILES set, the grid has that many titles (20,000
unless set). Pin it to cores as the other benchmarks: taskset -c 8-10 ...
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP_NAME = "nuvelta_atspi_client"
TILES = int(os.environ.get("NUVELTA_ATSPI_WALK_TILES", "20000"))


def find_application(timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == APP_NAME:
                return application
        time.sleep(0.3)
    return None


def find_grid(node):
    """The list named "Filmy", without walking into any list's items."""
    if node.getRole() == pyatspi.ROLE_LIST:
        return node if node.name == "Filmy" else None
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            found = find_grid(child)
            if found is not None:
                return found
    return None


def pump_events():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def find_button(node, name):
    if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name:
        return node
    if node.getRole() == pyatspi.ROLE_LIST:
        return None
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            found = find_button(child, name)
            if found is not None:
                return found
    return None


def main():
    client = subprocess.Popen([sys.argv[1], str(TILES)], stdout=subprocess.PIPE, text=True)
    try:
        if client.stdout.readline().strip() != "ready":
            print("the client did not start")
            return 1
        application = find_application(30)
        if application is None:
            print("the client is not on the AT-SPI bus")
            return 1
        grid = None
        deadline = time.time() + 120
        while time.time() < deadline:
            grid = find_grid(application)
            if grid is not None and grid.childCount == TILES:
                break
            time.sleep(0.5)
        if grid is None or grid.childCount != TILES:
            print("the grid did not show %d tiles" % TILES)
            return 1

        longest = (0.0, "")
        calls = 0
        started = time.monotonic()
        for index in range(TILES):
            for what, ask in (("child", lambda: grid.getChildAtIndex(index)),):
                began = time.monotonic()
                tile = ask()
                took = time.monotonic() - began
                calls += 1
                if took > longest[0]:
                    longest = (took, "%s %d" % (what, index))
            for what, ask in (("name", lambda: tile.name),
                              ("index in parent", lambda: tile.getIndexInParent()),
                              ("states", lambda: tile.getState()),
                              ("extents", lambda: tile.queryComponent().getExtents(
                                  pyatspi.DESKTOP_COORDS))):
                began = time.monotonic()
                ask()
                took = time.monotonic() - began
                calls += 1
                if took > longest[0]:
                    longest = (took, "%s of tile %d" % (what, index))
        total = time.monotonic() - started
        print("tiles walked: %d, calls: %d" % (TILES, calls))
        print("walk took: %.1f s (%.2f ms a tile)" % (total, 1000 * total / TILES))
        print("longest answer: %.1f ms (%s)" % (1000 * longest[0], longest[1]))

        # A rebuild while a screen reader listens.
        events = []
        pyatspi.Registry.registerEventListener(lambda event: events.append(event.type),
                                               "object:children-changed", "object:state-changed",
                                               "focus:")
        button = find_button(application, "Zaloguj się")
        if button is None:
            print("no login button")
            return 1
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press"))
        longest_rebuild = 0.0
        until = time.monotonic() + 15
        while time.monotonic() < until:
            began = time.monotonic()
            count = grid.childCount
            longest_rebuild = max(longest_rebuild, time.monotonic() - began)
            pump_events()
        print("after the login: %d tiles, %d events heard" % (count, len(events)))
        print("longest answer during the rebuild: %.1f ms" % (1000 * longest_rebuild))
        with open("/proc/loadavg") as load:
            print("load average: %s" % load.read().split()[0])
    finally:
        client.terminate()
        try:
            client.wait(10)
        except subprocess.TimeoutExpired:
            client.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
