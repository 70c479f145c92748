"""Drives the real Ketravo executable the way a person with a screen reader does.

A `Session` starts, and on exit stops by process id, everything a journey needs:
the accessibility bus (at-spi-bus-launcher), a private ketravo-devserver on a free
loopback port, and `ketravo` pointed at that server with Qt's accessibility bridge
on. Controls are found in the accessibility tree by role and accessible name and
used from the keyboard, as a person who cannot use the pointer does (focus through
the Component interface, then keys); every wait polls the tree until a deadline.

Run it inside a private desktop session (tools/test-session): it uses the
session's bus, display, keyring and runtime directory as they are.
"""

import contextlib
import ctypes
import html
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse

POLL_INTERVAL = 0.05
DEFAULT_TIMEOUT = 30.0


class DriverError(AssertionError):
    """A journey step that did not happen; the message says what was awaited."""


def wait_until(condition, what, timeout=DEFAULT_TIMEOUT, describe=None):
    """Returns the first truthy value of condition(), polled until the deadline.

    describe() is called on a miss to add what the screen showed instead.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            detail = describe() if describe else ""
            raise DriverError(f"timed out after {timeout:.0f} s waiting for {what}\n{detail}")
        time.sleep(POLL_INTERVAL)


def _die_with_parent():
    # A journey killed without unwinding must not leave its processes behind.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Processes:
    """The processes a session started; stopped newest first, each by its own id."""

    def __init__(self, log_directory):
        self._log_directory = log_directory
        self._started = []
        PR_SET_CHILD_SUBREAPER = 36
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1)

    def start(self, name, arguments, environment, stdout=None):
        log = open(os.path.join(self._log_directory, f"{name}.log"), "ab")
        process = subprocess.Popen(
            arguments,
            env=environment,
            stdin=subprocess.DEVNULL,
            stdout=stdout if stdout is not None else log,
            stderr=log,
            preexec_fn=_die_with_parent,
        )
        log.close()
        self._started.append((name, process))
        return process

    def log_of(self, name):
        path = os.path.join(self._log_directory, f"{name}.log")
        with open(path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def stop(self, process, grace=10.0):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self._started = [(n, p) for n, p in self._started if p is not process]

    def stop_all(self):
        for _, process in reversed(list(self._started)):
            self.stop(process)
        self._reap_orphans()

    @staticmethod
    def _children():
        children = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == os.getpid() and fields[0] != "Z":
                children.append(int(entry))
        return children

    def _reap_orphans(self):
        # Helpers our processes started (the accessibility bus daemon and its
        # registry) come to us once their parents end; they are ended by id.
        ended = set()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            while True:
                try:
                    pid, _ = os.waitpid(-1, os.WNOHANG)
                except ChildProcessError:
                    return
                if pid == 0:
                    break
            for pid in set(self._children()) - ended:
                os.kill(pid, signal.SIGTERM)
                ended.add(pid)
            time.sleep(POLL_INTERVAL)
        raise DriverError(f"processes started for the journey did not end: {self._children()}")


class DevServer:
    """A ketravo-devserver with test controls, its data in the session's directory."""

    demo_email = "demo@ketravo.test"
    totp_email = "totp@ketravo.test"
    password = "ketravo-demo"

    def __init__(self, processes, executable, data_directory):
        os.makedirs(data_directory, exist_ok=True)
        self._processes = processes
        self._executable = executable
        self._data_directory = data_directory
        self.process = None
        self.port = self._start(0)
        self.origin = f"http://127.0.0.1:{self.port}"

    def _start(self, port):
        port_file = os.path.join(self._data_directory, "port")
        with open(port_file, "wb") as out:
            self.process = self._processes.start(
                "devserver",
                [self._executable, "--port", str(port), "--data", self._data_directory,
                 "--test-controls"],
                dict(os.environ),
                stdout=out,
            )

        def bound_port():
            if self.process.poll() is not None:
                raise DriverError(
                    "ketravo-devserver ended:\n" + self._processes.log_of("devserver")
                )
            with open(port_file) as text:
                line = text.readline()
            return int(line) if line.endswith("\n") else None

        return wait_until(bound_port, "the dev server's port")

    def stop(self):
        """The server goes away, as one that is down or out of reach: every
        connection to it is refused until restart()."""
        self._processes.stop(self.process)

    def restart(self):
        """The server comes back on the same address with the same data."""
        self._start(self.port)

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body text) of one request, redirects not followed."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=15)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read().decode()
        finally:
            connection.close()

    def control(self, path, body=None):
        """The "data" member of a /__test/ control's answer."""
        status, _, text = self.request(
            "POST", path, json.dumps(body or {}), {"Content-Type": "application/json"}
        )
        if not 200 <= status < 300:
            raise DriverError(f"POST {path} answered {status}: {text}")
        return json.loads(text)["data"]

    def second_factor_code(self, email):
        return self.control("/__test/auth/codes", {"email": email})["code"]


