#!/usr/bin/env python3
"""scripts/run's stop, driven as a terminal would: the script runs in a session of its own on the built tree
(QVO_RUN_BUILD_DIR); once the controller is configured it is stopped by SIGTERM, and by Ctrl-C (SIGINT to
its whole process group, the tee of the console included). Each time the controller must end with a normal
stop (exit code 168, its closing line on the console), say which signal stopped it (Ctrl-C reaches it as
SIGINT), and the node's directory must be removed. The start
shows no warning (the registry the script writes carries the values an installed node has) and no event
without its text. Usage:
run_script_test.py BUILD_DIR. Prints 'N passed, N failed'."""
import os, re, select, signal, subprocess, sys, time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1])
WAIT_CONFIGURED = 120  # seconds; a loaded machine builds the model slowly
WAIT_STOPPED = 60


def run_once(how):
    env = dict(os.environ, QVO_RUN_BUILD_DIR=build)
    proc = subprocess.Popen(['bash', os.path.join(top, 'scripts', 'run')], cwd=top, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    output = []

    def read_until(predicate, limit):
        end = time.monotonic() + limit
        buffered = b''
        while time.monotonic() < end:
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                return False
            buffered += chunk
            *lines, buffered = buffered.split(b'\n')
            for line in lines:
                output.append(line.decode(errors='replace'))
                if predicate(output[-1]):
                    return True
        return False

    problems = []
    if not read_until(lambda l: l.startswith('scripts/run: the controller is configured'), WAIT_CONFIGURED):
        problems.append('the controller was not configured in time')
    if how == 'SIGTERM':
        proc.send_signal(signal.SIGTERM)
    else:
        os.killpg(proc.pid, signal.SIGINT)
    read_until(lambda l: False, WAIT_STOPPED)  # the rest of its output, to its end
    try:
        code = proc.wait(timeout=WAIT_STOPPED)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        code = proc.wait()
        problems.append('the script did not end in time')
    text = '\n'.join(output)
    noise = [l for l in output if 'WARNING' in l or 'LNQ: warning' in l or re.search(r'\bEvent 0x[0-9A-F]{8}:', l)]
    if noise:
        problems.append('the start printed ' + ' | '.join(noise[:3]))
    if 'scripts/run: qvo-tvl stopped normally (exit code 168)' not in text:
        problems.append('no normal stop of qvo-tvl')
    if f'{how} received: the process stops.' not in text:
        problems.append(f'the controller did not say that {how} stopped it')
    if 'LNQ: the process ends with exit code 100008' not in text:
        problems.append("the controller's closing line did not reach the console")
    if 'directory is kept' in text or ' removed' not in text:
        problems.append('the node directory was not removed')
    want = 143 if how == 'SIGTERM' else 130
    if code != want:
        problems.append(f'the script ended with {code}, not {want}')
    return problems, text


passed = failed = 0
for how in ('SIGTERM', 'SIGINT'):
    problems, text = run_once(how)
    if problems:
        failed += 1
        print(f'FAILED: stop by {how}: ' + '; '.join(problems))
        print('\n'.join('    ' + l for l in text.splitlines()[-40:]))
    else:
        passed += 1
        print(f'ok: stop by {how}')
print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
