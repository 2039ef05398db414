#!/usr/bin/python3
"""The windows as a screen reader meets them, on a private accessibility bus.

Run inside a private session bus (dbus-run-session). Starts its own X server
and accessibility bus, then the probe (a11y_probe), which puts every window
state of the gallery on show in turn; for each state this listener walks the
windows' accessible tree and checks that

  * every window has a name in words, never a lookup title;
  * every control that shows has a name (and a role a screen reader speaks);
  * the keyboard focus is on one visible, named control;

and, while a password is typed into each field of the password window (twice
for an encryption, once for a decryption), that no event on the bus carries
any of its characters (the fields' events show mask characters only), and, in
the running main window, that the status cell's and the counter's changes
reach the bus without their padding blanks.

  a11y_bus_check.py PROBE LANGUAGEID
Exit 0 when every check passed, 1 when one failed, 77 when the tools are
missing (the test is then skipped).
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TOOLS = ["Xvfb", "/usr/libexec/at-spi-bus-launcher"]
LOOKUP_TITLES = {"KorvaneCrypt", "KorvaneCryptUtil", "KorvaneCryptPassword"}
WINDOW_ROLES = {"dialog", "frame", "window", "alert"}
# Objects that carry no words of their own by design: the list's scroll bars
# (shown only with more rows than room) and fillers.
NAMELESS_ROLES = {"scroll bar", "filler"}
# Characters typed into the password fields: none of them may reach the bus.
SECRET = "Qx7#mZ!w2"
# The password window's states and their fields: an encryption asks twice.
PASSWORD_FIELDS = {"password": 2, "password-decrypt": 1}


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:
    skip("pyatspi is not installed (%s)" % error)
for tool in TOOLS:
    if shutil.which(tool) is None:
        skip(tool + " is not installed")
if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
    skip("no private session bus (run under dbus-run-session)")


class Failures:
    def __init__(self):
        self.lines = []

    def add(self, state, what):
        self.lines.append("%s: %s" % (state, what))


def pump(seconds):
    """Lets the bus deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