class ApiClient:
    """Another device of an account: reads and writes the account's notes and tasks
    through the server's API, as a second app would."""

    def __init__(self, server, email, password):
        self._server = server
        data = self._data(
            "POST",
            "/api/v1/auth/token",
            {"email": email, "password": password, "device_name": "Journey's other device"},
            {},
        )
        self._authorization = {"Authorization": f"Bearer {data['access_token']}"}

    def _data(self, method, path, body, headers):
        headers = dict(headers)
        if body is not None:
            headers["Content-Type"] = "application/json"
        status, _, text = self._server.request(
            method, path, None if body is None else json.dumps(body), headers
        )
        if not 200 <= status < 300:
            raise DriverError(f"{method} {path} answered {status}: {text}")
        return json.loads(text)["data"]

    def call(self, method, path, body=None):
        """The "data" member of the answer; a status other than 2xx fails the step."""
        return self._data(method, path, body, self._authorization)

    def every_item(self, path):
        """Every item of a paged list, in the server's order."""
        items, offset = [], 0
        while True:
            separator = "&" if "?" in path else "?"
            page = self.call("GET", f"{path}{separator}limit=100&offset={offset}")
            items += page["items"]
            offset += len(page["items"])
            if not page["items"] or offset >= page["total"]:
                return items


