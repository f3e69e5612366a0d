/*
 * Turns the raw arguments into a Command that the run can rely on. A first pass looks for help and
 * version; otherwise every argument is read in order into an Options, and the folder and output
 * files are checked once the whole line is known. Each check that fails throws a UsageError from
 * wherever it stands, and one catch at the end joins its two halves into the error text. File
 * names are kept in native form for opening lists and for messages, and become system paths for
 * the folder and the output files. The test for shared files comes after those checks because it
 * needs all the finished paths.
 */
#include "options.h"

#include <charconv>
#include <cmath>

#include "archive.h"
#include "cli_files.h"
#include "codepage.h"
#include "console.h"
#include "files.h"
#include "paths.h"
#include "reference.h"
#include "system_error.h"
#include "text.h"

namespace {

// Why the command line cannot run, in Chinese and in English (UTF-8 both).
struct UsageError {
    // Has to stay on one line: the joined error text is cut at its first line break, so a break in
    // here would push the rest into the English half.
    std::string chinese;
    std::string english;
};

// A GBK text of this program as UTF-8, for a message that also holds native names.
std::string said(const char* gbk)
{
    return gbk_to_utf8(gbk);
}

// The argument as a system text; one that GBK cannot hold is refused, since the modules and the
// file names take GBK.
Text gbk_argument(const std::string& argument, const std::string& what)
{
    // Converting back and comparing shows any character lost or replaced on the way, so the
    // conversion itself need not report it.
    const Text gbk = utf8_to_gbk(argument);
    if (gbk_to_utf8_exact(gbk) != argument)
        throw UsageError{what + said(" 含有商品文件夹不能使用的字符：") + argument,
                         what + " holds characters that a product folder cannot take: " + argument};
    return gbk;
}

// Takes the names of -k into the three flags, in the order of kind_names. The flags start out all
// true in Options, so they are cleared first and then set by name: "main,detail" gives true,
// false, true. A name given twice does no harm, and a second -k replaces the first instead of
// adding to it.
void read_kinds(const Text& list, bool kinds[3])
{
    static const char* const chinese_names[3] = {"主图", "选项图", "详情页图片"};
    kinds[0] = kinds[1] = kinds[2] = false;
    for (const Text& item : split_text(list, ",")) {
        bool known = false;
        // The singular "option" is taken as well, for the kind at index 1.
        for (int kind = 0; kind < 3; ++kind)
            if (item == kind_names[kind] || item == chinese_names[kind] || (kind == 1 && item == "option"))
                kinds[kind] = known = true;
        if (!known)
            throw UsageError{said("-k 只能是 main、options 或 detail（逗号分隔），不能是 \"") + gbk_to_utf8(item) + "\"",
                             "-k takes main, options and detail, separated by commas, not \"" + gbk_to_utf8(item) +
                                 "\""};
    }
}

// Reads a plain number such as "0.5" without regard to the locale; both ends of the range, 0 and
// 3600, are allowed.
double read_seconds(const std::string& text)
{
    double seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The end has to be the end of the text, or "3s" would pass as 3. from_chars also reads "nan"
    // and "inf"; a NaN is neither below 0 nor above 3600, so the range tests alone would let it
    // through.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 3600)
        throw UsageError{said("--wait 只能是 0 到 3600 秒，不能是 \"") + text + "\"",
                         "--wait takes seconds from 0 to 3600, not \"" + text + "\""};
    return seconds;
}

Input list_input(const std::string& name)
{
    // Standard input is not surveyed beforehand, so the number of its references is not known and
    // options_of leaves the total unset.
    if (name == "-")
        return Input{.list_path = "-", .list_name = "stdin"};
    std::optional<Input> list = surveyed_list(argument_path(name), name);
    if (!list)
        throw UsageError{said("无法读取列表 ") + name, "cannot read the list " + name};
    return *list;
}

}  // namespace

