#!/bin/sh
# The relay library's dynamic symbol table defines its GBK-named exports and nothing else:
# 返回过程, 下载过程, 下载结果, 返回结果, 设置消息过程, 消息过程, 停止过程, 是否停止.
# Usage: relay_exports.sh <QK_RELAY.dll>
expected="b7b5bbd8b9fdb3cc0ab7b5bbd8bde1b9fb0ac9e8d6c3cffbcfa2b9fdb3cc0acac7b7f1cda3d6b90acda3d6b9b9fdb3cc0acfc2d4d8b9fdb3cc0acfc2d4d8bde1b9fb0acffbcfa2b9fdb3cc0a"
actual=$(nm -D --defined-only --format=just-symbols "$1" | LC_ALL=C sort | od -An -tx1 | tr -d ' \n')
if [ "$actual" != "$expected" ]; then
    echo "defined dynamic symbols of $1:"
    nm -D --defined-only "$1"
    exit 1
fi
