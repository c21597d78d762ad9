#!/bin/sh
# The bare-PC kernel holds no instruction that a 386 with a 387 lacks
# (the build's -march=i386): none of the 486's, the Pentium's or the
# Pentium Pro's (CMOV, FCOMI, ...), no MMX or SSE. ud2 is the deliberate
# invalid opcode of the kernel word qemu-fault, invalid on every CPU; pause
# is "rep nop", a nop before the Pentium 4.
# usage: no_late_instructions.sh OBJDUMP KERNEL
set -eu
late='(bswap|cmpxchg|xadd|invd|wbinvd|invlpg|cpuid|rdtsc|rdmsr|wrmsr|rsm|rdpmc|cmov[a-z]*|fcmov[a-z]*|f(u)?comip?|sysenter|sysexit|emms|fxsave|fxrstor|prefetch[a-z0-9]*|[lsm]fence|movnti)'
found=$("$1" -d --no-show-raw-insn "$2" | awk -v late="^$late\$" '
    /^[0-9a-f]+ <.*>:$/ { fn = $2 }
    $2 ~ late || /%x?mm[0-9]/ { print fn ": " $0 }')
if [ -n "$found" ]; then
    echo "instructions a 386 or 486 does not have:"
    echo "$found" | head -40
    exit 1
fi
echo "no instruction beyond the 386's in $2"
