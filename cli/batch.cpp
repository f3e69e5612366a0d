#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "archive.h"
#include "binding.h"
#include "cli_files.h"
#include "clock.h"
#include "codepage.h"
#include "console.h"
#include "export_abi.h"
#include "files.h"
#include "output_file.h"
#include "paths.h"
#include "reference.h"

namespace {

ExportBinding read_status{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_READ_STATUS};
ExportBinding store_status{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_STORE_STATUS};
ExportBinding store_report{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_STORE_REPORT};
ExportBinding read_report{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_READ_REPORT};
ExportBinding set_message_handler{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_SET_MESSAGE_HANDLER};
ExportBinding request_stop{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_REQUEST_STOP};

enum class Result { not_started, unusable, skipped, saved, saved_again, incomplete, failed, not_reported, stopped };
constexpr int result_count = static_cast<int>(Result::stopped) + 1;

struct Product {
    Reference reference{};
    const Platform* platform = nullptr;
    Text product_id{};
    Text folder{};  // the folder written (or skipped); empty when there is none
    Result result = Result::not_started;
    Text reason{};  // GBK: why it failed or was skipped
    int saved[run_kinds] = {};
    int lost = 0;
    TextArray messages{};  // GBK, as the module gave them
    // Why an earlier run's work is done again (GBK), with the folder it left, which stays as it is.
    Text again{};
    Text earlier_folder{};
};

const char* result_words(Result result)
{
    switch (result) {
    case Result::not_started: return "未开始";
    case Result::unusable: return "无法下载";
    case Result::skipped: return "已跳过";
    case Result::saved: return "已保存";
    case Result::saved_again: return "已重新保存";
    case Result::incomplete: return "部分图片未保存";
    case Result::failed: return "失败";
    case Result::not_reported: return "结果未知";
    case Result::stopped: return "已停止";
    }
    return "";
}

// A product needs doing again unless it is saved whole now.
bool needs_retry(Result result)
{
    return result != Result::saved && result != Result::saved_again && result != Result::skipped;
}

Text one_line(const Text& text)
{
    Text line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
            continue;
        }
        line += text[i];
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// Display columns of UTF-8 text: East Asian characters take two.
int columns_of(std::uint32_t code)
{
    return code >= 0x1100 && (code <= 0x115F || (code >= 0x2E80 && code <= 0xA4CF) || (code >= 0xAC00 && code <= 0xD7A3) ||
                              (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFE30 && code <= 0xFE4F) ||
                              (code >= 0xFF00 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFE6) ||
                              code >= 0x20000)
               ? 2
               : 1;
}

// The UTF-8 text cut to at most `width` display columns.
std::string cut_to_columns(const std::string& utf8, int width)
{
    int used = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        used += columns_of(code);
        if (used > width)
            break;
        i += length;
    }
    return utf8.substr(0, i);
}

// The console: the live line of the running product and the lines above it. The module's thread
// (its messages) and the watcher (its status) write here side by side.
class Console {
public:
    Console() : live_(stream_is_terminal(Stream::out)) {}

    // A line for good (GBK).
    void line(const Text& text)
    {
        std::lock_guard lock(mutex_);
        if (live_ && !live_text_.empty())
            clear_terminal_line();
        write_stream(Stream::out, gbk_to_utf8(text) + "\n");
        if (live_ && !live_text_.empty())
            write_stream(Stream::out, live_text_);
    }

    // The product's status (GBK): rewritten in place on a terminal, a line of its own elsewhere.
    void status(const Text& text)
    {
        std::lock_guard lock(mutex_);
        if (!live_) {
            write_stream(Stream::out, gbk_to_utf8(text) + "\n");
            return;
        }
        live_text_ = cut_to_columns(gbk_to_utf8(text), terminal_columns() - 1);
        clear_terminal_line();
        write_stream(Stream::out, live_text_);
    }

    // Ends the live line: the next line takes its place.
    void end_status()
    {
        std::lock_guard lock(mutex_);
        if (live_ && !live_text_.empty())
            clear_terminal_line();
        live_text_.clear();
    }

private:
    const bool live_;
    std::mutex mutex_;
    std::string live_text_;  // UTF-8, as shown
};

Console* console = nullptr;
Product* running = nullptr;  // the product whose module runs, for its messages

void VORLIX_STDCALL take_message(const char* text)
{
    const Text message = one_line(text ? text : "");
    if (running)
        running->messages.push_back(message);
    console->line("    " + message);
}