std::string english_failure_words(const FileResult& result)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // failure kind added later. The kinds without words of their own fall out of the switch to the
    // system's text for the error code.
    switch (result.failure) {
    case FileFailure::no_right: return "no right to write there";
    case FileFailure::path_too_long: return "the path or a name in it is too long";
    case FileFailure::disk_full: return "the disk is full";
    case FileFailure::not_found: return "a folder on the way is missing";
    case FileFailure::invalid_name: return "a name that Windows does not take";
    case FileFailure::already_exists: return "a file or folder of that name is there";
    case FileFailure::is_link: return "a link stands where a folder should be";
    case FileFailure::in_use: return "another program holds the file open";
    case FileFailure::none:
    case FileFailure::other:
        break;
    }
    return gbk_to_utf8(system_error_words(result.system_code));
}

namespace {

// Whether a file can be made in the folder (a system path ending in "\\"): a temporary one is made
// and removed.
FileResult try_writing_in(const Text& folder)
{
    // Declared before the probe, so that it is destroyed after it: the temporary file is made
    // through this folder and has to be gone first.
    HeldFolder held;
    FileResult made = held.open(folder);
    TemporaryFile probe;
    if (made)
        made = probe.create(held);
    return made;
}

// The save path of -o (or of the start directory): an existing folder that files can be made in.
Text save_path_of_argument(const std::string& folder)
{
    const std::string native = argument_path(folder);
    // Called only for its refusal; the path itself is made from the native name below.
    gbk_argument(native, "-o");
    const Text path = from_native_path(native);
    if (!path_exists(path))
        throw UsageError{said("文件夹 ") + native + said(" 不存在"), "the folder " + native + " does not exist"};
    if (!is_folder(path))
        throw UsageError{said("-o 给出的 ") + native + said(" 是文件，不是文件夹"),
                         "-o names " + native + ", which is a file, not a folder"};
    // This form ends in a backslash, as try_writing_in and the joining with archive_name need it.
    const Text save_path = save_path_of(path);
    if (const FileResult written = try_writing_in(save_path); !written)
        throw UsageError{said("无法在文件夹 ") + native + said(" 中保存文件：") +
                             gbk_to_utf8(file_failure_words(written)),
                         "cannot save files in the folder " + native + ": " + english_failure_words(written)};
    return save_path;
}

// The system path of a file of the run's own (--failed, --report); its folder must exist and take
// files, and it must be no folder.
Text output_file(const std::string& name, const std::string& option)
{
    const std::string native = argument_path(name);
    gbk_argument(native, option);
    const Text path = from_native_path(native);
    const Text folder = folder_of_file(path, true);
    // Always throws, so each check below may count on the ones before it having passed.
    auto refuse = [&](const std::string& chinese, const std::string& english) {
        throw UsageError{said("无法写入 ") + option + " " + name + said("：") + chinese,
                         "cannot write " + option + " " + name + ": " + english};
    };
    if (is_folder(path))
        refuse(said("这是一个文件夹"), "it is a folder");
    if (!is_folder(folder))
        refuse(said("文件夹不存在"), "its folder does not exist");
    // The probe is a temporary file of its own, so an output file left by an earlier run is not
    // touched by the check.
    if (const FileResult written = try_writing_in(folder); !written)
        refuse(gbk_to_utf8(file_failure_words(written)), english_failure_words(written));
    return path;
}

// Two files of the run that are one and the same file, where that would destroy one of them: the
// report written over a list, both outputs into one file, the record of saved products overwritten
// or read as a list. The failed list may replace the list it was read from (a list run again
// until nothing fails): the list is read to its end before the file is put in place.
void refuse_shared_files(const Options& options)
{
    enum Role { list, failed, report, archive };
    struct File {
        Role role;
        std::optional<FileIdentity> identity;
        std::string shown;
    };
    std::vector<File> files;
    // Products given directly on the command line have an empty list_path and are no files.
    for (const Input& input : options.inputs)
        if (!input.list_path.empty())
            files.push_back({list, file_identity(input.list_path), input.list_name});
    // The record of saved products takes part even without --skip-saved. Outputs that were not
    // asked for are empty and left out, as is a path with no native form.
    for (const auto& [role, path] : {std::pair{failed, options.failed_file}, std::pair{report, options.report_file},
                                     std::pair{archive, options.save_path + archive_name}})
        if (!path.empty())
            if (const std::optional<std::string> native = to_native_path(path))
                files.push_back({role, file_identity(*native), gbk_to_utf8(displayed_path(path))});
    // Each rule is a pair in a fixed order, and the message begins with the name of the second
    // file. Pairs that are not named here are allowed, such as the same list given twice.
    static const struct {
        Role first, second;
        const char* chinese;  // GBK
        const char* english;
    } refused[] = {
        {report, list, "--report 与列表是同一个文件，运行会用报告替换列表",
         "--report is the list itself: the run would replace the list with its report"},
        {failed, report, "--failed 与 --report 是同一个文件", "--failed and --report are the same file"},
        {archive, list, "这是完整保存的记录，不是列表", "it is the record of the products saved whole, not a list"},
        {archive, failed, "--failed 会替换完整保存的记录",
         "--failed would replace the record of the products saved whole"},
        {archive, report, "--report 会替换完整保存的记录",
         "--report would replace the record of the products saved whole"},
    };
    // Every file meets every other in both orders, so a pair needs only one rule. With "-i a.txt
    // --report a.txt" the report as a and the list as b match the first rule. The test that an
    // identity is there is needed because two empty optionals compare equal.
    for (const File& a : files)
        for (const File& b : files)
            for (const auto& rule : refused)
                if (a.role == rule.first && b.role == rule.second && a.identity && a.identity == b.identity)
                    throw UsageError{b.shown + said("：") + said(rule.chinese), b.shown + ": " + rule.english};
}

// Inputs add up in the order given, while of the other valued options the last one counts. Lists
// are read as they are met; the folder and output names are only kept, and checked after the loop.
Options options_of(const std::vector<std::string>& arguments)
{
    Options options;
    std::string folder;
    std::string dropped_list_folder;  // where the product folders go by default for a dropped list
    std::string failed_file, report_file;
    bool references_only = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A copy, because splitting off a value shortens it; the message for an unknown option
        // shows the argument as typed.
        std::string argument = arguments[i];
        if (references_only || argument.empty() || argument[0] != '-' || argument == "-") {
            // A product ID or a link is never tried as a file, so a file that happens to be named
            // like an ID does not take its place; such a list has to be given with -i. After "--"
            // nothing is tried as a file.
            const Text text = utf8_to_gbk(argument);
            // A list dropped onto the program comes as a file name.
            if (!references_only && !is_bare_product_id(text) && argument.find("://") == std::string::npos &&
                NativeInput().open(argument_path(argument))) {
                options.inputs.push_back(list_input(argument));
                if (dropped_list_folder.empty()) {
                    const std::string list = argument_path(argument);
                    // Keeps the last separator: "D:\lists\a.txt" gives "D:\lists\". Without a
                    // separator npos + 1 is 0 and the folder stays empty, which stands for the
                    // start directory.
                    dropped_list_folder = list.substr(0, list.find_last_of("/\\") + 1);
                }
                continue;
            }
            // The number counts all arguments from 1, options included: in "-p jd 100012043978"
            // the product is argument 3.
            options.inputs.push_back({.reference = {text, "argument " + std::to_string(i + 1)}});
            continue;
        }
        if (argument == "--") {
            references_only = true;
            continue;
        }
        // --skip-existing is its first name, kept for the scripts that use it.
        if (argument == "--skip-saved" || argument == "--skip-existing") {
            options.skip_saved = true;
            continue;
        }
        // An option with a value: "-o DIR", "-oDIR", "--output DIR" or "--output=DIR".
        std::string value;
        // Kept apart from the value, so that "--output=" counts as given with an empty value and
        // does not take the next argument.
        bool has_value = false;
        if (argument.starts_with("--") && argument.find('=') != std::string::npos) {
            // Split at the first equals sign, so "--report=a=b.csv" names the file "a=b.csv".
            value = argument.substr(argument.find('=') + 1);
            argument.erase(argument.find('='));
            has_value = true;
        } else if (!argument.starts_with("--") && argument.size() > 2) {
            // In the short form everything after the letter is the value, an equals sign included.
            value = argument.substr(2);
            argument.erase(2);
            has_value = true;
        }
        // The first column is the name that the branches below compare; an option without a short
        // form repeats its long one.
        static const char* const valued[][2] = {{"-i", "--input"},  {"-p", "--platform"}, {"-k", "--kinds"},
                                                {"-o", "--output"}, {"--wait", "--wait"}, {"--failed", "--failed"},
                                                {"--report", "--report"}};
        const char* option = nullptr;
        for (const auto& names : valued)
            if (argument == names[0] || argument == names[1])
                option = names[0];
        if (!option)
            throw UsageError{said("未知的选项 ") + arguments[i], "unknown option " + arguments[i]};
        if (!has_value) {
            if (i + 1 >= arguments.size())
                throw UsageError{argument + said(" 需要一个值"), argument + " needs a value"};
            // The next argument is taken whatever it looks like, which is how "-i -" reaches
            // standard input. Moving i on keeps it from being read again as an argument.
            value = arguments[++i];
        }
        // As a string, so that the comparisons below go by text and not by pointer.
        const std::string name = option;
        if (name == "-i") {
            options.inputs.push_back(list_input(value));
        } else if (name == "-p") {
            options.platform = platform_named(utf8_to_gbk(value));
            // Null already means "by each link's host", so an unknown name has to stop here or it
            // would pass for no -p at all.
            if (!options.platform)
                throw UsageError{said("-p 只能是 tmall、taobao 或 jd，不能是 \"") + value + "\"",
                                 "-p takes tmall, taobao or jd, not \"" + value + "\""};
        } else if (name == "-k") {
            read_kinds(utf8_to_gbk(value), options.kinds);
        } else if (name == "-o") {
            folder = value;
        } else if (name == "--wait") {
            options.wait_seconds = read_seconds(value);
        } else if (name == "--failed") {
            failed_file = value;
        } else {
            // The last branch takes whatever is left, now only --report; a new entry in the table
            // needs a branch of its own before it.
            report_file = value;
        }
    }
    // Comes before the folder checks, so a start without products makes no temporary file.
    if (options.inputs.empty())
        throw UsageError{said("没有给出商品链接或ID"), "no product links or IDs given"};
    // A list dropped onto the program in Explorer starts it in a folder the user did not choose;
    // its products are saved beside the list.
    options.save_path = save_path_of_argument(folder.empty() ? dropped_list_folder : folder);
    // An empty value, as in "--failed=", is the same as leaving the option out.
    if (!failed_file.empty())
        options.failed_file = output_file(failed_file, "--failed");
    if (!report_file.empty())
        options.report_file = output_file(report_file, "--report");
    refuse_shared_files(options);
    // Two links and a list of 40 references make 42. One input from standard input makes the sum
    // meaningless, so the function returns with the total still unset.
    std::size_t total = 0;
    for (const Input& input : options.inputs) {
        if (input.list_path == "-")
            return options;
        total += input.list_path.empty() ? 1 : input.references;
    }
    options.total = total;
    return options;
}

}  // namespace