class Browser:
    """Stands in for the desktop's default browser: `xdg-open` early on the app's
    PATH records each address it is given, and the journey plays the person at
    the browser with a plain HTTP client."""

    def __init__(self, directory):
        self.bin_directory = os.path.join(directory, "browser-bin")
        self._opened = os.path.join(directory, "opened-urls")
        os.makedirs(self.bin_directory, exist_ok=True)
        script = os.path.join(self.bin_directory, "xdg-open")
        with open(script, "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self._opened}"\n')
        os.chmod(script, 0o755)

    def opened(self):
        if not os.path.exists(self._opened):
            return []
        with open(self._opened) as text:
            return [line.strip() for line in text if line.strip()]

    def wait_for_page(self, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: (self.opened() or [None])[-1], "the browser to open a page", timeout)

    @staticmethod
    def sign_in_on_page(server, page_url, email, password):
        """Fills the dev server's sign-in page and returns where its redirect points."""
        url = urllib.parse.urlsplit(page_url)
        if f"{url.hostname}:{url.port}" != f"127.0.0.1:{server.port}":
            raise DriverError(f"the browser was sent to {page_url}, not to the dev server")
        status, _, page = server.request("GET", f"{url.path}?{url.query}")
        if status != 200:
            raise DriverError(f"the sign-in page answered {status}: {page}")
        form = {
            name: html.unescape(value)
            for name, value in re.findall(r'type="hidden" name="(\w+)" value="([^"]*)"', page)
        }
        form.update(email=email, password=password, action="continue")
        status, headers, text = server.request(
            "POST",
            "/oauth/authorize",
            urllib.parse.urlencode(form),
            {"Content-Type": "application/x-www-form-urlencoded"},
        )
        if status != 302:
            raise DriverError(f"the sign-in form answered {status}: {text}")
        return headers["Location"]


class Node:
    """One accessible object: its role, name and the interfaces a person uses."""

    def __init__(self, accessible):
        self.accessible = accessible

    @property
    def role(self):
        return self.accessible.getRoleName()

    @property
    def name(self):
        return self.accessible.name or ""

    @property
    def description(self):
        return self.accessible.description or ""

    @property
    def extents(self):
        """(x, y, width, height) on the desktop."""
        import pyatspi

        box = self.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def has_state(self, state):
        return self.accessible.getState().contains(state)

    @property
    def enabled(self):
        import pyatspi

        return self.has_state(pyatspi.STATE_ENABLED)

    @property
    def focused(self):
        import pyatspi

        return self.has_state(pyatspi.STATE_FOCUSED)

    @property
    def text(self):
        try:
            text = self.accessible.queryText()
        except NotImplementedError:
            return ""
        return text.getText(0, text.characterCount)

    def press(self):
        """Presses the control from the keyboard: focus, then Space, as a person
        who cannot use the pointer does. (Qt Quick 6.4 lists a Press action on
        its buttons, but running it does not click them.)"""
        self.press_key("space")

    def focus(self):
        """Moves the keyboard focus here and waits until it arrived."""
        self.accessible.queryComponent().grabFocus()
        wait_until(lambda: self.focused, f"the focus on {self!r}")

    def press_key(self, key):
        """Focuses the control, then presses `key` (a name of KEYSYMS) on the keyboard."""
        self.focus()
        keyboard_press(key)

    def set_text(self, value):
        """Types the text into the control as a person does, replacing what it held:
        End, one Backspace per character there, then the new text."""
        self.focus()
        held = len(self.text)
        if held:
            keyboard_press("End")
            for _ in range(held):
                keyboard_press("BackSpace")
        keyboard_type(value)
        wait_until(lambda: self._holds(value), f"{self!r} to hold the text")

    def _holds(self, value):
        # A password field shows one mask character per typed one. A field that
        # went away took its text (a full code submits itself); the next step
        # shows whether it did.
        try:
            text = self.text
        except Exception:
            return True
        return text == value or (self.role == "password text" and len(text) == len(value))

    def __repr__(self):
        return f"[{self.role}] {self.name!r}"


def keyboard_type(text):
    import pyatspi

    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


KEYSYMS = {
    "Return": 0xFF0D,
    "Escape": 0xFF1B,
    "Tab": 0xFF09,
    "space": 0x20,
    "End": 0xFF57,
    "BackSpace": 0xFF08,
}


def keyboard_press(key):
    import pyatspi

    pyatspi.Registry.generateKeyboardEvent(KEYSYMS[key], None, pyatspi.KEY_SYM)


def pointer_click(node, button=1):
    """Clicks the middle of `node` with the mouse button (1 left, 3 right)."""
    import pyatspi

    x, y, width, height = node.extents
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, f"b{button}c")


