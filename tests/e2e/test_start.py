"""The app registers its window, titled "Ketravo", with the accessibility bus."""

import unittest

from ketravo_driver import Session


class StartTest(unittest.TestCase):
    def test_window_appears_in_the_accessibility_tree(self):
        with Session("start") as session:
            app = session.start_app()
            self.assertEqual(app.application().name, "Ketravo")
            self.assertTrue(app.find_all("frame", "Ketravo"), app.describe())


if __name__ == "__main__":
    unittest.main()
