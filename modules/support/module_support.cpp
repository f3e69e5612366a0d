#include "module_support.h"

#include <algorithm>
#include <map>
#include <optional>

#include "binding.h"
#include "export_abi.h"
#include "fetch.h"
#include "files.h"
#include "folders.h"
#include "message.h"
#include "paths.h"
#include "path_names.h"
#include "text.h"
#include "user.h"

namespace {

// The relay lies beside the module in the DLL folder; the module's own folder finds it there.
ExportBinding store_status_binding{"\\QK_RELAY.dll", VORLIX_NAME_STORE_STATUS};
ExportBinding store_report_binding{"\\QK_RELAY.dll", VORLIX_NAME_STORE_REPORT};
ExportBinding offer_message_binding{"\\QK_RELAY.dll", VORLIX_NAME_OFFER_MESSAGE};
ExportBinding stop_requested_binding{"\\QK_RELAY.dll", VORLIX_NAME_STOP_REQUESTED};

// The files left that are not whole pictures, and the temporary files left, named in the message
// up to this many each.
constexpr std::size_t files_named = 3;

const char* const kind_prefixes[run_kinds] = {main_file_prefix, option_file_prefix, detail_file_prefix};

// Adds the words to the list unless it holds them already, keeping the order they first came in.
void add_reason(TextArray& reasons, const Text& words)
{
    if (std::find(reasons.begin(), reasons.end(), words) == reasons.end())
        reasons.push_back(words);
}

Text joined(const TextArray& texts, const char* separator)
{
    Text result;
    for (const Text& text : texts)
        result += (result.empty() ? "" : separator) + text;
    return result;
}

// What the current run saved and lost; each module library keeps its own.
struct RunAccount {
    Text product_folder;  // the folder made, "" before
    HeldFolder folder;    // the same, held while the run writes into it
    std::int32_t saved[run_kinds] = {};
    std::int32_t not_fetched[run_kinds] = {};  // never arrived whole
    TextArray fetch_reasons;                   // their reasons' words, distinct, in the order they came
    std::int32_t pictures_asked = 0;           // numbers the pictures in the order they were asked for
    std::map<std::int32_t, Text> incomplete_files;  // paths left that hold no whole picture, by number
    std::map<Text, FileResult> failed_kind_folders;  // by path
    std::int32_t not_written[run_kinds] = {};  // arrived, but could not be written
    TextArray write_reasons;
    bool description_missing = false;
    std::map<std::int32_t, Text> temporaries_left;  // temporary files that could not be removed, by number
};
RunAccount account;

bool relay_asks_stop()
{
    return bound_entry<StopRequestedEntry>(stop_requested_binding)() != 0;
}

// A message of the module: offered to the front end's handler first, a box when it takes none.
// A stopped run says nothing more.
void tell(const Text& text)
{
    if (fetch_stopped())
        return;
    if (bound_entry<OfferMessageEntry>(offer_message_binding)(text.c_str()) == 0)
        show_message(text);
}

void leave_report(RunOutcome outcome)
{
    RunReport report{};
    report.size = sizeof report;
    report.outcome = outcome;
    for (int kind = 0; kind < run_kinds; ++kind) {
        report.saved[kind] = account.saved[kind];
        report.lost[kind] = account.not_fetched[kind] + account.not_written[kind];
    }
    report.product_folder = account.product_folder.c_str();
    report.description_missing = account.description_missing ? 1 : 0;
    bound_entry<StoreReportEntry>(store_report_binding)(&report);
    // The run writes nothing more: the folder is the user's again (on Windows it can be renamed).
    account.folder = HeldFolder();
}

// Ends a run that was stopped; true when it was.
bool end_if_stopped()
{
    if (!fetch_stopped())
        return false;
    leave_report(run_stopped);
    send_status("下载已停止！");
    return true;
}

// Plain words for why a picture never arrived whole.
Text fetch_failure_words(WebEnd end, int status)
{
    switch (end) {
    case WebEnd::unsuccessful:
        return status >= 200 && status <= 299 ? Text("服务器返回的不是图片")
                                               : "服务器返回错误（" + number_to_text(status) + "）";
    case WebEnd::proxy_login:
        return "代理服务器要求登录";
    case WebEnd::timed_out:
        return "超时";
    case WebEnd::no_answer:
        return "服务器无应答";
    case WebEnd::too_large:
        return "文件过大";
    case WebEnd::cut_short:
        return "传输中断";
    case WebEnd::never_fetchable:
        return "地址无效";
    case WebEnd::complete:
    case WebEnd::sink_failed:
        break;
    }
    return "服务器未返回图片";
}

// Why the item page never came, in the words of the message that ends the run.
Text why_page_not_fetched(const std::optional<Text>& proxy_login)
{
    if (!proxy_login)
        return "无法获取商品页面，请检查网络连接！";
    // The proxy is named by its address alone: no user name or password is ever shown.
    const Text proxy = proxy_login->empty() ? Text("代理服务器") : "代理服务器 " + *proxy_login + " ";
    return proxy + "要求登录，无法获取商品页面！\r\n请在代理设置中填写登录信息，或改用无需登录的代理。";
}

void count_not_written(int kind, const Text& path, const FileResult& written)
{
    const auto kind_folder = account.failed_kind_folders.find(folder_of_file(path, false));
    ++account.not_written[kind];
    add_reason(account.write_reasons,
               file_failure_words(kind_folder == account.failed_kind_folders.end() ? written : kind_folder->second));
}

// The account of one picture handed over by its fetch.
void account_picture(int kind, std::int32_t number, const Text& path, const PictureResult& picture)
{
    if (!picture.temporary_left.empty())
        account.temporaries_left.emplace(number, picture.temporary_left);
    if (!picture.written) {
        count_not_written(kind, path, picture.written);
    } else if (picture.size > 0 && picture.end == WebEnd::complete) {
        ++account.saved[kind];
    } else {
        ++account.not_fetched[kind];
        add_reason(account.fetch_reasons, fetch_failure_words(picture.end, picture.status));
        if (picture.file_left)
            account.incomplete_files.emplace(number, path);
    }
}

Text kind_name(int kind)
{
    // "\主图\" names the kind 主图.
    const Text prefix = kind_prefixes[kind];
    return prefix.substr(1, prefix.size() - 2);
}

// How many pictures of which kind, such as "主图1张、详情页图片2张".
Text per_kind(const std::int32_t (&counts)[run_kinds])
{
    TextArray parts;
    for (int kind = 0; kind < run_kinds; ++kind)
        if (counts[kind] > 0)
            parts.push_back(kind_name(kind) + number_to_text(counts[kind]) + "张");
    return joined(parts, "、");
}

std::int32_t total(const std::int32_t (&counts)[run_kinds])
{
    return counts[0] + counts[1] + counts[2];
}

// The first few of the files below the product folder, in page order whatever order they came in,
// and how many there are when there are more: "主图\1.jpg、主图\2.jpg、主图\3.jpg 等共5个".
Text some_files(const std::map<std::int32_t, Text>& files)
{
    TextArray named;
    for (const auto& [number, path] : files)
        if (named.size() < files_named)
            named.push_back(path.substr(account.product_folder.size() + 1));
    Text text = joined(named, "、");
    if (files.size() > files_named)
        text += " 等共" + number_to_text(static_cast<std::int32_t>(files.size())) + "个";
    return text;
}

// The one message about the pictures a run lost; empty when it lost none.
Text loss_message()
{
    TextArray parts;
    if (account.description_missing)
        parts.push_back("详情页未能获取，详情页图片未能下载！");
    if (const std::int32_t count = total(account.not_fetched); count > 0) {
        Text part = "共有：" + number_to_text(count) + "张图片未能下载！（" + per_kind(account.not_fetched) +
                    "）\r\n原因：" + joined(account.fetch_reasons, "；");
        if (!account.incomplete_files.empty())
            part += "\r\n不完整的文件：" + some_files(account.incomplete_files);
        parts.push_back(part);
    }
    if (const std::int32_t count = total(account.not_written); count > 0)
        parts.push_back("共有：" + number_to_text(count) + "张图片未能保存！\r\n原因：" +
                        joined(account.write_reasons, "；"));
    // Left by a write that gave up where its folder no longer lets anything be removed.
    if (!account.temporaries_left.empty())
        parts.push_back("未能删除的临时文件：" + some_files(account.temporaries_left));
    return joined(parts, "\r\n");
}

}  // namespace

