"""Runs a program with its standard error a pipe of 4 KiB that nobody reads while it runs.

   stalled_pipe.py OUT PROGRAM [ARG...]

The program keeps this process's id (it is executed in its place); a forked helper holds the
pipe's read end without reading until the program has ended, then writes what the pipe held
(at most its 4 KiB) to OUT.
"""
import fcntl
import os
import sys
import time

F_SETPIPE_SZ = 1031

out = sys.argv[1]
read_end, write_end = os.pipe()
fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
program = os.getpid()
if os.fork() == 0:
    os.close(write_end)
    # The program's end is seen as this helper's new parent.
    while os.getppid() == program:
        time.sleep(0.05)
    os.set_blocking(read_end, False)
    held = b""
    try:
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            held += chunk
    except BlockingIOError:
        pass  # something the program started still holds the pipe
    with open(out, "wb") as f:
        f.write(held)
    os._exit(0)
os.close(read_end)
os.dup2(write_end, 2)
os.close(write_end)
os.execvp(sys.argv[2], sys.argv[2:])
