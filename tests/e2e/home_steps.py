"""The home screen as a person uses it, for the journeys that work with notes and
tasks: the new-note sheet, the two lists, deleting with undo, the add row and the
drag handles; and the server's side of the same notes and tasks, read by another
device of the account. Each step waits for the screen it acts on."""

import re

import signin_steps
from ketravo_driver import (
    ApiClient,
    DevServer,
    DriverError,
    pointer_click,
    pointer_drag,
    wait_until,
)

# The accessible names the home screen gives its controls (labels or tooltips).
NEW_NOTE = ("button", "New note")
NOTE_TITLE = ("text", "Note title")
NOTE_BODY = ("text", "Note body")
DONE = ("button", "Done")
UNDO = ("button", "Undo")
ADD_TASK = ("text", "Add a task…")
ADD = ("button", "Add")
DRAG_HANDLE = ("label", "Drag to reorder")
TASKS_LIST = ("list", "Tasks")

NOTE_DELETED = "Note deleted"
NO_NOTES = "No notes yet. Tap + to create one."
NO_TASKS = "No tasks yet. Type one above to start."

# Longer than the undo message shows, for a step that waits for it to go.
UNDO_WINDOW = 4.0
# A change queued while the server was away reaches it at the latest with the
# periodic sync, which runs every 30 s.
PUSH_TIMEOUT = 90.0


def tab_name(word):
    """A tab's accessible name: the word, with its count once there is one."""
    return re.compile(rf"^{word}( \(\d+\))?$")


def sign_in_to_home(session):
    app = session.start_app()
    signin_steps.sign_in(app, DevServer.demo_email, DevServer.password)
    return app


def other_device(session):
    """The demo account on a second device, talking to the journey's server."""
    return ApiClient(session.server, DevServer.demo_email, DevServer.password)


def show_tab(app, word):
    app.press("page tab", tab_name(word))


# Notes


def note_row(app, title, timeout=30.0):
    """The row of the note titled `title` (its name is the title, then the preview)."""
    return app.find("list item", re.compile(rf"^{re.escape(title)}, "), timeout)


def write_note_in_sheet(app, title, body):
    """Opens the new-note sheet with "+", types a title and a body and closes it
    with Done, which makes the text a note."""
    app.press(*NEW_NOTE)
    app.fill(*NOTE_TITLE, title)
    app.fill(*NOTE_BODY, body)
    app.press(*DONE)
    app.wait_gone(*NOTE_TITLE)
    return note_row(app, title)


def _inside(node, container):
    x, y, width, height = node.extents
    cx, cy, cwidth, cheight = container.extents
    return cx <= x + width // 2 <= cx + cwidth and cy <= y + height // 2 <= cy + cheight


def delete_from_row_menu(app, row):
    """Opens the row's menu with a right click and chooses Delete."""
    pointer_click(row, 3)
    pointer_click(app.find("menu item", "Delete"))


def server_notes(client):
    return client.every_item("/api/v1/user-notes")


def server_note(client, title, excerpt=None):
    """The server's note with that title (and that plain text, when given)."""
    return next(
        (
            note
            for note in server_notes(client)
            if note["title"] == title and excerpt in (None, note["excerpt"])
        ),
        None,
    )


def wait_server_note(client, title, excerpt=None, timeout=PUSH_TIMEOUT):
    return wait_until(
        lambda: server_note(client, title, excerpt),
        f"the server to have the note {title!r} reading {excerpt!r}",
        timeout,
        lambda: "the server has: " + repr([n["title"] for n in server_notes(client)]),
    )


def wait_server_note_gone(client, title, timeout=PUSH_TIMEOUT):
    wait_until(
        lambda: server_note(client, title) is None,
        f"the server to lose the note {title!r}",
        timeout,
    )


def wait_event_stream(server):
    """Waits until the app holds the server's event stream open: a comment line
    sent down every open stream is ignored by the app but counted by the server."""
    wait_until(
        lambda: server.control(
            "/__test/events", {"email": DevServer.demo_email, "raw": ":journey\n\n"}
        )["streams"]
        > 0,
        "the app to open the event stream",
        60,
    )


# Tasks


def task_rows(app):
    """The task rows from top to bottom: the named list items in the tasks list."""
    listing = app.find(*TASKS_LIST)
    # The floating "+" button sits over the list: rows are list items proper.
    rows = [
        n
        for n in app.find_all("list item")
        if n.role == "list item" and n.name and _inside(n, listing)
    ]
    return sorted(rows, key=lambda node: node.extents[1])


def task_titles(app):
    return [row.name for row in task_rows(app)]


def add_task(app, title):
    """Types the title into the add row and presses Return; waits for its row."""
    before = len(task_titles(app))
    app.fill(*ADD_TASK, title).press_key("Return")
    wait_until(
        lambda: title in task_titles(app) and len(task_titles(app)) == before + 1,
        f"the task {title!r} in the list",
        describe=app.describe,
    )


def drag_task_to_top(app, title):
    """Drags the task's handle with the mouse above the first row and lets go."""
    rows = task_rows(app)
    row = next(r for r in rows if r.name == title)
    handle = _handle_of(app, row)
    top = rows[0].extents
    target = (handle.extents[0] + handle.extents[2] // 2, top[1] + top[3] // 4)

    def followed(point):
        x, y, width, height = row.extents
        return abs((y + height // 2) - point[1]) <= height

    pointer_drag(handle, target, followed)


def _handle_of(app, row):
    _, y, _, height = row.extents
    for handle in app.find_all(*DRAG_HANDLE):
        _, hy, _, hheight = handle.extents
        if abs((hy + hheight // 2) - (y + height // 2)) < height // 2:
            return handle
    raise DriverError(f"no drag handle beside {row!r}\n{app.describe()}")


def server_open_task_titles(client):
    """The account's open tasks in the server's order (position, then newest)."""
    return [task["title"] for task in client.every_item("/api/v1/tasks?status=open")]
