"""What the Orca screen reader says of the real program, driven by keys alone.

   orca_check.py --orca LOG PREFS    runs Orca: speech output off, its debug log in LOG
   orca_check.py PID LOG             drives the program PID and checks Orca's speech in LOG

Run by orca_run.sh, which starts the buses, the display, the program (with the fourth start of
sampling made to fail) and Orca. The checks follow an operator through one session:
  - the program's window and the focused button are spoken when Orca starts;
  - 初期化処理's result line is spoken; moving into the log reads its first line;
  - 検査開始 speaks リミット範囲内, and each limit-over speaks リミットオーバー (two trips);
  - free run speaks its status texts, not twice within a second;
  - an error block's first line is spoken once;
  - the settings dialog: the focus on OK when it opens, and each field's group (トリガ設定,
    リミット設定, アラーム設定) and name as the fields take the focus, the limits' unit V;
    PageDown raises the slider; no key reaches the edge's radio buttons; closing it speaks the
    log's completion line.
Exits 0 when all holds, else prints what differs, with every utterance, and exits 1.
"""
import re
import subprocess
import sys
import time

MAIN_TITLE = "DC電圧の異常検出（高速版）"
SETTINGS_TITLE = "リミット・アラーム設定"
TIMEOUT = 15.0  # for each utterance awaited; Orca answers within a second on a busy machine

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


# ---- Orca ----

def run_orca(log_path, prefs):
    """Orca as its own command starts it, without its check for (and replacing of) other
    instances of this user: the test runs beside whatever the machine runs."""
    from orca import debug
    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(log_path, "w", buffering=1, encoding="utf-8")
    from orca import orca
    manager = orca.getSettingsManager()
    manager.activate(prefs, {"enableSpeech": False, "enableKeyEcho": False,
                             "enableBraille": False, "enableSound": False})
    sys.path.insert(0, manager.getPrefsDir())
    return orca.main()


# ---- what Orca said ----

ENTRY = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - ", re.M)
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)?\s*\{[^{}]*\}\s*$", re.S)


class Speech:
    """The SPEECH OUTPUT lines of Orca's debug log as (seconds, text), read as the log grows."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pending = ""
        self.said = []

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        self.offset += len(data)
        self.pending += data.decode("utf-8", "replace")
        starts = [m.start() for m in ENTRY.finditer(self.pending)]
        # The last entry may still be written: it is complete once the next one starts.
        for begin, end in zip(starts, starts[1:]):
            self._take(self.pending[begin:end])
        if starts:
            self.pending = self.pending[starts[-1]:]

    def _take(self, entry):
        m = ENTRY.match(entry)
        spoken = SPOKEN.search(entry[m.end():].rstrip("\n"))
        if spoken and entry[m.end():].startswith("SPEECH OUTPUT"):
            seconds = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
            self.said.append((seconds, spoken.group(1)))

    def mark(self):
        self.poll()
        return len(self.said)

    def since(self, mark):
        self.poll()
        return [text for _, text in self.said[mark:]]

    def wait(self, what, probe, mark=0, timeout=TIMEOUT, quiet=False):
        """Polls Orca's log until `probe` (given the texts since `mark`) holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if probe(self.since(mark)):
                return True
            time.sleep(0.05)
        if not quiet:
            fail("timed out waiting for Orca to say " + what)
        return False

    def wait_for_text(self, text, mark=0, timeout=TIMEOUT):
        return self.wait(repr(text), lambda said: any(text in s for s in said), mark, timeout)

    def wait_for_utterance(self, text, mark=0, timeout=TIMEOUT):
        """One utterance that is the text alone (Orca may end it with a full stop)."""
        return self.wait(repr(text) + " alone", lambda said: any(alone(s, text) for s in said),
                         mark, timeout)


def alone(utterance, text):
    return utterance.rstrip(".") == text


FOCUSED = re.compile(r" (push button|text|slider|check box|radio button)\b")


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)


def focus_to(speech, name, role, keys=("Tab",), tries=10):
    """Presses the keys until Orca speaks the control `name` of `role` taking the focus; returns
    the texts spoken on the way (from the last press)."""
    wanted = "%s %s" % (name, role)
    for _ in range(tries):
        mark = speech.mark()
        key(*keys)
        # Whatever takes the focus is spoken as its name and role.
        speech.wait("a control taking the focus", lambda said: any(FOCUSED.search(s) for s in said),
                    mark, timeout=5, quiet=True)
        if any(wanted in s for s in speech.since(mark)):
            return speech.since(mark)
    fail("the focus never reached %s %s" % (name, role))
    finish(speech)


def count(said, text):
    return sum(1 for s in said if text in s)


def finish(speech):
    if failures:
        print("-- everything Orca said:")
        for seconds, text in speech.said:
            print("  %9.3f %s" % (seconds, text))
        print("%d failure(s)" % len(failures), flush=True)
        sys.exit(1)
    print("orca: all checks hold", flush=True)
    sys.exit(0)


