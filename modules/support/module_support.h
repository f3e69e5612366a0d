// What every platform module shares besides the toolkit: the status it sends to the relay, its
// messages (offered to the front end first), the item page and its check, the report of colours
// without a picture, pictures saved only inside their kind folder, the run's account of the
// pictures it saved and lost, the report of the run left in the relay, and the front end's stop.
#pragma once
#include <cstdint>
#include <vector>

#include "fetch.h"
#include "files.h"
#include "text_types.h"

// Sends the status text to the relay's store export, bound from "\\QK_RELAY.dll" at the first call.
void send_status(const Text& status);

// The start of a run: forgets the stop of an earlier run, lets the relay's stop request (是否停止)
// stop this one, and sends the first status. Once a stop was asked for, the run abandons its
// transfers, creates no further folder or file, shows no message, and ends with the status
// "下载已停止！" and a report that says it was stopped.
void begin_run(const Text& status);

// Fetches the item page (bounded retries, events run after it) and checks it for the page marker
// that only an item page of the platform carries. Empty when the run ends here: the page never
// arrived (status "下载失败！" and a message to check the network: a wrong-ID message would mislead a
// user whose network is down), or it lacks the marker (status "下载失败！" and the wrong-ID message),
// or the run was stopped. The run's report is left then.
Text fetch_item_page(const Text& url, const Text& extra_headers, const Text& page_marker, const Text& wrong_id_message);

// The end of a Taobao or Tmall run that looked for option pictures: -1 (the page has no colour
// options) and a count above 0 (colours without a picture) each show their message; 0 shows none.
void report_colours_without_picture(std::int32_t colours_without_picture);

// Replaces the product folder by the one prepare_product_folder made for this run alone, holds it
// until the run's report is left, and starts the run's account of pictures. False when the run ends
// here (its report left): the folder cannot be created (the status "下载失败！" and a message that
// names the folder as the user would type it and says why), or the run was stopped.
bool start_product_folder(Text& product_folder);
// make_kind_folder in the held product folder; when the folder cannot be made (or is a link), every
// picture that then fails to be written into it counts as not saved, for the folder's reason.
void open_kind_folder(const Text& product_folder, const Text& kind_folder_suffix);
// The description that names the detail pictures never arrived: the run says so at its end
// ("详情页未能获取"), and its report does not call the product whole.
void count_description_missing();
// The end of a run that got through: the report of the run, the status "已经下载完成！", then one
// message saying how many pictures could not be downloaded or saved and why, when there were any.
void finish_run();

// The pictures of one kind in a run, fetched side by side and written as they arrive, the later
// of two with the same name last. While they are fetched the status shows the kind and how many
// are done, such as "正在下载主图（3/12）……". Each picture counts as saved when it was written
// whole, and as lost otherwise.
class KindPictures {
public:
    // file_prefix: one of the kind prefixes of folders.h, which also names the kind in the status.
    KindPictures(const Text& product_folder, const char* file_prefix);

    // Writes what the address gives (possibly nothing) to product folder + file prefix + stem + "."
    // + extension; nothing is fetched or written when the file name holds a path separator or is
    // nothing but dots and blanks.
    void save(const Text& address, const Text& stem, const Text& extension);
    // The same with the picture fetched as fetch_file_until_arrived does, and written only when
    // bytes arrived: a picture that never arrives leaves no empty file behind. An empty address
    // names no picture: nothing is asked for or counted.
    void save_arrived(const Text& address, const Text& stem, const Text& extension);
    // Asks for the pictures saved so far before finish(), as PictureFetches::start_ahead does (their
    // temporary files lie in the product folder): nothing is written, counted or shown before it.
    void start_ahead();
    // Fetches and writes every picture asked for. A run that starts ahead opens the kind folder
    // (open_kind_folder) right before this, in its turn.
    void finish();

private:
    void add(const Text& address, const Text& stem, const Text& extension, bool until_arrived);

    Text product_folder_;
    const char* file_prefix_;
    int kind_;  // RunKind
    PictureFetches fetches_;
    // Paths whose names the naming rules refuse, counted as not written in finish(): after the kind
    // folder was opened, so that a folder that could not be made gives their reason.
    std::vector<Text> refused_paths_;
};
