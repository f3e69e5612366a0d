#!/bin/sh
# The Windows libraries, read from their files: each exports its GBK names at its ordinals and
# nothing else (QK_RELAY.dll under that library name), imports only Windows' own DLLs and msvcrt,
# and on i686 every export removes its arguments from the stack as stdcall does (ret $20 for a
# module, ret $4 for an export of one argument, a plain ret for one of none). The relay's exports:
# 返回过程, 下载过程, 下载结果 (cfc2d4d8bde1b9fb), 返回结果 (b7b5bbd8bde1b9fb), 设置消息过程
# (c9e8d6c3cffbcfa2b9fdb3cc), 消息过程 (cffbcfa2b9fdb3cc), 停止过程 (cda3d6b9b9fdb3cc), 是否停止 (cac7b7f1cda3d6b9).
# Each library and the program (in the folder above) loads its static imports from the system folder
# only: its load configuration's DependentLoadFlags are LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800).
# Usage: check_library_files.sh <objdump> <DLL folder> <i686|x86_64>
export LC_ALL=C  # names are bytes
objdump=$1 dir=$2 arch=$3
nm=${objdump%objdump}nm
status=0

fail() {
    echo "$*"
    status=1
}

# check <file> <library name or -> then "<ordinal> <name as hex bytes> <i686 return>" per export
check() {
    name=$1 file=$dir/$1 library=$2
    shift 2
    if [ ! -f "$file" ]; then
        fail "$file is missing"
        return
    fi
    headers=$("$objdump" -p "$file")
    base=$(echo "$headers" | sed -n 's/.*Ordinal Base \([0-9]*\).*/\1/p')
    image_base=$(echo "$headers" | sed -n 's/^ImageBase[[:space:]]*\([0-9a-fA-F]*\)$/\1/p')
    # "<ordinal> <hex name>" per named export, from the name table.
    names=$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
        while read -r index name; do
            printf '%s %s\n' $((index + base)) "$(printf '%s' "$name" | od -An -tx1 | tr -d ' \n')"
        done | sort)
    expected=$(for export in "$@"; do echo "$export" | cut -d' ' -f1,2; done | sort)
    [ "$names" = "$expected" ] || fail "$name exports
$names
and should export
$expected"
    addresses=$(echo "$headers" | grep -c 'Export RVA')
    [ "$addresses" -eq $# ] || fail "$name has $addresses exported addresses, not $#"
    if [ "$library" != - ]; then
        echo "$headers" | grep -q "^Name[[:space:]].* $library\$" || fail "$name does not call itself $library"
    fi
    for import in $(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        case $(echo "$import" | tr 'a-z' 'A-Z') in
        KERNEL32.DLL|USER32.DLL|WINHTTP.DLL|MSVCRT.DLL) ;;
        *) fail "$name imports $import" ;;
        esac
    done
    [ "$arch" = i686 ] || return
    symbols=$("$nm" -n "$file" | awk '$2 ~ /^[Tt]$/ {print $1}')
    for export in "$@"; do
        ordinal=$(echo "$export" | cut -d' ' -f1)
        want=$(echo "$export" | cut -d' ' -f3-)
        rva=$(echo "$headers" | sed -n "s/^[[:space:]]*\[ *[0-9]*\] +base\[ *$ordinal\] *\([0-9a-fA-F]*\) Export RVA.*/\1/p")
        start=$(printf '%x' $((0x$image_base + 0x$rva)))
        stop=$(for symbol in $symbols; do
            if [ $((0x$symbol)) -gt $((0x$start)) ]; then echo "$symbol"; break; fi
        done)
        rets=$("$objdump" -d --no-show-raw-insn --start-address=0x$start --stop-address=0x$stop "$file" |
            sed -n 's/^.*:[[:space:]]*\(ret[[:space:]]*.*\)$/\1/p' | sed 's/[[:space:]]*$//' | sort -u)
        [ "$rets" = "$want" ] || fail "$name export $ordinal returns with \"$rets\", not \"$want\""
    done
}

relay_read=b7b5bbd8b9fdb3cc   # 返回过程
relay_store=cfc2d4d8b9fdb3cc  # 下载过程
check QK_RELAY.dll QK_RELAY.dll "1 $relay_read ret" "2 $relay_store ret    \$0x4" \
    "3 cfc2d4d8bde1b9fb ret    \$0x4" "4 b7b5bbd8bde1b9fb ret" \
    "5 c9e8d6c3cffbcfa2b9fdb3cc ret    \$0x4" "6 cffbcfa2b9fdb3cc ret    \$0x4" \
    "7 cda3d6b9b9fdb3cc ret    \$0x4" "8 cac7b7f1cda3d6b9 ret"
check QK_TAOBAO.dll - "1 ccd4b1a6cdbcc6accfc2d4d8 ret    \$0x14"    # 淘宝图片下载
check QK_TMALL.dll - "1 ccecc3a8cdbcc6accfc2d4d8 ret    \$0x14"     # 天猫图片下载
check QK_JINGDONG.dll - "1 bea9b6abcdbcc6accfc2d4d8 ret    \$0x14"  # 京东图片下载
# system_imports_only <file>
system_imports_only() {
    [ -f "$1" ] || { fail "$1 is missing"; return; }
    headers=$("$objdump" -p "$1")
    image_base=$(echo "$headers" | sed -n 's/^ImageBase[[:space:]]*\([0-9a-fA-F]*\)$/\1/p')
    rva=$(echo "$headers" | sed -n 's/^Entry a \([0-9a-fA-F]*\) [0-9a-fA-F]* Load Configuration Directory$/\1/p')
    if [ "$arch" = i686 ]; then offset=0x36; else offset=0x4e; fi
    at=$((0x$image_base + 0x$rva + offset))
    flags=$("$objdump" -s --start-address=$at --stop-address=$((at + 2)) "$1" | sed -n 's/^ [0-9a-f]* \([0-9a-f]\{4\}\).*/\1/p')
    [ "$((0x$rva))" -ne 0 ] && [ "$flags" = 0008 ] ||
        fail "$(basename "$1") may load its imports from beside it (load configuration $rva, flags $flags)"
}
for file in "$dir/../vorlix.exe" "$dir/QK_RELAY.dll" "$dir/QK_TAOBAO.dll" "$dir/QK_TMALL.dll" "$dir/QK_JINGDONG.dll"; do
    system_imports_only "$file"
done
# The modules' web calls what Wine cannot show at work: the user's own logon offered to a proxy that
# asks (WinHttpQueryAuthSchemes, WinHttpSetCredentials), the protocol an answer came in
# (WinHttpQueryOption), and the thread pool that runs the sinks outside WinHTTP's callbacks.
for module in QK_TAOBAO.dll QK_TMALL.dll QK_JINGDONG.dll; do
    imports=$("$objdump" -p "$dir/$module")
    for function in WinHttpQueryAuthSchemes WinHttpSetCredentials WinHttpQueryOption WinHttpSetStatusCallback \
        TrySubmitThreadpoolCallback; do
        echo "$imports" | grep -q "[[:space:]]$function\$" || fail "$module does not import $function"
    done
done
[ $status -eq 0 ] && echo "the libraries' export tables, imports and returns are as they should be"
exit $status
