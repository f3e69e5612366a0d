// The words for a file failure, the same on every operating system.
#include "files.h"

#include "codepage.h"
#include "system_error.h"

Text file_failure_words(const FileResult& result)
{
    switch (result.failure) {
    case FileFailure::none:
        return {};
    case FileFailure::no_right:
        return utf8_to_gbk("没有写入权限");
    case FileFailure::path_too_long:
        return utf8_to_gbk("路径或名称太长");
    case FileFailure::disk_full:
        return utf8_to_gbk("磁盘已满");
    case FileFailure::not_found:
        return utf8_to_gbk("路径不存在");
    case FileFailure::invalid_name:
        return utf8_to_gbk("名称无效");
    case FileFailure::already_exists:
        return utf8_to_gbk("已有同名的文件或文件夹");
    case FileFailure::other:
        break;
    }
    return utf8_to_gbk("系统错误：") + system_error_words(result.system_code);
}
