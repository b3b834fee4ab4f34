#!/usr/bin/env python3
"""The include-direction check against small trees made in a temporary folder: each case is one
file with one include, and whether the check must refuse it."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(sys.argv[1])

# (file, include, refused)
CASES = [
    ("ua/agent/Agent.cpp", "control/ax/CVXSIP.hpp", True),
    ("media/stream/Stream.cpp", "control/ax/CVXSIP.hpp", True),
    ("media/stream/Stream.cpp", "ua/call/Dialog.hpp", True),
    ("transport/udp/Udp.cpp", "ua/agent/Agent.hpp", True),
    ("platform/com/Com.hpp", "runtime/log/Log.hpp", True),
    ("sip/message/Msg.cpp", "locale/VXLocale.hpp", True),
    ("params/Group.hpp", "engineapi/Enums.hpp", True),
    ("tools/vxtone/vxtone.cpp", "tests/support/Wav.hpp", True),
    ("control/ax/CVXSIP.cpp", "desktop/core/App.hpp", True),
    ("ua/agent/Agent.cpp", "media/stream/CVXStm.hpp", False),
    ("ua/agent/Agent.cpp", "params/CVXSIPParam.hpp", False),
    ("media/stream/Stream.cpp", "engineapi/IVXSIPNotify.hpp", False),
    ("control/ax/CVXSIP.cpp", "ua/agent/Agent.hpp", False),
    ("control/ax/CVXSIP.cpp", "control/params/Own.hpp", False),
    ("runtime/log/Log.cpp", "platform/com/Com.hpp", False),
    ("bench/bench_call.cpp", "tests/support/Wav.hpp", False),
    ("media/stream/Stream.cpp", "detail/UniqueFd.hpp", False),
]


def refused(source, include):
    with tempfile.TemporaryDirectory() as folder:
        tree = pathlib.Path(folder)
        # Every floor present, as in a checkout, so that only the case's include can climb.
        for top in ("platform", "runtime", "sip", "locale", "transport", "params", "engineapi", "media", "ua",
                    "control", "desktop", "tools", "tests", "bench"):
            (tree / top).mkdir()
        (tree / source).parent.mkdir(parents=True, exist_ok=True)
        (tree / source).write_text(f'#pragma once\n#include <vector>\n #  include "{include}"\n')
        run = subprocess.run([str(CHECK), str(tree)], capture_output=True, text=True, timeout=60)
        if run.returncode not in (0, 1):
            raise SystemExit(f"{source}: the check broke: {run.stderr}")
        if run.returncode == 1 and f"{source}:3:" not in run.stdout:
            raise SystemExit(f"{source}: refused without naming the file and line: {run.stdout}")
        return run.returncode == 1


def main():
    wrong = [(s, i, r) for s, i, r in CASES if refused(s, i) != r]
    for source, include, expected in wrong:
        print(f"{source} including {include}: expected {'refused' if expected else 'accepted'}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
