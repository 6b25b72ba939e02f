#!/usr/bin/python3
"""Runs a command in a private desktop: its own X server (Xvfb, no TCP), a
window manager when asked (openbox), a D-Bus session of its own
(dbus-run-session, which starts the accessibility bus on demand) and a home
folder of its own, with the toolkit's accessibility bridge switched on.

Everything started on the way, and everything those programs start in turn
(the buses, the accessibility registry, a screen reader, a speech server),
is stopped when the command ends, when the time limit is reached, or when
this program is told to stop. Where the system lets it, the session runs in
a process namespace of its own (unshare), whose processes the kernel ends
with it even when it is killed outright, and in which programs that refuse
to run twice for a user (Orca) see only the session's own processes.
Elsewhere this program takes in the processes that leave their parents (as
a subreaper), so that none can slip away by daemonising. Either way it checks
at the end that none is left, and fails if one is.

Usage: desktop_session.py [--window-manager] [--screen WxH] [--limit SECONDS]
                          -- COMMAND [ARGUMENT...]
Exits with the command's status; 77 (skipped) when a tool is missing.
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
PR_SET_CHILD_SUBREAPER = 36
# How long a program has to end after it was asked to, before it is killed.
STOP_GRACE_SECONDS = 5
START_LIMIT_SECONDS = 20


class Stop(Exception):
    """This program was told to stop."""


def on_signal(number, _frame):
    raise Stop(signal.Signals(number).name)


def mount_private(folder):
    """In a namespace of its own, a memory file system over `folder`: what the
    session writes there goes with the namespace, even when it is killed."""
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.mount(b"tmpfs", folder.encode(), b"tmpfs", 0, b"mode=0700") == 0


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def parents():
    """Every process's parent, from /proc."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        found[int(entry)] = int(fields[1])
    return found


def descendants():
    """The processes below this one."""
    by_parent = {}
    for pid, parent in parents().items():
        by_parent.setdefault(parent, []).append(pid)
    found, todo = [], [os.getpid()]
    while todo:
        for child in by_parent.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def reap():
    """Collects the ends of children that have ended, adopted ones included."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def stop_everything():
    """Asks every descendant to end, then kills those that do not; gives the
    ones that are still there."""
    for sig, grace in ((signal.SIGTERM, STOP_GRACE_SECONDS), (signal.SIGKILL, STOP_GRACE_SECONDS)):
        for pid in descendants():
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            reap()
            if not descendants():
                return []
            time.sleep(0.05)
    reap()
    return descendants()


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def wait_for(condition, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError("%s within %d s" % (what, limit))


def private_home(root):
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "runtime")
    for folder in (home, runtime):
        os.mkdir(folder, 0o700)
    return {
        "HOME": home,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "TMPDIR": root,
    }


def start_x_server(root, screen):
    read_end, write_end = os.pipe()
    log = open(os.path.join(root, "xvfb.log"), "wb")
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen + "x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT)
    os.close(write_end)
    log.close()  # the server has its own
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number.isdigit():
        raise RuntimeError("Xvfb gave no display number (exit %s)" % server.poll())
    return ":" + number


def window_manager_running(environment):
    probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=environment,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return probe.returncode == 0 and "window id" in probe.stdout


# Set in the environment of this program when it runs as the first process
# of its own namespace.
INSIDE = "NUVELTA_DESKTOP_SESSION_NAMESPACE"


def namespace_command():
    """The command that runs a program as the first process of new process
    and mount namespaces (the latter for a /proc of its own), or None where
    the system does not allow them."""
    if shutil.which("unshare") is None:
        return None
    command = ["unshare", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if os.getuid() != 0:
        command[1:1] = ["--user", "--map-root-user"]
    probe = subprocess.run(command + ["true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    return command if probe.returncode == 0 else None


def main():
    if INSIDE not in os.environ:
        command = namespace_command()
        if command is not None:
            os.environ[INSIDE] = "1"
            os.execvp(command[0], command + [sys.executable, os.path.abspath(__file__)]
                      + sys.argv[1:])
    in_namespace = os.environ.pop(INSIDE, None) is not None

    parser = argparse.ArgumentParser()
    parser.add_argument("--window-manager", action="store_true")
    parser.add_argument("--screen", default="1280x1024")
    parser.add_argument("--limit", type=float, default=100, help="seconds the command may take")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    command = arguments.command[1:] if arguments.command[:1] == ["--"] else arguments.command
    if not command:
        parser.error("no command")

    tools = ["Xvfb", "dbus-run-session", "xprop"] + (["openbox"] if arguments.window_manager else [])
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print("skipped: missing", " ".join(missing))
        return SKIPPED

    become_subreaper()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)

    root = tempfile.mkdtemp(prefix="nuvelta-desktop.")
    private = in_namespace and mount_private(root)
    status = 1
    try:
        environment = dict(os.environ)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "SESSION_MANAGER",
                     "WAYLAND_DISPLAY", "XAUTHORITY"):
            environment.pop(name, None)
        environment.update(private_home(root))
        environment.update({
            "DISPLAY": start_x_server(root, arguments.screen),
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "0",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "LANGUAGE": "",
        })
        if arguments.window_manager:
            log = open(os.path.join(root, "openbox.log"), "wb")
            subprocess.Popen(["openbox"], env=environment, stdout=log, stderr=subprocess.STDOUT)
            log.close()
            wait_for(lambda: window_manager_running(environment), START_LIMIT_SECONDS,
                     "openbox did not take the screen")
        session = subprocess.Popen(["dbus-run-session", "--"] + command, env=environment)
        try:
            status = session.wait(arguments.limit)
        except subprocess.TimeoutExpired:
            print("FAIL: the command took more than %g s" % arguments.limit, flush=True)
            status = 1
    except Stop as stop:
        print("stopped by", stop, flush=True)
        status = 1
    except RuntimeError as problem:
        print("FAIL:", problem, flush=True)
        status = 1
    finally:
        # Nothing may interrupt the clean-up.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        left = stop_everything()
        for pid in left:
            print("FAIL: still running after the session: %d %s" % (pid, command_line(pid)))
        if left:
            status = 1
        if private:
            ctypes.CDLL(None, use_errno=True).umount2(root.encode(), 0)
        shutil.rmtree(root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
