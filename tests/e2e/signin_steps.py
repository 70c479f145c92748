"""The sign-in screens as a person goes through them, for every journey that needs
a signed-in app. Each step waits for the screen it acts on, so a step that cannot
happen fails with what the app showed instead."""

# The accessible names the screens give their controls (their labels or tooltips).
EMAIL = ("text", "Email")
CONTINUE = ("button", "Continue")
PASSWORD = ("password", "Password")
SIGN_IN = ("button", "Sign in")
CODE = ("text", "One-time code")
VERIFY = ("button", "Verify")

WELCOME = "Welcome back"
PICKER_TITLE = "Choose a workspace"
PICKER_EXPLANATION = (
    "More than one of your workspaces has Notes or Tasks. Choose which one to use."
)
SECOND_FACTOR_TITLE = "Verify it's you"
TOTP_SUB_TEXT = "Open your authenticator app and enter the 6-digit code."

DEMO_WORKSPACE = "Ketravo Demo"
# Home's account badge reads as "Account", its initial as the description; it opens
# the menu that signs out.
ACCOUNT = ("button", "Account")
SIGN_OUT = ("menu item", "Sign out")


def wait_for_login(app):
    app.wait_for_text(WELCOME, timeout=60)
    return app.find(*EMAIL)


def enter_email(app, email, submit_with_return=False):
    wait_for_login(app)
    field = app.fill(*EMAIL, email)
    if submit_with_return:
        field.press_key("Return")
    else:
        app.press(*CONTINUE)


def enter_password(app, password):
    app.fill(*PASSWORD, password)
    app.press(*SIGN_IN)


def choose_workspace(app, name=DEMO_WORKSPACE):
    app.wait_for_text(PICKER_TITLE)
    app.press("list item", name)


def wait_for_home(app):
    app.wait_gone("*", WELCOME, timeout=60)
    app.wait_gone("*", PICKER_TITLE)
    return app.find(*ACCOUNT, timeout=60)


def sign_out(app):
    app.press(*ACCOUNT)
    app.press(*SIGN_OUT)


def sign_in(app, email, password, workspace=DEMO_WORKSPACE):
    """Signs in from the email stage to home; `workspace` is chosen in the picker,
    None when the account's current workspace is kept and no picker shows."""
    enter_email(app, email)
    enter_password(app, password)
    if workspace is not None:
        choose_workspace(app, workspace)
    return wait_for_home(app)
