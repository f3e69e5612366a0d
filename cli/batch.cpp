#include "batch.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "binding.h"
#include "clock.h"
#include "codepage.h"
#include "console.h"
#include "export_abi.h"
#include "files.h"
#include "paths.h"
#include "reference.h"

namespace {

ExportBinding read_status{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_READ_STATUS};
ExportBinding store_status{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_STORE_STATUS};
ExportBinding store_report{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_STORE_REPORT};
ExportBinding read_report{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_READ_REPORT};
ExportBinding set_message_handler{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_SET_MESSAGE_HANDLER};
ExportBinding request_stop{"\\DLL\\QK_RELAY.dll", VORLIX_NAME_REQUEST_STOP};

enum class Result { not_started, unusable, skipped, saved, incomplete, failed, not_reported, stopped };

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
};

const char* result_words(Result result)
{
    switch (result) {
    case Result::not_started: return "未开始";
    case Result::unusable: return "无法下载";
    case Result::skipped: return "已跳过";
    case Result::saved: return "已保存";
    case Result::incomplete: return "部分图片未保存";
    case Result::failed: return "失败";
    case Result::not_reported: return "结果未知";
    case Result::stopped: return "已停止";
    }
    return "";
}

// A product needs doing again unless it was saved whole or skipped.
bool needs_retry(Result result)
{
    return result != Result::saved && result != Result::skipped;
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

Text number(int n)
{
    return std::to_string(n);
}

Text counts(const Product& product)
{
    return "主图 " + number(product.saved[run_kind_main]) + "，选项图 " + number(product.saved[run_kind_option]) +
           "，详情页图片 " + number(product.saved[run_kind_detail]) +
           (product.lost > 0 ? "；未保存 " + number(product.lost) : Text());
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
        product.reason = "无法从中读出" + platform_title(*product.platform) + "的商品ID";
        return false;
    }
    return true;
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
    switch (product.result) {
    case Result::saved:
    case Result::incomplete:
        return Text(result_words(product.result)) + "（" + counts(product) + "）";
    case Result::skipped:
        return "已跳过：文件夹已存在";
    default:
        return product.reason.empty() ? Text(result_words(product.result))
                                      : Text(result_words(product.result)) + "：" + product.reason;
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

std::string report_csv(const std::vector<Product>& products)
{
    std::string csv = "\xEF\xBB\xBF";
    const TextArray heads = {"链接或商品ID", "平台", "商品ID", "文件夹", "结果", "主图", "选项图", "详情页图片",
                             "未保存图片", "消息"};
    for (std::size_t i = 0; i < heads.size(); ++i)
        csv += (i ? "," : "") + csv_field(heads[i]);
    csv += "\r\n";
    for (const Product& product : products) {
        Text messages = product.reason;
        for (const Text& message : product.messages)
            messages += (messages.empty() ? "" : "；") + message;
        const TextArray fields = {product.reference.text,
                                  product.platform ? platform_title(*product.platform) : Text(),
                                  product.product_id,
                                  product.folder.empty() ? Text() : displayed_path(product.folder),
                                  result_words(product.result),
                                  number(product.saved[run_kind_main]),
                                  number(product.saved[run_kind_option]),
                                  number(product.saved[run_kind_detail]),
                                  number(product.lost),
                                  messages};
        for (std::size_t i = 0; i < fields.size(); ++i)
            csv += (i ? "," : "") + csv_field(fields[i]);
        csv += "\r\n";
    }
    return csv;
}

std::string failed_list(const std::vector<Product>& products)
{
    std::string list;
    for (const Product& product : products)
        if (needs_retry(product.result))
            list += gbk_to_utf8(product.reference.text) + "\n";
    return list;
}

Text summary(const std::vector<Product>& products, std::uint32_t took_ms)
{
    int by_result[8] = {};
    int saved = 0, lost = 0;
    for (const Product& product : products) {
        ++by_result[static_cast<int>(product.result)];
        for (int n : product.saved)
            saved += n;
        lost += product.lost;
    }
    auto count = [&](Result result) { return by_result[static_cast<int>(result)]; };
    const std::uint32_t seconds = took_ms / 1000;
    Text text = "共 " + number(static_cast<int>(products.size())) + " 个商品：已保存 " + number(count(Result::saved)) +
                "，部分图片未保存 " + number(count(Result::incomplete)) + "，失败 " +
                number(count(Result::failed) + count(Result::unusable) + count(Result::not_reported)) + "，已跳过 " +
                number(count(Result::skipped));
    if (count(Result::stopped) + count(Result::not_started) > 0)
        text += "，已停止 " + number(count(Result::stopped)) + "，未开始 " + number(count(Result::not_started));
    return text + "。图片：已保存 " + number(saved) + "，未保存 " + number(lost) + "。用时 " +
           (seconds >= 60 ? std::to_string(seconds / 60) + " 分 " : std::string()) + std::to_string(seconds % 60) +
           " 秒。";
}

}  // namespace

int run_products(const Options& options)
{
    const std::uint32_t started = tick_count();
    Console output;
    console = &output;
    std::vector<Product> products;
    for (const Reference& reference : options.references)
        products.push_back(Product{.reference = reference});
    watch_interrupt();
    bound_entry<SetMessageHandlerEntry>(set_message_handler)(take_message);
    bound_entry<RequestStopEntry>(request_stop)(0);

    bool fetched_before = false;
    const Text total = number(static_cast<int>(products.size()));
    for (std::size_t i = 0; i < products.size() && !interrupted(); ++i) {
        Product& product = products[i];
        const Text place = "[" + number(static_cast<int>(i + 1)) + "/" + total + "] ";
        if (!prepare(product, options)) {
            product.result = Result::unusable;
            output.line(place + utf8_to_gbk(product.reference.where) + "：" + product.reference.text + "：" +
                        product.reason);
            continue;
        }
        const Text label = place + product.platform->folder_prefix + product.product_id;
        const Text folder = product_folder(options.save_path, *product.platform, product.product_id);
        if (options.skip_existing && path_exists(folder)) {
            product.result = Result::skipped;
            product.folder = folder;
        } else {
            if (fetched_before && !pause_between_products(options.wait_seconds))
                break;
            fetched_before = true;
            run_module(product, options, label);
        }
        output.line(label + " " + outcome_line(product));
    }
    bound_entry<SetMessageHandlerEntry>(set_message_handler)(nullptr);
    console = nullptr;

    output.line(summary(products, tick_count() - started));
    bool written = true;
    if (!options.failed_file.empty())
        written = write_native_file(options.failed_file, failed_list(products)) && written;
    if (!options.report_file.empty())
        written = write_native_file(options.report_file, report_csv(products)) && written;
    if (!written)
        write_stream(Stream::err, "vorlix-cli: the failed list or the report could not be written\n");
    if (interrupted())
        return 130;
    for (const Product& product : products)
        if (needs_retry(product.result))
            return 1;
    return written ? 0 : 1;
}
