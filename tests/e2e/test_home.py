"""Home screen journeys: notes and tasks made, deleted, undone and reordered on the
screen, read back from the server by another device of the account; changes made
while the server is away, and changes made elsewhere arriving through the event
stream."""

import re
import unittest

import home_steps as steps
from ketravo_driver import Session, wait_until


class HomeJourneys(unittest.TestCase):
    def test_note_from_the_sheet_reaches_the_list_and_the_server(self):
        with Session("new-note") as session:
            app = steps.sign_in_to_home(session)
            app.wait_for_text(steps.NO_NOTES)
            row = steps.write_note_in_sheet(app, "Groceries", "Oat milk and lemons")
            self.assertEqual(row.name, "Groceries, Oat milk and lemons")
            app.find("page tab", "Notes (1)")
            note = steps.wait_server_note(
                steps.other_device(session), "Groceries", "Oat milk and lemons"
            )
            self.assertEqual(note["note_type"], "text")

    def test_deleted_note_comes_back_with_undo_and_stays_on_the_server(self):
        with Session("undo-delete") as session:
            app = steps.sign_in_to_home(session)
            server = steps.other_device(session)
            row = steps.write_note_in_sheet(app, "Trip plan", "Trains, then the ferry")
            steps.wait_server_note(server, "Trip plan")
            steps.delete_from_row_menu(app, row)
            app.wait_for_text(steps.NOTE_DELETED)
            # Gone for a screen reader too, not only from sight.
            app.wait_gone("list item", re.compile(r"^Trip plan, "), timeout=3.0)
            app.find("page tab", "Notes")
            app.press(*steps.UNDO)
            app.find("page tab", "Notes (1)")
            # The message leaves after its time; the note stays, here and on the server.
            app.wait_gone("*", steps.NOTE_DELETED, timeout=steps.UNDO_WINDOW + 10)
            steps.wait_server_note(server, "Trip plan", "Trains, then the ferry")
            app.find("list item", "Trip plan, Trains, then the ferry")
            self.assertEqual([n["title"] for n in steps.server_notes(server)], ["Trip plan"])

    def test_third_task_dragged_to_the_top_keeps_its_place_on_the_server(self):
        with Session("reorder") as session:
            app = steps.sign_in_to_home(session)
            server = steps.other_device(session)
            steps.show_tab(app, "Tasks")
            app.wait_for_text(steps.NO_TASKS)
            for title in ("Book the venue", "Send invitations", "Order the cake"):
                steps.add_task(app, title)
            before = steps.task_titles(app)
            wait_until(
                lambda: sorted(steps.server_open_task_titles(server)) == sorted(before),
                f"the tasks {before} on the server",
                steps.PUSH_TIMEOUT,
                lambda: f"the server has {steps.server_open_task_titles(server)}",
            )
            steps.drag_task_to_top(app, before[2])
            expected = [before[2], before[0], before[1]]
            wait_until(lambda: steps.task_titles(app) == expected, f"the list in the order {expected}",
                       describe=app.describe)
            wait_until(
                lambda: steps.server_open_task_titles(server) == expected,
                f"the server's order {expected}",
                steps.PUSH_TIMEOUT,
                lambda: f"the server has {steps.server_open_task_titles(server)}",
            )

    def test_changes_made_while_the_server_is_away_reach_it_on_return(self):
        with Session("offline") as session:
            server = steps.other_device(session)
            server.call("POST", "/api/v1/user-notes", {"note_type": "text", "title": "Old draft"})
            app = steps.sign_in_to_home(session)
            old = steps.note_row(app, "Old draft")
            session.server.stop()
            steps.delete_from_row_menu(app, old)
            app.find("page tab", "Notes")
            steps.write_note_in_sheet(app, "Written offline", "Kept on this device")
            session.server.restart()
            steps.wait_server_note(server, "Written offline", "Kept on this device")
            steps.wait_server_note_gone(server, "Old draft")
            app.find("list item", "Written offline, Kept on this device")

    def test_a_note_changed_elsewhere_appears_through_the_event_stream(self):
        with Session("events") as session:
            app = steps.sign_in_to_home(session)
            app.wait_for_text(steps.NO_NOTES)
            steps.wait_event_stream(session.server)
            # From here the notes list cannot be pulled: only the event stream can
            # bring the other device's changes.
            session.server.control(
                "/__test/faults",
                {"method": "GET", "path_prefix": "/api/v1/user-notes", "count": 100000,
                 "status": 503},
            )
            other = steps.other_device(session)
            made = other.call("POST", "/api/v1/user-notes", {"note_type": "text", "title": "From the phone"})
            steps.note_row(app, "From the phone")
            other.call(
                "PATCH",
                f"/api/v1/user-notes/{made['uid']}",
                {"title": "From the phone, edited", "content": "<p>Two more lines</p>"},
            )
            app.find("list item", "From the phone, edited, Two more lines")
            app.wait_gone("list item", "From the phone, Empty note")


if __name__ == "__main__":
    unittest.main()
