"""The real program read through the accessibility bus (AT-SPI), as a screen reader reads it.

   atspi_check.py PID

Run by accessibility_run.sh, which starts the buses, the display and the program (PID). Presses
buttons and types through AT-SPI, as an assistive technology does, and checks:
  - both windows: every control's role, name and labelled-by relation, the dialog states (modal,
    the owner disabled while the settings dialog is open), the plot's and share labels'
    descriptions;
  - the status line announces each change (a notification shown again), リミットオーバー included;
  - the log's text reads its lines with line breaks.
Exits 0 when all holds, else prints what differs and exits 1.
"""
import sys
import time

import pyatspi
from gi.repository import GLib

MAIN_TITLE = "DC電圧の異常検出（高速版）"
SETTINGS_TITLE = "リミット・アラーム設定"
TIMEOUT = 30.0

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def labelled_by(acc):
    names = []
    for rel in acc.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [rel.getTarget(i).name for i in range(rel.getNTargets())]
    return names


def children(acc):
    """The children the bus still has: one may go between the count and its fetch (a window
    closing, another program's window on a busy machine), and comes back as None."""
    found = []
    for i in range(acc.childCount):
        try:
            child = acc.getChildAtIndex(i)
        except GLib.Error:
            child = None
        if child is not None:
            found.append(child)
    return found


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls `probe` until it gives something true; the bus and the program run meanwhile."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = probe()
        except GLib.Error:
            found = None
        if found:
            return found
        # The bus's messages, the announcements among them, are handled meanwhile.
        context = GLib.MainContext.default()
        until = time.monotonic() + 0.05
        while time.monotonic() < until:
            if not context.iteration(False):
                time.sleep(0.005)
    fail("timed out waiting for " + what)
    finish()


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            pass
    return None


def window(app, title):
    for w in children(app):
        try:
            if w.name.startswith(title) and "showing" in states(w):
                return w
        except GLib.Error:  # gone since the walk listed it
            pass
    return None


def control(win, role, name):
    for c in children(win):
        if c.getRoleName() == role and c.name == name:
            return c
    return None


def press(win, name):
    button = control(win, "push button", name)
    if button is None:
        fail("no button " + name)
        finish()
    # The toolkit answers before it runs the command, so a command that opens a modal dialog
    # holds nothing up here.
    button.queryAction().doAction(0)


# (role, name, labelled by, description) of each control, in template order (the group boxes
# stand behind the other controls, so the bus lists them in another order).
MAIN_TABLE = [
    ("push button", "初期化処理", [], ""),
    ("push button", "フリーラン", [], ""),
    ("label", "デバイス名", [], ""),
    ("text", "デバイス名", ["デバイス名"], ""),
    ("push button", "リミット・アラーム設定", [], ""),
    ("push button", "動作停止", [], ""),
    ("push button", "検査開始", [], ""),
    ("push button", "終了", [], ""),
    ("chart", "波形", [], "上限値 10.000V、下限値 -10.000V"),
    ("label", "上限値", [], ""),
    ("label", "10.000V", ["上限値"], ""),
    ("label", "下限値", [], ""),
    ("label", "-10.000V", ["下限値"], ""),
    ("label", "ステータス：", [], ""),
    ("notification", "", ["ステータス："], ""),
    ("text", "動作ログ", [], ""),
    ("notification", "動作ログ", [], ""),
]

SETTINGS_TABLE = [
    ("push button", "OK", [], ""),
    ("push button", "キャンセル", [], ""),
    ("panel", "リミット設定", [], ""),
    ("label", "上限値", [], ""),
    ("text", "上限値", ["上限値"], "V"),
    ("label", "V", [], ""),
    ("label", "下限値", [], ""),
    ("text", "下限値", ["下限値"], "V"),
    ("label", "V", [], ""),
    ("slider", "プリトリガ", ["プリトリガ"], ""),
    ("panel", "トリガ設定", [], ""),
    ("label", "プリトリガ", [], ""),
    ("label", "ポストトリガ", [], ""),
    ("panel", "アラーム設定", [], ""),
    ("check box", "アラーム出力を行う", [], ""),
    ("label", "デジタル出力ビット", [], ""),
    ("text", "デジタル出力ビット", ["デジタル出力ビット"], ""),
    ("label", "エッジ", [], ""),
    ("radio button", "立ち上がり", ["エッジ"], ""),
    ("radio button", "立ち下がり", ["エッジ"], ""),
    ("label", "50%", [], "プリトリガ"),
    ("label", "50%", [], "ポストトリガ"),
]


# The settings dialog's group boxes are panels that hold the controls inside them.
GROUPS = {
    "トリガ設定": {"プリトリガ", "ポストトリガ", "50%"},
    "リミット設定": {"上限値", "V", "下限値"},
    "アラーム設定": {"アラーム出力を行う", "デジタル出力ビット", "エッジ", "立ち上がり", "立ち下がり"},
}