// Shows the relay's status while the module runs and passes Ctrl+C on to it as a stop request.
class StatusWatcher {
public:
    explicit StatusWatcher(const Text& label) : label_(label), thread_([this] { watch(); }) {}
    ~StatusWatcher()
    {
        done_ = true;
        thread_.join();
        show_status();
        console->end_status();
    }

private:
    void watch()
    {
        while (!done_) {
            show_status();
            if (interrupted() && !stop_asked_) {
                stop_asked_ = true;
                bound_entry<RequestStopEntry>(request_stop)(1);
            }
            sleep_ms(100);
        }
    }

    void show_status()
    {
        const char* status = bound_entry<ReadStatusEntry>(read_status)();
        const Text text = status ? status : "";
        if (text.empty() || text == shown_)
            return;
        shown_ = text;
        console->status(label_ + " " + text);
    }

    const Text label_;
    Text shown_;
    bool stop_asked_ = false;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::string number(std::size_t n)
{
    return std::to_string(n);
}

Text counts(const Product& product)
{
    Text text = Text("主图 ") + number(product.saved[run_kind_main]) + "，选项图 " +
                number(product.saved[run_kind_option]) + "，详情页图片 " +
                number(product.saved[run_kind_detail]);
    if (product.lost > 0)
        text.append("；未保存 ").append(number(product.lost));
    return text;
}

// What a run's outcome makes of a product, besides a completed run.
struct OutcomeRow {
    std::int32_t outcome;
    Result result;
    const char* reason;
};
const OutcomeRow outcome_rows[] = {
    {run_page_not_fetched, Result::failed, "未能取得商品页面"},
    {run_wrong_id, Result::failed, "商品ID错误"},
    {run_folder_failed, Result::failed, "无法建立商品文件夹"},
    {run_stopped, Result::stopped, ""},
};

// Takes the module's report of the run just ended.
void take_report(Product& product)
{
    const RunReport* report = bound_entry<ReadReportEntry>(read_report)();
    product.result = Result::not_reported;
    product.reason = "模块没有报告结果";
    if (!report)
        return;
    for (int kind = 0; kind < run_kinds; ++kind) {
        product.saved[kind] = report->saved[kind];
        product.lost += report->lost[kind];
    }
    if (report->product_folder && report->product_folder[0])
        product.folder = report->product_folder;
    if (report->outcome == run_completed) {
        // A description that never arrived leaves the detail pictures unknown: not whole either.
        product.result = product.lost > 0 || report->description_missing ? Result::incomplete : Result::saved;
        product.reason.clear();
    }
    for (const OutcomeRow& row : outcome_rows) {
        if (row.outcome == report->outcome) {
            product.result = row.result;
            product.reason = row.reason;
        }
    }
}

// Finds the platform and the product ID; false with the reason when the product cannot be run.
bool prepare(Product& product, const Options& options)
{
    const Text& reference = product.reference.text;
    product.platform = options.platform;
    if (!product.platform && is_bare_product_id(reference)) {
        product.reason = "只有商品ID，请用 -p 指明平台";
        return false;
    }
    if (!product.platform)
        product.platform = platform_of_link(reference, product.reason);
    if (!product.platform)
        return false;
    product.product_id = product_id_for(reference, product.platform->parse_mode);
    if (!is_usable_product_id(product.product_id)) {
        product.product_id.clear();
        product.reason = Text("无法从中读出") + platform_title(*product.platform) + "的商品ID";
        return false;
    }
    return true;
}

// Whether an earlier run saved the product whole with the kinds now asked for: then it is skipped.
// Otherwise what an earlier run left of it is done again: its folder stays as it is (the user may
// have touched its files), and the module makes the product's new time-stamped folder beside it.
bool saved_before(Product& product, const Options& options, const Archive& archive)
{
    const Text folder = product_folder(options.save_path, *product.platform, product.product_id);
    if (const SavedProduct* saved = archive.find(*product.platform, product.product_id)) {
        const Text saved_folder = options.save_path + saved->folder_name;
        bool kinds_covered = true;
        for (int kind = 0; kind < 3; ++kind)
            kinds_covered = kinds_covered && (saved->kinds[kind] || !options.kinds[kind]);
        const bool folder_left = is_folder(saved_folder);
        if (kinds_covered && folder_left) {
            product.result = Result::skipped;
            product.folder = saved_folder;
            return true;
        }
        // A user who removed the folder wants the product again.
        product.again = folder_left ? "上次没有保存这些种类的图片，重新下载" : "上次保存的文件夹已不存在，重新下载";
        product.earlier_folder = folder_left ? saved_folder : Text();
    } else if (path_exists(folder)) {
        product.again = "上次未完成，重新下载";
        product.earlier_folder = folder;
    }
    return false;
}

// Why an earlier run's work is done again, and the folder it left.
Text again_words(const Product& product)
{
    Text words = product.again;
    if (!product.earlier_folder.empty())
        words.append("；原文件夹保留不动：").append(displayed_path(product.earlier_folder));
    return words;
}

void run_module(Product& product, const Options& options, const Text& label)
{
    bound_entry<StoreReportEntry>(store_report)(nullptr);
    bound_entry<StoreStatusEntry>(store_status)(nullptr);
    running = &product;
    {
        StatusWatcher watcher(label);
        const Text folder = product_folder(options.save_path, *product.platform, product.product_id);
        bound_entry<ModuleDownloadEntry>(product.platform->download)(
            product.product_id.c_str(), folder.c_str(), options.kinds[0] ? 1 : 0, options.kinds[1] ? 1 : 0,
            options.kinds[2] ? 1 : 0);
    }
    running = nullptr;
    take_report(product);
}

Text outcome_line(const Product& product)
{
    const Text words = result_words(product.result);
    switch (product.result) {
    case Result::saved:
    case Result::incomplete:
        return words + "（" + counts(product) + "）";
    case Result::saved_again:
        return words + "（" + counts(product) + "）：" + displayed_path(product.folder);
    case Result::skipped:
        return words + "：已完整保存在 " + displayed_path(product.folder);
    default:
        return product.reason.empty() ? words : words + "：" + product.reason;
    }
}

// Waits between two products; false when Ctrl+C came meanwhile.
bool pause_between_products(double seconds)
{
    const std::uint32_t start = tick_count();
    const auto milliseconds = static_cast<std::uint32_t>(seconds * 1000);
    while (!interrupted() && tick_count() - start < milliseconds)
        sleep_ms(50);
    return !interrupted();
}

std::string csv_field(const Text& gbk)
{
    std::string field = "\"";
    for (char c : gbk_to_utf8(gbk)) {
        field += c;
        if (c == '"')
            field += '"';
    }
    return field + "\"";
}

std::string csv_row(const TextArray& fields)
{
    std::string row;
    for (const Text& field : fields)
        row.append(row.empty() ? "" : ",").append(csv_field(field));
    return row + "\r\n";
}

std::string report_head()
{
    return std::string("\xEF\xBB\xBF") + csv_row({"链接或商品ID", "平台", "商品ID", "文件夹", "结果", "主图", "选项图",
                                     "详情页图片", "未保存图片", "消息"});
}

std::string report_row(const Product& product)
{
    Text messages = product.again.empty() ? product.reason : again_words(product);
    if (!product.again.empty() && !product.reason.empty())
        messages.append("；").append(product.reason);
    for (const Text& message : product.messages)
        messages.append(messages.empty() ? "" : "；").append(message);
    return csv_row({product.reference.text, product.platform ? platform_title(*product.platform) : Text(),
                    product.product_id, product.folder.empty() ? Text() : displayed_path(product.folder),
                    result_words(product.result), number(product.saved[run_kind_main]),
                    number(product.saved[run_kind_option]), number(product.saved[run_kind_detail]),
                    number(product.lost), messages});
}

// The run's figures, product by product, for its summary.
class Tally {
public:
    void add(const Product& product)
    {
        ++products_;
        ++by_result_[static_cast<int>(product.result)];
        for (int n : product.saved)
            pictures_saved_ += static_cast<std::size_t>(n);
        pictures_lost_ += static_cast<std::size_t>(product.lost);
        if (product.result == Result::saved_again && done_again_.size() < done_again_named)
            done_again_.push_back(Text("  ") + product.platform->folder_prefix + product.product_id + " → " +
                                  displayed_path(product.folder));
    }

