#include "options.h"

#include <charconv>
#include <cmath>

#include "codepage.h"
#include "console.h"
#include "files.h"
#include "paths.h"
#include "reference.h"
#include "text.h"

namespace {

struct UsageError {
    std::string text;  // UTF-8
};

// The argument as a system text; one that GBK cannot hold is refused, since the modules and the
// file names take GBK.
Text gbk_argument(const std::string& argument, const std::string& what)
{
    const Text gbk = utf8_to_gbk(argument);
    if (gbk_to_utf8_exact(gbk) != argument)
        throw UsageError{what + " holds characters that a product folder cannot take: " + argument};
    return gbk;
}

void read_kinds(const Text& list, bool kinds[3])
{
    static const char* const names[3][2] = {{"main", "主图"}, {"options", "选项图"}, {"detail", "详情页图片"}};
    kinds[0] = kinds[1] = kinds[2] = false;
    for (const Text& item : split_text(list, ",")) {
        bool known = false;
        for (int kind = 0; kind < 3; ++kind)
            if (item == names[kind][0] || item == names[kind][1] || (kind == 1 && item == "option"))
                kinds[kind] = known = true;
        if (!known)
            throw UsageError{"-k takes main, options and detail, separated by commas, not \"" + gbk_to_utf8(item) + "\""};
    }
}

double read_seconds(const std::string& text)
{
    double seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 3600)
        throw UsageError{"--wait takes seconds from 0 to 3600, not \"" + text + "\""};
    return seconds;
}

void add_list(Options& options, const std::string& name)
{
    const std::string path = name == "-" ? name : argument_path(name);
    const std::optional<std::string> bytes = read_native_file(path);
    if (!bytes)
        throw UsageError{"cannot read the list " + name};
    const std::vector<Reference> lines = references_of_list(*bytes, name == "-" ? "stdin" : name);
    options.references.insert(options.references.end(), lines.begin(), lines.end());
}

// The save path of -o (or of the start directory); it must exist.
Text save_path_of_argument(const std::string& folder)
{
    const std::string native = argument_path(folder);
    gbk_argument(native, "-o");
    const Text path = from_native_path(native);
    if (!path_exists(path))
        throw UsageError{"the folder " + native + " does not exist"};
    return save_path_of(path);
}

// A report file is made at once, so that a run of hours never ends unable to write it.
std::string output_file(const std::string& name, const std::string& option)
{
    const std::string path = argument_path(name);
    if (!write_native_file(path, ""))
        throw UsageError{"cannot write " + option + " " + name};
    return path;
}

Options options_of(const std::vector<std::string>& arguments)
{
    Options options;
    std::string folder;
    std::string dropped_list_folder;  // where the product folders go by default for a dropped list
    bool references_only = false;
    bool any_input = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (references_only || argument.empty() || argument[0] != '-' || argument == "-") {
            any_input = true;
            const Text text = utf8_to_gbk(argument);
            // A list dropped onto the program comes as a file name.
            if (!references_only && !is_bare_product_id(text) && argument.find("://") == std::string::npos &&
                read_native_file(argument_path(argument))) {
                add_list(options, argument);
                if (dropped_list_folder.empty()) {
                    const std::string list = argument_path(argument);
                    dropped_list_folder = list.substr(0, list.find_last_of("/\\") + 1);
                }
                continue;
            }
            options.references.push_back({text, "argument " + std::to_string(i + 1)});
            continue;
        }
        if (argument == "--") {
            references_only = true;
            continue;
        }
        if (argument == "--skip-existing") {
            options.skip_existing = true;
            continue;
        }
        // An option with a value: "-o DIR", "-oDIR", "--output DIR" or "--output=DIR".
        std::string value;
        bool has_value = false;
        if (argument.starts_with("--") && argument.find('=') != std::string::npos) {
            value = argument.substr(argument.find('=') + 1);
            argument.erase(argument.find('='));
            has_value = true;
        } else if (!argument.starts_with("--") && argument.size() > 2) {
            value = argument.substr(2);
            argument.erase(2);
            has_value = true;
        }
        static const char* const valued[][2] = {{"-i", "--input"},  {"-p", "--platform"}, {"-k", "--kinds"},
                                                {"-o", "--output"}, {"--wait", "--wait"}, {"--failed", "--failed"},
                                                {"--report", "--report"}};
        const char* option = nullptr;
        for (const auto& names : valued)
            if (argument == names[0] || argument == names[1])
                option = names[0];
        if (!option)
            throw UsageError{"unknown option " + arguments[i]};
        if (!has_value) {
            if (i + 1 >= arguments.size())
                throw UsageError{argument + " needs a value"};
            value = arguments[++i];
        }
        const std::string name = option;
        if (name == "-i") {
            any_input = true;
            add_list(options, value);
        } else if (name == "-p") {
            options.platform = platform_named(utf8_to_gbk(value));
            if (!options.platform)
                throw UsageError{"-p takes tmall, taobao or jd, not \"" + value + "\""};
        } else if (name == "-k") {
            read_kinds(utf8_to_gbk(value), options.kinds);
        } else if (name == "-o") {
            folder = value;
        } else if (name == "--wait") {
            options.wait_seconds = read_seconds(value);
        } else if (name == "--failed") {
            options.failed_file = value;
        } else {
            options.report_file = value;
        }
    }
    if (!any_input)
        throw UsageError{"no product links or IDs given"};
    // A list dropped onto the program in Explorer starts it in a folder the user did not choose;
    // its products are saved beside the list.
    options.save_path = save_path_of_argument(folder.empty() ? dropped_list_folder : folder);
    if (!options.failed_file.empty())
        options.failed_file = output_file(options.failed_file, "--failed");
    if (!options.report_file.empty())
        options.report_file = output_file(options.report_file, "--report");
    return options;
}

}  // namespace