void send_status(const Text& status)
{
    bound_entry<StoreStatusEntry>(store_status_binding)(status.c_str());
}

void begin_run(const Text& status)
{
    account = {};
    reset_fetch_stop();
    set_fetch_stop_check(relay_asks_stop);
    send_status(status);
}

Text fetch_item_page(const Text& url, const Text& extra_headers, const Text& page_marker, const Text& wrong_id_message)
{
    PageAhead asked(url, extra_headers);
    Text page = asked.take();
    pump_events();
    if (end_if_stopped())
        return {};
    if (page.empty() || find_text(page, page_marker) == -1) {
        account = {};
        leave_report(page.empty() ? run_page_not_fetched : run_wrong_id);
        send_status("下载失败！");
        tell(!page.empty() ? wrong_id_message : why_page_not_fetched(asked.proxy_login()));
        return {};
    }
    return page;
}

void report_colours_without_picture(std::int32_t colours_without_picture)
{
    if (colours_without_picture == -1)
        tell("选项图下载失败！\r\n可能原因：未找到选项图或没有选项图！");
    else if (colours_without_picture > 0)
        tell("共有：" + number_to_text(colours_without_picture) + "个颜色没有选项图！");
}

bool start_product_folder(Text& product_folder)
{
    account = {};
    if (end_if_stopped())
        return false;
    FileResult created;
    product_folder = prepare_product_folder(product_folder, &created, &account.folder);
    if (created) {
        account.product_folder = product_folder;
        return true;
    }
    leave_report(run_folder_failed);
    send_status("下载失败！");
    tell("无法创建文件夹：" + displayed_path(product_folder) + "\r\n原因：" + file_failure_words(created));
    return false;
}

