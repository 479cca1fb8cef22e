"""The desktop program's recordings without a display: --check's exit codes, each with its one
line (0: every read as recorded, or a recording cut short; 1: a difference, or a game that goes
on past the recorded end; 2: not a recording), over the corpus and files made from it or by
hand; and --record, when the run cannot start, leaves its file as it was. Run by CTest (label
replays), in the sanitizer build too:

    check_test.py --game build/kazum exit_codes|record_no_display
"""

import argparse
import os
import subprocess
import sys
import tempfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "replays")
HEADER = "kazum-replay 1 kazum 2.0\n"


def no_display_env():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    return env


def run(game, *args):
    return subprocess.run([game, *args], env=no_display_env(), capture_output=True, text=True,
                          timeout=120)


def corpus_lines(name):
    with open(os.path.join(CORPUS, name), newline="") as f:
        return f.read().splitlines(keepends=True)


def check_cases():
    """(name, file's text or bytes, exit code, what its one line says)."""
    lines = corpus_lines("escape.kzr")
    keys = [i for i, l in enumerate(lines) if l.startswith("k ")]
    times = [i for i, l in enumerate(lines) if l.startswith("t ")]
    assert lines[-1].startswith("end ") and len(times) > 100, "escape.kzr is not a match that melts"

    def text(ls):
        return "".join(ls)

    without_last_key = lines[:keys[-1]] + lines[keys[-1] + 1:]
    end_line = len(without_last_key)  # 1-based: the end, where the last key read was
    first = lines[keys[0]].split()
    changed_screen = list(lines)
    digest = first[4]
    changed_screen[keys[0]] = " ".join(first[:4] + [digest[:-1] + ("1" if digest[-1] == "0" else "0")]) + "\n"
    # The run goes on after the game ended: a poll recorded after the Escape.
    last = lines[keys[-1]].split()
    goes_on = lines[:-1] + [f"k {int(last[1]) + 10} p - {last[4]}\n", lines[-1]]
    melt = times[len(times) // 2]
    title_key = f"w c32 {first[4]}"  # the title's key, read at the start of every run
    pressed = sum(1 for i in keys if lines[i].split()[3] != "-")
    readings = sum(int(lines[i].split()[3]) for i in times)

    return [
        ("as recorded", text(lines), 0,
         f"{len(keys)} key reads ({pressed} keys) over "),
        ("as recorded, every reading", text(lines), 0,
         f" and {readings} time readings, all as recorded; "),
        ("as recorded, to its end", text(lines), 0, " s recorded, ended by the game with exit code 0"),
        ("cut in a line of the melt", text(lines[:melt]) + lines[melt][:9], 0, "cut short"),
        ("its last key read removed", text(without_last_key), 1,
         f"event {end_line - 1} (line {end_line}): recorded the game's end with exit code 0; the "
         "game went on: it "),
        ("a screen changed", text(changed_screen), 1, "the game showed screen"),
        ("more recorded after the game's end", text(goes_on), 1, "the game ended with exit code 0"),
        ("a key read at 2^53 microseconds", HEADER + f"k 9007199254740992 {title_key}\n", 2,
         "line 2: its time 9007199254740992 is out of range"),
        ("a key read at the latest time", HEADER + f"k 1000000000000000 {title_key}\n", 0,
         "1 key reads (1 keys) over 1 screens and 0 time readings, all as recorded; 16666666 min "
         "40.0 s recorded, cut short"),
        ("a count of 0", HEADER + f"k 5 {title_key}\nt 6 12:00:00.00 0\n", 2,
         "line 3: a time reading's count 0 is out of range"),
        ("a count past 32 bits", HEADER + f"k 5 {title_key}\nt 6 12:00:00.00 4294967296\n", 2,
         "out of range"),
        ("not a recording", bytes(range(256)) * 4, 2, "not a kazum recording"),
        ("cut in its first line", HEADER[:-3], 2, "line 1: not a kazum recording"),
        ("empty", "", 2, "the file is empty"),
    ]


def test_exit_codes(game):
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for n, (name, content, code, says) in enumerate(check_cases()):
            path = os.path.join(tmp, f"case{n}.kzr")
            with open(path, "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode())
            r = run(game, "--replay", path, "--check")
            said, quiet = (r.stdout, r.stderr) if code == 0 else (r.stderr, r.stdout)
            if r.returncode != code:
                failures.append(f"{name}: exit code {r.returncode}, not {code}: {r.stdout}{r.stderr}")
            elif said.count("\n") != 1 or says not in said or path not in said or quiet:
                failures.append(f"{name}: {said!r} does not say {says!r} in one line "
                                f"(the other stream: {quiet!r})")
            else:
                print(f"{name}: {code}: {said.strip()}")
    assert not failures, "\n".join(failures)


def test_record_no_display(game):
    """A run that cannot start leaves the file --record names as it was: an earlier recording
    whole, and no file where there was none."""
    with tempfile.TemporaryDirectory() as tmp:
        earlier = os.path.join(tmp, "earlier.kzr")
        text = "".join(corpus_lines("escape.kzr")).encode()
        with open(earlier, "wb") as f:
            f.write(text)
        missing = os.path.join(tmp, "missing.kzr")
        for path in (earlier, missing):
            r = run(game, "--record", path)
            assert r.returncode == 1 and "no display" in r.stderr, \
                f"--record {path} without a display: exit code {r.returncode}: {r.stderr!r}"
        with open(earlier, "rb") as f:
            assert f.read() == text, "the earlier recording was changed by a run that did not start"
        assert not os.path.exists(missing), "a run that did not start left a file behind"


if __name__ == "__main__":
    tests = {"exit_codes": test_exit_codes, "record_no_display": test_record_no_display}
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", required=True)
    parser.add_argument("test", choices=sorted(tests))
    args = parser.parse_args()
    try:
        tests[args.test](args.game)
    except AssertionError as e:
        print(f"FAILED: {e}")
        sys.exit(1)
    print("passed")
