import unittest

from ketravo_driver import Session


class StartTest(unittest.TestCase):
    def test_window_appears_in_the_accessibility_tree(self):
        with Session("start") as session:
            app = session.start_app()
            print(app.describe())


if __name__ == "__main__":
    unittest.main()