def check(pid, log_path):
    speech = Speech(log_path)
    # Orca's start: the active window and its focused control.
    speech.wait_for_text(MAIN_TITLE)
    speech.wait_for_text("初期化処理 push button")
    if failures:
        finish(speech)

    # 初期化処理 (the focus is on it): its result line.
    mark = speech.mark()
    key("space")
    speech.wait_for_text('デバイス"AIO000"の初期化処理が正常終了しました', mark)
    # Into the log (backwards from the first tab stop): its first line is read.
    said = focus_to(speech, "動作ログ", "text", keys=("shift+Tab",))
    speech.wait_for_text('デバイス"AIO000"の初期化処理が正常終了しました', len(speech.said) - len(said))
    focus_to(speech, "初期化処理", "push button")

    # Two inspections, each with its limit-over (about a second after the start with the default
    # signal).
    focus_to(speech, "検査開始", "push button")
    for trip in (1, 2):
        mark = speech.mark()
        key("space")
        speech.wait_for_utterance("リミット範囲内", mark)
        speech.wait_for_utterance("リミットオーバー", mark)
        said = [s for s in speech.since(mark)
                if alone(s, "リミット範囲内") or alone(s, "リミットオーバー")]
        if [s.rstrip(".") for s in said[:2]] != ["リミット範囲内", "リミットオーバー"]:
            fail("inspection %d: the status spoken as %s, expected リミット範囲内 then "
                 "リミットオーバー" % (trip, said))

    # Free run: the status texts, politely: two of them never within a second (the signal
    # leaves the window for 0.3 s every 3 s).
    focus_to(speech, "フリーラン", "push button", keys=("shift+Tab",))
    mark = speech.mark()
    key("space")
    started = len(speech.said)
    speech.wait_for_text("フリーランモード(上限値オーバー)", mark, timeout=10)
    def back_inside(said):
        over = [i for i, s in enumerate(said) if "上限値オーバー" in s]
        return over and any(alone(s, "フリーランモード") for s in said[over[0]:])
    speech.wait("フリーランモード after フリーランモード(上限値オーバー)", back_inside, mark,
                timeout=10)
    times = [t for t, s in speech.said[started:] if "フリーランモード" in s]
    for a, b in zip(times, times[1:]):
        if b - a < 0.5:
            fail("free run: two status texts %.2f s apart" % (b - a))

    # The fourth start of sampling fails: the error block's first line, once.
    focus_to(speech, "検査開始", "push button")
    mark = speech.mark()
    key("space")
    error_line = '関数"AioStartAi"でエラーが発生しました'
    speech.wait_for_text(error_line, mark)

    # The settings dialog: opens with the focus on OK; each field speaks its group and name.
    focus_to(speech, SETTINGS_TITLE, "push button")
    mark = opened = speech.mark()
    key("space")
    speech.wait_for_text(SETTINGS_TITLE + " dialog", mark)
    speech.wait_for_text("OK push button", mark)
    focus_to(speech, "キャンセル", "push button")
    # (name, role, group, unit, value) of the controls as Tab reaches them.
    expectations = [
        ("上限値", "text", "リミット設定", "V", "10"),
        ("下限値", "text", None, "V", "-10"),
        ("プリトリガ", "slider", "トリガ設定", None, None),
        ("アラーム出力を行う", "check box", "アラーム設定", None, None),
        ("デジタル出力ビット", "text", None, None, "0"),
    ]
    for name, role, group, unit, value in expectations:
        # From the check box Down moves on in its group, as Tab does.
        keys = ("Down",) if name == "デジタル出力ビット" else ("Tab",)
        said = " | ".join(focus_to(speech, name, role, keys=keys))
        if group and group not in said:
            fail("%s %s took the focus without its group %s: %s" % (name, role, group, said))
        if unit and unit not in said.split("%s %s" % (name, role), 1)[1]:
            fail("%s %s took the focus without its unit %s: %s" % (name, role, unit, said))
        # The whole text is selected as the focus arrives: it is read in full.
        if value and (" | %s selected" % value) not in said:
            fail("%s %s took the focus without its value %s: %s" % (name, role, value, said))
        if name == "プリトリガ":
            mark = speech.mark()
            key("Next")  # PageDown: a page (a fifth of the range) towards the maximum
            speech.wait_for_text("70", mark, timeout=10)
    # Tab goes round to OK (the edge's radio buttons have no tab stop), and Up on OK goes round
    # its group back to the bit field, not into the radio group.
    focus_to(speech, "OK", "push button")
    focus_to(speech, "デジタル出力ビット", "text", keys=("Up",), tries=1)
    if any("radio button" in s for s in speech.since(opened)):
        fail("a key reached an edge radio button: %s" % speech.since(opened))
    mark = speech.mark()
    key("Escape")
    speech.wait_for_text("リミット・アラーム設定が正常終了しました", mark)

    focus_to(speech, "終了", "push button")
    if count(speech.since(0), "AIO000 selected") == 0:
        fail("the device field's text AIO000 never read in full")
    if count(speech.since(0), error_line) != 1:
        fail("the error block's first line spoken %d times"
             % count(speech.since(0), error_line))
    key("space")
    finish(speech)


def main():
    if sys.argv[1] == "--orca":
        sys.exit(run_orca(sys.argv[2], sys.argv[3]))
    check(int(sys.argv[1]), sys.argv[2])


if __name__ == "__main__":
    main()