def check_table(win, table, what):
    got = []
    for c in children(win):
        got.append((c.getRoleName(), c.name, labelled_by(c), c.description))
        if c.getRoleName() == "panel":
            inside = children(c)
            got += [(i.getRoleName(), i.name, labelled_by(i), i.description) for i in inside]
            if {i.name for i in inside} != GROUPS.get(c.name, set()):
                fail("%s: the panel %s holds %s" % (what, c.name, sorted(i.name for i in inside)))
    missing = [row for row in table if row not in got]
    extra = [row for row in got if row not in table]
    for row in missing:
        fail("%s: no control %s" % (what, row))
    for row in extra:
        fail("%s: a control not in the table: %s" % (what, row))
    if not missing and not extra and sorted(got) != sorted(table):
        fail("%s: controls %s, expected %s" % (what, got, table))


def check_dialog_states(win, what, modal, enabled):
    s = states(win)
    if win.getRoleName() != "dialog":
        fail("%s: role %s, expected dialog" % (what, win.getRoleName()))
    if ("modal" in s) != modal:
        fail("%s: modal is %s, expected %s (%s)" % (what, "modal" in s, modal, sorted(s)))
    if ("enabled" in s) != enabled:
        fail("%s: enabled is %s, expected %s (%s)" % (what, "enabled" in s, enabled, sorted(s)))


def log_text(win):
    log = control(win, "text", "動作ログ")
    text = log.queryText()
    return text.getText(0, text.characterCount)


announcements = []


def on_event(event):
    try:
        if event.source.getRoleName() == "notification" and event.detail1 == 1 and \
                event.source.name != "動作ログ":  # the log's additions are checked apart
            announcements.append(event.source.name)
    except GLib.Error:
        pass


def finish():
    if failures:
        print("%d failure(s)" % len(failures), flush=True)
        sys.exit(1)
    print("accessibility: all checks hold", flush=True)
    sys.exit(0)


def run(pid):
    app = wait_for("the program on the accessibility bus", lambda: application(pid))
    main = wait_for("the main window", lambda: window(app, MAIN_TITLE))
    check_table(main, MAIN_TABLE, "main window")
    check_dialog_states(main, "main window", modal=False, enabled=True)

    # A wrong device name: the log's three-line error block, read with its line breaks.
    field = control(main, "text", "デバイス名")
    field.queryEditableText().setTextContents("AIO999")
    press(main, "初期化処理")
    text = wait_for("the error block", lambda: "エラーコード" in log_text(main) and log_text(main))
    expected_start = '関数"AioInit"でエラーが発生しました。\nエラーコード:10001\nエラー内容：'
    if not text.startswith(expected_start) or not text.endswith("\n") or "\u2028" in text:
        fail("log text %r, expected it to start with %r, lines ending in line breaks"
             % (text, expected_start))
    if text.count("\n") != 3:
        fail("log text %r: expected three lines" % text)
    field.queryEditableText().setTextContents("AIO000")
    press(main, "初期化処理")
    wait_for("the initialized line",
             lambda: log_text(main) == 'デバイス"AIO000"の初期化処理が正常終了しました。\n')

    # The settings dialog: modal over the main window, which is disabled meanwhile.
    press(main, "リミット・アラーム設定")
    settings = wait_for("the settings dialog", lambda: window(app, SETTINGS_TITLE))
    check_table(settings, SETTINGS_TABLE, "settings dialog")
    check_dialog_states(settings, "settings dialog", modal=True, enabled=True)
    check_dialog_states(main, "main window behind the settings dialog", modal=False,
                        enabled=False)
    press(settings, "キャンセル")
    wait_for("the settings dialog to close", lambda: window(app, SETTINGS_TITLE) is None)
    wait_for("the main window enabled again", lambda: "enabled" in states(main))
    check_dialog_states(main, "main window after the settings dialog", modal=False, enabled=True)

    # An inspection: the status line announces リミット範囲内, then, at the limit-over (a second
    # after the start with the default signal), リミットオーバー, without anyone moving to it.
    press(main, "検査開始")
    wait_for("the limit-over announcement", lambda: "リミットオーバー" in announcements)
    # One announcement a change; each is read when it is handled, so on a slow machine the first
    # may already read the second's text.
    if len(announcements) != 2 or announcements[-1] != "リミットオーバー" or \
            announcements[0] not in ("リミット範囲内", "リミットオーバー"):
        fail("announcements %s, expected リミット範囲内 then リミットオーバー" % announcements)
    desc = control(main, "chart", "波形").description
    if desc != "上限値 10.000V、下限値 -10.000V":
        fail("plot description %r" % desc)

    press(main, "終了")
    finish()


def main():
    pid = int(sys.argv[1])
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:showing")
    try:
        run(pid)
    except GLib.Error as e:  # the program gone or hung: a failure with its text, not a hang
        fail("%s: %s" % (type(e).__name__, e))
        finish()


if __name__ == "__main__":
    main()
