#!/bin/sh
# The relay library's dynamic symbol table defines its two GBK-named exports and nothing else:
# 返回过程 (B7 B5 BB D8 B9 FD B3 CC) and 下载过程 (CF C2 D4 D8 B9 FD B3 CC).
# Usage: relay_exports.sh <QK_RELAY.dll>
expected="b7b5bbd8b9fdb3cc0acfc2d4d8b9fdb3cc0a"
actual=$(nm -D --defined-only --format=just-symbols "$1" | LC_ALL=C sort | od -An -tx1 | tr -d ' \n')
if [ "$actual" != "$expected" ]; then
    echo "defined dynamic symbols of $1:"
    nm -D --defined-only "$1"
    exit 1
fi
