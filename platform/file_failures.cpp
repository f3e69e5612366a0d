// What the file functions do the same on every operating system: the words for a failure, and
// writing a whole file.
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
    case FileFailure::is_link:
        return utf8_to_gbk("文件夹是链接");
    case FileFailure::in_use:
        return utf8_to_gbk("文件被其他程序占用");
    case FileFailure::other:
        break;
    }
    return utf8_to_gbk("系统错误：") + system_error_words(result.system_code);
}

FileResult write_file(const Text& path, const Bytes& bytes)
{
    FileWriter file;
    FileResult result = file.open(path);
    if (!result)
        return result;
    result = file.write(bytes.data(), bytes.size());
    const FileResult closed = file.close();
    if (result && !closed)
        result = closed;
    // A cut-off picture must not pass for a saved one.
    if (!result)
        remove_file(path);
    return result;
}