    // The summary's lines (GBK).
    Text summary(std::uint32_t took_ms) const
    {
        auto count = [&](Result result) { return by_result_[static_cast<int>(result)]; };
        const std::uint32_t seconds = took_ms / 1000;
        Text text = Text("共 ") + number(products_) + " 个商品：已保存 " +
                    number(count(Result::saved) + count(Result::saved_again));
        if (count(Result::saved_again) > 0)
            text.append("（其中重新下载 ").append(number(count(Result::saved_again))).append("）");
        text.append("，部分图片未保存 ").append(number(count(Result::incomplete)));
        text.append("，失败 ").append(number(count(Result::failed) + count(Result::unusable) + count(Result::not_reported)));
        text.append("，已跳过 ").append(number(count(Result::skipped)));
        if (count(Result::stopped) + count(Result::not_started) > 0)
            text.append("，已停止 ")
                .append(number(count(Result::stopped)))
                .append("，未开始 ")
                .append(number(count(Result::not_started)));
        text.append("。图片：已保存 ").append(number(pictures_saved_)).append("，未保存 ").append(number(pictures_lost_));
        text.append("。用时 ");
        if (seconds >= 60)
            text.append(std::to_string(seconds / 60)).append(" 分 ");
        text.append(std::to_string(seconds % 60)).append(" 秒。");
        if (!done_again_.empty()) {
            text.append("\n上次未完整保存、这次重新下载并已完整保存的商品：");
            for (const Text& line : done_again_)
                text.append("\n").append(line);
            if (count(Result::saved_again) > done_again_.size())
                text.append("\n  ……共 ").append(number(count(Result::saved_again))).append(" 个");
        }
        return text;
    }

private:
    static constexpr std::size_t done_again_named = 20;
    std::size_t products_ = 0;
    std::size_t by_result_[result_count] = {};
    std::size_t pictures_saved_ = 0;
    std::size_t pictures_lost_ = 0;
    std::vector<Text> done_again_;  // the first products saved whole again, with their folders
};

// Says a failure of a file of the run's own, in Chinese and English, on the error stream.
void tell_file_failure(const std::string& chinese, const std::string& english)
{
    write_stream(Stream::err, "vorlix-cli: " + chinese + "\nvorlix-cli: " + english + "\n");
}

// The failed list and the report, written as the run goes and put in place at its end.
class RunFiles {
public:
    // False, having said why, when one of them cannot be started. The temporary files that killed
    // runs left beside them go first.
    bool open(const Options& options)
    {
        for (auto& [file, path, option] : files(options)) {
            if (path.empty())
                continue;
            remove_abandoned_temporaries(folder_of_file(path, true));
            if (const FileResult opened = file.open(path); !opened) {
                tell_file_failure(gbk_to_utf8(Text("无法写入 ") + option + " " + displayed_path(path) + "：" +
                                              file_failure_words(opened)),
                                  std::string("cannot write ") + option + " " + gbk_to_utf8(displayed_path(path)) +
                                      ": " + english_failure_words(opened));
                return false;
            }
        }
        if (report_.is_open())
            report_.write(report_head());
        return true;
    }