class Probe:
    """The probe process and its line protocol."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=False)
        self.buffer = b""

    def line(self, timeout=60):
        context = GLib.MainContext.default()
        end = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while b"\n" not in self.buffer:
            if time.monotonic() > end:
                raise TimeoutError("the probe said nothing")
            while context.iteration(False):
                pass
            ready, _, _ = select.select([fd], [], [], 0.02)
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    raise EOFError("the probe ended")
                self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\n", 1)
        return text.decode()

    def send(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()


def states_of(node):
    try:
        return node.getState()
    except Exception:
        return None


def walk(node, depth=0):
    yield node, depth
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from walk(child, depth + 1)


def describe(node):
    return "%s %r" % (node.getRoleName(), node.name)


def dump(state, windows):
    """KORVANE_A11Y_DUMP=1: the tree of every state on standard output."""
    print("== " + state)
    for window in windows:
        for node, depth in walk(window):
            st = states_of(node)
            flags = [name for name, bit in (("showing", pyatspi.STATE_SHOWING),
                                            ("focused", pyatspi.STATE_FOCUSED))
                     if st is not None and st.contains(bit)]
            print("  " * depth + "%s %s" % (describe(node), " ".join(flags)))


def check_state(state, app, failures):
    windows = [w for w in app if w is not None and states_of(w)
               and states_of(w).contains(pyatspi.STATE_SHOWING)]
    if not windows:
        failures.add(state, "no window on show")
    if os.environ.get("KORVANE_A11Y_DUMP"):
        dump(state, windows)
    focused = []
    for window in windows:
        if window.getRoleName() not in WINDOW_ROLES:
            failures.add(state, "top-level object is no window: " + describe(window))
        if not window.name.strip():
            failures.add(state, "a window has no name")
        if window.name in LOOKUP_TITLES:
            failures.add(state, "window speaks its lookup title %r" % window.name)
        for node, depth in walk(window):
            st = states_of(node)
            if st is None or not st.contains(pyatspi.STATE_SHOWING):
                continue
            if st.contains(pyatspi.STATE_FOCUSED):
                focused.append(node)
            role = node.getRoleName()
            if depth and not node.name.strip() and not nameless_by_design(node, role):
                failures.add(state, "no name: %s (in %r)" % (role, node.parent.name))
    # A container that holds the focused control (a message box's row of
    # buttons) reports the focus too: the focus is the innermost one.
    focused = [node for node in focused
               if not any(other is not node and inside(other, node) for other in focused)]
    if len(focused) != 1:
        failures.add(state, "focused: %s" % [describe(n) for n in focused])
    for node in focused:
        if not node.name.strip():
            failures.add(state, "the focus is on a nameless " + node.getRoleName())
        if not node.getState().contains(pyatspi.STATE_VISIBLE):
            failures.add(state, "the focus is on an invisible " + describe(node))


def nameless_by_design(node, role):
    if role in NAMELESS_ROLES:
        return True
    parent_role = node.parent.getRoleName() if node.parent else ""
    # The list's top-left corner, which Qt reports as an empty panel.
    if role == "panel" and parent_role == "table" and node.childCount == 0:
        return True
    # A row of buttons: a layout container, not a control; its buttons are named.
    if role == "panel" and node.childCount > 0:
        return True
    # A cell with nothing in it yet.
    return role == "table cell" and not cell_text(node)


def inside(node, ancestor):
    parent = node.parent
    while parent is not None:
        if parent == ancestor:
            return True
        parent = parent.parent
    return False


def cell_text(node):
    try:
        text = node.queryText()
        return text.getText(0, -1).strip()
    except Exception:
        return ""


def main():
    probe_path, language = sys.argv[1], sys.argv[2]
    failures = Failures()
    runtime = tempfile.mkdtemp(prefix="korvane-a11y-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = runtime
    helpers = []
    probe = None
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], stdout=subprocess.PIPE, env=env)
        helpers.append(xvfb)
        display = xvfb.stdout.readline().decode().strip()
        if not display:
            skip("Xvfb did not start")
        env["DISPLAY"] = ":" + display
        helpers.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher",
                                         "--launch-immediately"], env=env))
        os.environ.update(XDG_RUNTIME_DIR=runtime, DISPLAY=env["DISPLAY"])
        # The listener's events: typed text and changed names.
        events = []
        listener = lambda event: events.append(event)
        pyatspi.Registry.registerEventListener(
            listener, "object:text-changed", "object:property-change:accessible-name")
        env.update(QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        probe = Probe([probe_path, language], env)
        app = None
        states = 0
        while True:
            line = probe.line()
            if line == "end":
                break
            if not line.startswith("state "):
                failures.add("probe", "unexpected line %r" % line)
                break
            state = line[6:]
            states += 1
            app = app or find_app(probe.process.pid)
            if app is None:
                failures.add(state, "the probe is not on the accessibility bus")
                probe.send("quit")
                break
            check_state(state, app, failures)
            if state in PASSWORD_FIELDS:
                check_password(state, probe, app, events, failures)
            elif state == "main-running":
                check_progress(probe, events, failures)
            probe.send("next")
        if states < 20:
            failures.add("walk", "only %d states were visited" % states)
    finally:
        if probe:
            try:
                probe.process.stdin.close()
            except OSError:
                pass
            try:
                probe.process.wait(10)
            except subprocess.TimeoutExpired:
                probe.process.kill()
        for helper in reversed(helpers):
            helper.terminate()
            try:
                helper.wait(10)
            except subprocess.TimeoutExpired:
                helper.kill()
        shutil.rmtree(runtime, ignore_errors=True)
    for line in failures.lines:
        print("FAIL " + line)
    print("%d checked states, %d problems" % (states, len(failures.lines)))
    return 1 if failures.lines else 0


def find_app(pid):
    end = time.monotonic() + 20
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        pump(0.2)
    return None


def check_password(state, probe, app, events, failures):
    pump(0.5)  # the registration of the listener reaches the probe
    del events[:]
    fields = PASSWORD_FIELDS[state]
    for field in range(fields):
        if field:
            # On to the next field, as a user does (its old text is selected
            # and the typing replaces it).
            probe.send("tab")
            if probe.line() != "tabbed":
                failures.add(state, "Tab did not reach the window")
                return
        probe.send("type " + SECRET)
        if probe.line() != "typed":
            failures.add(state, "nothing took the keys")
            return
    pump(1.5)
    inserted = 0
    for event in events:
        if not event.type.startswith("object:text-changed"):
            continue
        data = event.any_data if isinstance(event.any_data, str) else ""
        leaked = sorted(set(data) & set(SECRET))
        if leaked:
            failures.add(state, "%s carries typed characters %r" % (event.type, leaked))
        if event.type.endswith(":insert"):
            inserted += 1
    # The listener heard every field: one masked insertion for each key.
    if inserted < fields * len(SECRET):
        failures.add(state, "%d insertions reached the bus for %d keys"
                     % (inserted, fields * len(SECRET)))
    found = [node for node, _ in walk(app)
             if node.getRoleName() == "password text"
             and states_of(node) and states_of(node).contains(pyatspi.STATE_SHOWING)]
    if len(found) != fields:
        failures.add(state, "%d password fields in the tree, %d expected" % (len(found), fields))
    for node in found:
        text = node.queryText().getText(0, -1)
        if set(text) & set(SECRET) or len(text) != len(SECRET):
            failures.add(state, "the field %r reads %r" % (node.name, text))
        if not node.name.strip():
            failures.add(state, "a password field has no name")


def check_progress(probe, events, failures):
    pump(0.5)
    del events[:]
    probe.send("progress")
    if probe.line() != "reported":
        failures.add("main-running", "the probe did not report progress")
        return
    pump(1.0)
    names = [event.source.name for event in events
             if event.type.startswith("object:property-change:accessible-name")]
    for spoken in ("Encrypting 57%", "3"):
        if spoken not in names:
            failures.add("main-running", "%r was not announced (names: %r)" % (spoken, names))


if __name__ == "__main__":
    sys.exit(main())