def pointer_drag(node, to, moved):
    """Drags with the first mouse button from the middle of `node` to the desktop
    point `to`, in small steps as a hand does (XTest events through the
    accessibility registry). After the first steps each one waits until moved()
    says the app followed, so no step is lost to event compression; the button
    is let go once the pointer is there."""
    import pyatspi

    x, y, width, height = node.extents
    start = (x + width // 2, y + height // 2)
    steps = max(8, abs(to[1] - start[1]) // 6, abs(to[0] - start[0]) // 6)
    pyatspi.Registry.generateMouseEvent(*start, "abs")
    pyatspi.Registry.generateMouseEvent(*start, "b1p")
    for step in range(1, steps + 1):
        point = (
            start[0] + (to[0] - start[0]) * step // steps,
            start[1] + (to[1] - start[1]) * step // steps,
        )
        pyatspi.Registry.generateMouseEvent(*point, "abs")
        if step > 2:
            wait_until(lambda: moved(point), f"the app to follow the pointer to {point}", 5)
    pyatspi.Registry.generateMouseEvent(*to, "b1r")


class AppWindow:
    """The accessible tree of one running `ketravo` process."""

    def __init__(self, process, log):
        self.process = process
        self._log = log

    def application(self):
        import pyatspi

        if self.process.poll() is not None:
            raise DriverError(
                f"ketravo ended with status {self.process.returncode}; its log ends:\n"
                + self._log()[-4000:]
            )
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            child = desktop.getChildAtIndex(index)
            try:
                if child is not None and child.get_process_id() == self.process.pid:
                    return child
            except Exception:
                continue
        return None

    def nodes(self):
        """Every showing node of the app, in tree order; empty while it is not there."""
        import pyatspi

        found = []

        def walk(accessible, depth):
            try:
                showing = depth <= 1 or accessible.getState().contains(pyatspi.STATE_SHOWING)
                if not showing:
                    return
                found.append(Node(accessible))
                for index in range(accessible.childCount):
                    child = accessible.getChildAtIndex(index)
                    if child is not None:
                        walk(child, depth + 1)
            except Exception:
                # The tree changed under the walk; the next poll sees the new one.
                return

        root = self.application()
        if root is not None:
            walk(root, 0)
        return found

    def activate(self, frame):
        """Makes the window the one that gets the keyboard. The test display has no
        window manager, so a window that did not take the focus by itself gets a
        click, as a person would give it."""
        import pyatspi

        def active():
            return frame.has_state(pyatspi.STATE_ACTIVE)

        try:
            wait_until(active, "the window to become active", timeout=5)
        except DriverError:
            x, y = frame.accessible.queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
            pyatspi.Registry.generateMouseEvent(x + 5, y + 5, "b1c")
            wait_until(active, "the window to become active after a click", describe=self.describe)

    def describe(self):
        nodes = self.nodes()
        if not nodes:
            return "(the app is not in the accessibility tree)"
        lines = []
        for node in nodes:
            try:
                text = node.text if node.role in ("text", "entry", "label", "static") else ""
                state = "" if node.enabled else " (disabled)"
                lines.append(f"  {node!r}{state}{' = ' + repr(text) if text else ''}")
            except Exception:
                continue
        return "the app showed:\n" + "\n".join(lines)

    def find_all(self, role=None, name=None):
        def name_matches(node_name):
            if isinstance(name, re.Pattern):
                return bool(name.search(node_name))
            return node_name == name

        found = []
        previous_label = ""
        for node in self.nodes():
            try:
                node_role = node.role
                node_name = node.name
                # Qt Quick 6.4 gives a password field no accessible name whatever
                # Accessible.name says; a screen reader announces the label read just
                # before it, and so does the driver.
                if node_role == "password text" and not node_name:
                    node_name = previous_label
                if node_role in ("label", "static"):
                    previous_label = node_name
                if role is not None and node_role not in _roles(role):
                    continue
                if name is None or name_matches(node_name):
                    found.append(node)
            except Exception:
                continue
        return found

    def find(self, role=None, name=None, timeout=DEFAULT_TIMEOUT):
        """The first showing node with that role and accessible name, once it is there."""
        what = f"[{role or '*'}] {name!r}"
        return wait_until(
            lambda: (self.find_all(role, name) or [None])[0],
            what,
            timeout,
            self.describe,
        )

    def wait_gone(self, role=None, name=None, timeout=DEFAULT_TIMEOUT):
        wait_until(
            lambda: not self.find_all(role, name),
            f"[{role or '*'}] {name!r} to go",
            timeout,
            self.describe,
        )

    def wait_enabled(self, role, name, timeout=DEFAULT_TIMEOUT):
        return wait_until(
            lambda: next((n for n in self.find_all(role, name) if n.enabled), None),
            f"[{role}] {name!r} to be enabled",
            timeout,
            self.describe,
        )

    def shows_text(self, text):
        """True when a node's name, description or text contains `text`."""
        for node in self.nodes():
            try:
                if text in node.name or text in node.description or text in node.text:
                    return True
            except Exception:
                continue
        return False

    def wait_for_text(self, text, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: self.shows_text(text), repr(text), timeout, self.describe)

    def press(self, role, name, timeout=DEFAULT_TIMEOUT):
        self.wait_enabled(role, name, timeout).press()

    def fill(self, role, name, value, timeout=DEFAULT_TIMEOUT):
        node = self.find(role, name, timeout)
        node.set_text(value)
        return node


# Qt names some roles differently from version to version; a journey names the kind.
ROLE_NAMES = {
    "button": ("push button", "button", "toggle button"),
    "text": ("text", "entry", "editbar"),
    "password": ("password text", "text", "entry"),
    "label": ("label", "static", "heading"),
    "frame": ("frame", "window"),
    "list item": ("list item", "push button"),
}


def _roles(role):
    return ROLE_NAMES.get(role, (role,))


class Session(contextlib.ExitStack):
    """Everything one journey runs against; leaving the `with` stops it all.

    Paths come from the environment CTest gives: KETRAVO_EXECUTABLE and
    KETRAVO_DEVSERVER.
    """

    def __init__(self, name):
        super().__init__()
        self.name = name
        self.directory = tempfile.mkdtemp(prefix=f"ketravo-e2e-{name}-")
        self.processes = Processes(self.directory)
        self.browser = Browser(self.directory)
        self.executable = os.environ["KETRAVO_EXECUTABLE"]
        self.server = None
        self.app = None

    def __enter__(self):
        super().__enter__()
        self.callback(self._remove_directory)
        self.callback(self.processes.stop_all)
        self._start_accessibility_bus()
        self.server = DevServer(
            self.processes, os.environ["KETRAVO_DEVSERVER"], os.path.join(self.directory, "server")
        )
        return self

    def _remove_directory(self):
        if os.environ.get("KETRAVO_E2E_KEEP"):
            print(f"[e2e] kept {self.directory}")
            return
        shutil.rmtree(self.directory, ignore_errors=True)

    def _start_accessibility_bus(self):
        # Whatever the session bus starts on demand must see this session's display.
        subprocess.run(
            ["dbus-update-activation-environment", "DISPLAY", "XDG_RUNTIME_DIR", "HOME"],
            check=True,
        )
        launcher = self.processes.start(
            "at-spi-bus-launcher",
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            dict(os.environ),
        )

        def bus_is_up():
            if launcher.poll() is not None:
                raise DriverError(
                    "at-spi-bus-launcher ended:\n" + self.processes.log_of("at-spi-bus-launcher")
                )
            # Asked without auto-start: a question to org.a11y.Bus itself would
            # have the session bus start a second launcher with the environment of
            # the bus, not of this session (another display).
            answer = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.a11y.Bus"],
                capture_output=True,
                text=True,
            )
            return answer.returncode == 0 and "boolean true" in answer.stdout

        wait_until(bus_is_up, "the accessibility bus")

    def app_environment(self):
        environment = dict(os.environ)
        environment.update(
            QT_ACCESSIBILITY="1",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            KETRAVO_SERVER_ORIGIN=self.server.origin,
            PATH=self.browser.bin_directory + os.pathsep + environment.get("PATH", ""),
        )
        return environment

    def start_app(self, *arguments):
        """Starts `ketravo` and waits for its window in the accessibility tree."""
        process = self.processes.start("ketravo", [self.executable, *arguments], self.app_environment())
        self.app = AppWindow(process, lambda: self.processes.log_of("ketravo"))
        self.app.activate(self.app.find("frame", "Ketravo", timeout=60))
        return self.app

    def stop_app(self):
        self.processes.stop(self.app.process)
        self.app = None

    def hand_link_to_app(self, link):
        """What the desktop does with a ketravo:// link: a second `ketravo` with the
        link as its one argument, which hands it to the running one and ends."""
        forwarded = subprocess.run(
            [self.executable, link],
            env=self.app_environment(),
            capture_output=True,
            text=True,
            timeout=60,
        )
        if forwarded.returncode != 0:
            raise DriverError(
                f"the second ketravo ended with {forwarded.returncode}:\n{forwarded.stderr}"
            )