    void add(const Product& product)
    {
        if (failed_.is_open() && needs_retry(product.result))
            failed_.write(gbk_to_utf8(product.reference.text) + "\n");
        if (report_.is_open())
            report_.write(report_row(product));
    }

    // Puts both in place; false, having said why, when one is not where it was asked for.
    bool finish(const Options& options)
    {
        bool placed_all = true;
        for (auto& [file, path, option] : files(options)) {
            if (path.empty())
                continue;
            Text placed;
            const FileResult finished = file.finish(placed);
            if (finished)
                continue;
            placed_all = false;
            const std::string name = gbk_to_utf8(displayed_path(path));
            const std::string words = gbk_to_utf8(file_failure_words(finished));
            if (placed.empty())
                tell_file_failure(gbk_to_utf8(Text("无法写入 ") + option + " ") + name + "：" + words,
                                  std::string("cannot write ") + option + " " + name + ": " +
                                      english_failure_words(finished));
            else
                tell_file_failure(gbk_to_utf8(Text("无法替换 ") + option + " ") + name + "（" + words + "），" +
                                      gbk_to_utf8(Text("已写入 ") + displayed_path(placed)),
                                  std::string("cannot replace ") + option + " " + name + ", written to " +
                                      gbk_to_utf8(displayed_path(placed)) + " instead");
        }
        return placed_all;
    }

private:
    struct Entry {
        OutputFile& file;
        const Text& path;
        const char* option;
    };
    std::vector<Entry> files(const Options& options)
    {
        return {{failed_, options.failed_file, "--failed"}, {report_, options.report_file, "--report"}};
    }

