#!/bin/sh
# Whether this machine's kernel runs 32-bit x86 programs (IA32 emulation): libc6:i386's loader,
# run. Some virtual machines' kernels have it off ("Exec format error").
[ -x /lib/ld-linux.so.2 ] && /lib/ld-linux.so.2 --version >/dev/null 2>&1