// Help and version are looked for first, so they work even when the rest of the line is wrong. The
// search knows nothing of values: "-o -h" shows the help. Of the two, the one that comes first
// wins.
Command parse_command_line(const std::vector<std::string>& arguments)
{
    Command command;
    for (const std::string& argument : arguments) {
        // What follows is a product reference, even when it reads "-h".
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
        // Assigned only when options_of returns, so after a usage error the options are still the
        // defaults.
        command.options = options_of(arguments);
    } catch (const UsageError& error) {
        command.action = Command::usage_error;
        command.error = error.chinese + "\n" + error.english;
    }
    return command;
}

Text help_text()
{
    // A raw string, so the backslashes of the sample paths stand as they are. The option names,
    // the exit statuses and the default pause of 3 seconds are written out by hand in both
    // languages and have to be changed along with the code and default_wait_seconds.
    return R"(用法：vorlix-cli [选项] [商品链接或ID ...]
一次下载多个商品的图片：每个商品一个文件夹，与窗口版 vorlix 保存的完全相同。

  -i, --input 文件     从文件读取商品链接或ID，每行一个（- 为标准输入）；空行和以 # 开头的行
                       跳过；一行有多列（制表符或逗号分隔）时取第一列；UTF-8、GBK 或
                       UTF-16（带 BOM）均可
  -p, --platform 平台  tmall（天猫）、taobao（淘宝）或 jd（京东）；不给时按链接的网址判断，
                       只有商品ID时必须给出
  -k, --kinds 种类     main（主图）、options（选项图）、detail（详情页图片），逗号分隔；默认全部
  -o, --output 文件夹  在此文件夹中建立商品文件夹；默认为当前文件夹（拖放到程序上的列表：
                       列表所在的文件夹）
  --skip-saved         跳过以前已完整保存的商品（记录在输出文件夹的 vorlix-saved.txt 中）；
                       上次未完成的商品重新下载到新的文件夹，原文件夹保留不动
                       （旧名 --skip-existing 仍可使用）
  --wait 秒数          两个商品之间等待的秒数，默认 3（平台会限制过快的访问）
  --failed 文件        把未完整保存的链接写入文件，可直接用 -i 重新下载（可以就是 -i 的列表）
  --report 文件.csv    每个商品一行的报告（Excel 可直接打开）
  -h, --help           显示本帮助
  -V, --version        显示版本

退出状态：0 全部保存完整；1 有商品失败或有图片未保存；2 用法错误或无法写入；130 按 Ctrl+C
中断（Linux 上被 SIGTERM、SIGHUP 中断时为 143、129）。
按 Ctrl+C 立即停止，已保存的文件都是完整的，并显示到此为止的统计；--failed 和 --report 写到运行
结束（或中断）时才替换原文件。

Usage: vorlix-cli [options] [product link or ID ...]
Downloads the pictures of many products in one go, one folder per product, exactly as the
vorlix window saves them.

  -i, --input FILE     read links or IDs from FILE, one a line (- for standard input); blank
                       lines and lines starting with # are skipped; of a line with more columns
                       (tab or comma separated) the first is used; UTF-8, GBK, or
                       UTF-16 with its byte order mark
  -p, --platform NAME  tmall, taobao or jd; by default taken from each link's host; required
                       for bare product IDs
  -k, --kinds LIST     main, options, detail, separated by commas; default all three
  -o, --output DIR     make the product folders in DIR; default the current directory (for a
                       list given as a plain file argument, as when dropped: the list's folder)
  --skip-saved         skip the products saved whole before (recorded in vorlix-saved.txt in
                       the output folder); a product left unfinished is downloaded again into
                       a new folder, the old one left as it is (--skip-existing: its old name)
  --wait SECONDS       pause between products, default 3 (the platforms throttle hurried clients)
  --failed FILE        write the links not saved whole to FILE, ready for -i (it may be the list
                       given to -i)
  --report FILE.csv    write one row per product (opens in Excel)
  -h, --help           show this help
  -V, --version        show the version

Exit status: 0 every product saved whole; 1 a product failed or pictures were not saved;
2 usage error or a folder that cannot be written; 130 stopped with Ctrl+C (complete files only,
the summary so far is shown; on Linux 143 for SIGTERM, 129 for SIGHUP). --failed and --report
replace their files only when the run ends, or is stopped.

Examples / 示例:
  vorlix-cli -o D:\商品图片 https://detail.tmall.com/item.htm?id=612345678901
  vorlix-cli -i links.txt -k main,detail --skip-saved --report report.csv --failed failed.txt
  vorlix-cli -p jd 100012043978 100008348542
)";
}

std::string version_text()
{
    // VORLIX_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    return "vorlix-cli " VORLIX_VERSION "\n";
}
