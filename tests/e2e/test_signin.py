"""Sign-in journeys: from a fresh start to the home screen, through every stage a
person meets, against a dev server of the journey's own."""

import unittest

import signin_steps as steps
from ketravo_driver import DevServer, Session, wait_until


class SignInJourneys(unittest.TestCase):
    def test_demo_account_through_the_workspace_picker(self):
        with Session("demo") as session:
            app = session.start_app()
            steps.enter_email(app, DevServer.demo_email, submit_with_return=True)
            steps.enter_password(app, DevServer.password)
            app.wait_for_text(steps.PICKER_EXPLANATION)
            demo = app.find("list item", steps.DEMO_WORKSPACE)
            side = app.find("list item", "Side Project")
            self.assertTrue(demo.description.startswith("Admin · "), demo.description)
            self.assertTrue(side.description.startswith("Member · "), side.description)
            steps.choose_workspace(app, steps.DEMO_WORKSPACE)
            steps.wait_for_home(app)

    def test_authenticator_code_through_the_second_factor_stage(self):
        with Session("totp") as session:
            app = session.start_app()
            steps.enter_email(app, DevServer.totp_email)
            steps.enter_password(app, DevServer.password)
            app.wait_for_text(steps.SECOND_FACTOR_TITLE)
            app.wait_for_text(steps.TOTP_SUB_TEXT)
            code = session.server.second_factor_code(DevServer.totp_email)
            # The sixth digit submits the code by itself.
            app.fill(*steps.CODE, code)
            # The account is a member of one workspace only: no picker.
            steps.wait_for_home(app)

    def test_wrong_code_then_the_corrected_code_with_verify(self):
        with Session("wrong-code") as session:
            app = session.start_app()
            steps.enter_email(app, DevServer.totp_email)
            steps.enter_password(app, DevServer.password)
            app.wait_for_text(steps.SECOND_FACTOR_TITLE)
            code = session.server.second_factor_code(DevServer.totp_email)
            wrong = f"{(int(code) + 1) % 1000000:06d}"
            app.fill(*steps.CODE, wrong)
            app.wait_for_text("The code is incorrect.")
            # Only the first sixth digit submits by itself: the corrected code needs Verify.
            app.fill(*steps.CODE, code)
            app.press(*steps.VERIFY)
            steps.wait_for_home(app)

    def test_wrong_password_shows_the_servers_error(self):
        with Session("wrong-password") as session:
            app = session.start_app()
            steps.enter_email(app, DevServer.demo_email)
            steps.enter_password(app, "not-the-password")
            app.wait_for_text("The e-mail or password is incorrect.")
            # The person stays on the password stage and can try again.
            steps.enter_password(app, DevServer.password)
            steps.choose_workspace(app)
            steps.wait_for_home(app)

    def test_sign_out_and_sign_in_again(self):
        with Session("sign-out") as session:
            app = session.start_app()
            steps.sign_in(app, DevServer.demo_email, DevServer.password)
            # From here the server never answers a token refresh: an app that keeps
            # a session stays on home while offline, so only a forgotten session
            # can bring the login screen back.
            session.server.control(
                "/__test/faults",
                {"path_prefix": "/api/v1/auth/refresh", "count": 1000, "close": True},
            )
            # The stored session opens home at the next start, without the server;
            # no profile arrived, so the account shows as "?".
            session.stop_app()
            app = session.start_app()
            self.assertEqual(steps.wait_for_home(app).description, "?")
            steps.sign_out(app)
            steps.wait_for_login(app)
            # Signing out forgot the session: the next start asks again.
            session.stop_app()
            app = session.start_app()
            # The workspace chosen before is still the account's current one.
            steps.sign_in(app, DevServer.demo_email, DevServer.password, workspace=None)
            account = app.find(*steps.ACCOUNT)
            wait_until(lambda: account.description == "D", "the profile's initial")

    def test_single_sign_on_through_the_browser(self):
        with Session("sso") as session:
            app = session.start_app()
            steps.wait_for_login(app)
            app.press("button", "Continue with Google")
            page = session.browser.wait_for_page()
            link = session.browser.sign_in_on_page(
                session.server, page, DevServer.demo_email, DevServer.password
            )
            self.assertTrue(link.startswith("ketravo://auth/callback?"), link)
            session.hand_link_to_app(link)
            steps.choose_workspace(app)
            steps.wait_for_home(app)


if __name__ == "__main__":
    unittest.main()