    OutputFile failed_;
    OutputFile report_;
};

// One product of the run: skipped when saved whole before (with --skip-saved), otherwise run and,
// when saved whole, recorded.
class ProductRun {
public:
    ProductRun(const Options& options, Console& output)
        : options_(options), output_(output), archive_(options.save_path), folder_names_(folder_names(options.save_path))
    {
        if (options.skip_saved)
            archive_.load();
        std::sort(folder_names_.begin(), folder_names_.end());
        remove_abandoned_temporaries(options.save_path);
    }

    void run(Product& product, const Text& place)
    {
        if (!prepare(product, options_)) {
            product.result = Result::unusable;
            output_.line(place + utf8_to_gbk(product.reference.where) + "：" + product.reference.text + "：" +
                         product.reason);
            return;
        }
        label_ = place + product.platform->folder_prefix + product.product_id;
        remove_left_temporaries(product);
        if (options_.skip_saved && saved_before(product, options_, archive_)) {
            output_.line(label_ + " " + outcome_line(product));
            return;
        }
        if (fetched_before_ && !pause_between_products(options_.wait_seconds))
            return;
        fetched_before_ = true;
        if (!product.again.empty())
            output_.line(label_ + " " + again_words(product));
        run_module(product, options_, label_);
        if (product.result == Result::saved)
            record(product);
        output_.line(label_ + " " + outcome_line(product));
    }

private:
    // The temporary files that killed runs left in the product's folders (its own and the
    // time-stamped ones of later runs), where no running Vorlix writes them.
    void remove_left_temporaries(const Product& product) const
    {
        const Text folder = product.platform->folder_prefix + product.product_id;
        for (auto name = std::lower_bound(folder_names_.begin(), folder_names_.end(), folder);
             name != folder_names_.end() && name->starts_with(folder); ++name)
            if (name->size() == folder.size() || (*name)[folder.size()] == '-')
                remove_abandoned_temporaries(options_.save_path + *name);
    }

    // Records a product saved whole, once its files lie on the disk; one whose files cannot be put
    // there is not saved whole.
    void record(Product& product)
    {
        if (!product.again.empty())
            product.result = Result::saved_again;
        if (const FileResult on_disk = flush_to_disk(product.folder); !on_disk) {
            product.result = Result::failed;
            product.reason = Text("无法确认文件已写入磁盘：") + file_failure_words(on_disk);
            return;
        }
        const FileResult recorded =
            archive_.add(*product.platform, product.product_id, product.folder, options_.kinds);
        if (!recorded && !record_failure_told_) {
            record_failure_told_ = true;
            output_.line(Text("无法写入完整保存的记录 ") + displayed_path(options_.save_path + archive_name) + "：" +
                         file_failure_words(recorded) + "；--skip-saved 会重新下载本次保存的商品");
        }
    }

    const Options& options_;
    Console& output_;
    Archive archive_;
    TextArray folder_names_;  // the folders of the output folder as the run found them, sorted
    Text label_;
    bool fetched_before_ = false;
    bool record_failure_told_ = false;
};

}  // namespace

int run_products(const Options& options)
{
    const std::uint32_t started = tick_count();
    RunFiles files;
    if (!files.open(options))
        return 2;
    Console output;
    console = &output;
    watch_interrupt();
    bound_entry<SetMessageHandlerEntry>(set_message_handler)(take_message);
    bound_entry<RequestStopEntry>(request_stop)(0);

    ProductRun product_run(options, output);
    ReferenceSource references(options.inputs);
    Tally tally;
    bool all_saved = true;
    std::size_t count = 0;
    // After an interruption the rest of the lists is read on, so that the failed list and the
    // report hold every product not started.
    while (std::optional<Reference> reference = references.next()) {
        Product product{.reference = std::move(*reference)};
        const Text place = Text("[") + number(++count) + (options.total ? Text("/") + number(*options.total) : Text()) + "] ";
        if (!interrupted())
            product_run.run(product, place);
        files.add(product);
        tally.add(product);
        all_saved = all_saved && !needs_retry(product.result);
    }
    bound_entry<SetMessageHandlerEntry>(set_message_handler)(nullptr);
    console = nullptr;

    output.line(tally.summary(tick_count() - started));
    for (const std::string& list : references.unread_lists()) {
        output.line(Text("无法读完列表 ") + utf8_to_gbk(list) + "，其余的行没有运行");
        all_saved = false;
    }
    const bool placed = files.finish(options);
    interrupted_work_done();
    if (interrupted())
        return interrupted_status();
    return all_saved && placed ? 0 : 1;
}