Command parse_command_line(const std::vector<std::string>& arguments)
{
    Command command;
    for (const std::string& argument : arguments) {
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help") {
            command.action = Command::help;
            return command;
        }
        if (argument == "-V" || argument == "--version") {
            command.action = Command::version;
            return command;
        }
    }
    try {
        command.options = options_of(arguments);
    } catch (const UsageError& error) {
        command.action = Command::usage_error;
        command.error = error.text;
    }
    return command;
}

Text help_text()
{
    return R"(用法：vorlix-cli [选项] [商品链接或ID ...]
一次下载多个商品的图片：每个商品一个文件夹，与窗口版 vorlix 保存的完全相同。

  -i, --input 文件     从文件读取商品链接或ID，每行一个（- 为标准输入）；空行和以 # 开头的行
                       跳过；一行有多列（制表符或逗号分隔）时取第一列；UTF-8 或 GBK 均可
  -p, --platform 平台  tmall（天猫）、taobao（淘宝）或 jd（京东）；不给时按链接的网址判断，
                       只有商品ID时必须给出
  -k, --kinds 种类     main（主图）、options（选项图）、detail（详情页图片），逗号分隔；默认全部
  -o, --output 文件夹  在此文件夹中建立商品文件夹；默认为当前文件夹（拖放到程序上的列表：
                       列表所在的文件夹）
  --skip-existing      商品文件夹已存在时跳过该商品（中断后重新运行同一列表）
  --wait 秒数          两个商品之间等待的秒数，默认 3（平台会限制过快的访问）
  --failed 文件        把失败的链接写入文件，可直接用 -i 重新下载
  --report 文件.csv    每个商品一行的报告（Excel 可直接打开）
  -h, --help           显示本帮助
  -V, --version        显示版本

退出状态：0 全部保存完整；1 有商品失败或有图片未保存；2 用法错误；130 按 Ctrl+C 中断。
按 Ctrl+C 立即停止，已保存的文件都是完整的，并显示到此为止的统计。

Usage: vorlix-cli [options] [product link or ID ...]
Downloads the pictures of many products in one go, one folder per product, exactly as the
vorlix window saves them.

  -i, --input FILE     read links or IDs from FILE, one a line (- for standard input); blank
                       lines and lines starting with # are skipped; of a line with more columns
                       (tab or comma separated) the first is used; UTF-8 or GBK
  -p, --platform NAME  tmall, taobao or jd; by default taken from each link's host; required
                       for bare product IDs
  -k, --kinds LIST     main, options, detail, separated by commas; default all three
  -o, --output DIR     make the product folders in DIR; default the current directory (for a
                       list given as a plain file argument, as when dropped: the list's folder)
  --skip-existing      skip a product whose folder exists already (to re-run a list)
  --wait SECONDS       pause between products, default 3 (the platforms throttle hurried clients)
  --failed FILE        write the links that failed to FILE, ready for -i
  --report FILE.csv    write one row per product (opens in Excel)
  -h, --help           show this help
  -V, --version        show the version

Exit status: 0 every product saved whole; 1 a product failed or pictures were not saved;
2 usage error; 130 stopped with Ctrl+C (complete files only, the summary so far is shown).

Examples / 示例:
  vorlix-cli -o D:\商品图片 https://detail.tmall.com/item.htm?id=612345678901
  vorlix-cli -i links.txt -k main,detail --skip-existing --report report.csv --failed failed.txt
  vorlix-cli -p jd 100012043978 100008348542
)";
}

std::string version_text()
{
    return "vorlix-cli " VORLIX_VERSION "\n";
}