void open_kind_folder(const Text& product_folder, const Text& kind_folder_suffix)
{
    if (fetch_stopped())
        return;
    const FileResult made = make_kind_folder(account.folder, kind_folder_suffix);
    if (!made)
        account.failed_kind_folders[product_folder + kind_folder_suffix] = made;
}

void count_description_missing()
{
    // A stop leaves the description unfetched, and says only that the run stopped.
    if (!fetch_stopped())
        account.description_missing = true;
}

void finish_run()
{
    if (end_if_stopped())
        return;
    leave_report(run_completed);
    send_status("已经下载完成！");
    const Text losses = loss_message();
    if (!losses.empty())
        tell(losses);
}

KindPictures::KindPictures(const Text& product_folder, const char* file_prefix)
    : product_folder_(product_folder),
      file_prefix_(file_prefix),
      kind_(static_cast<int>(std::find(kind_prefixes, kind_prefixes + run_kinds, Text(file_prefix)) - kind_prefixes)),
      fetches_(account.folder)
{
}

void KindPictures::save(const Text& address, const Text& stem, const Text& extension)
{
    add(address, stem, extension, false);
}

void KindPictures::save_arrived(const Text& address, const Text& stem, const Text& extension)
{
    if (!address.empty())
        add(address, stem, extension, true);
}

void KindPictures::add(const Text& address, const Text& stem, const Text& extension, bool until_arrived)
{
    const Text path = picture_file_path(product_folder_, file_prefix_, stem, extension);
    // A name that would leave the kind folder is refused like any other name the naming rules refuse.
    if (!stays_inside_folder(stem + "." + extension)) {
        refused_paths_.push_back(path);
        return;
    }
    fetches_.add(address, path, until_arrived, [path, kind = kind_, number = account.pictures_asked++](PictureResult picture) {
        account_picture(kind, number, path, picture);
    });
}

void KindPictures::start_ahead()
{
    fetches_.start_ahead();
}

void KindPictures::finish()
{
    for (const Text& path : refused_paths_)
        count_not_written(kind_, path, {FileFailure::invalid_name, 0});
    refused_paths_.clear();
    const Text kind = kind_name(kind_);
    auto show = [&kind](std::size_t done, std::size_t all) {
        send_status("正在下载" + kind + "（" + number_to_text(static_cast<std::int32_t>(done)) + "/" +
                    number_to_text(static_cast<std::int32_t>(all)) + "）……");
    };
    if (fetches_.size() == 0 || fetch_stopped())
        return;
    show(0, fetches_.size());
    fetches_.run(show);
}
