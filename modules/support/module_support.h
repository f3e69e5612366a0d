// What every platform module shares besides the toolkit: the status it sends to the relay, the
// item page and its check and of colours without a picture, and pictures saved
// only inside their kind folder.
#pragma once
#include <cstdint>

#include "text_types.h"

// Sends the status text to the relay's store export, bound from "\\QK_RELAY.dll" at the first call.
void send_status(const Text& status);

// Fetches the item page (bounded retries, events run after it) and checks it for the page marker
// that only an item page of the platform carries. Empty when the run ends here: the page never
// arrived (status "下载失败！" and a message to check the network: a wrong-ID message would mislead a
// user whose network is down), or it lacks the marker (status "下载失败！" and the wrong-ID message).
Text fetch_item_page(const Text& url, const Text& extra_headers, const Text& page_marker, const Text& wrong_id_message);

// The end of a Taobao or Tmall run that looked for option pictures: -1 (the page has no colour
// options) and a count above 0 (colours without a picture) each show their message; 0 shows none.
void report_colours_without_picture(std::int32_t colours_without_picture);

// save_picture of the address to product folder + file prefix + stem + "." + extension; nothing is
// fetched or written when the file name holds a path separator or is nothing but dots and blanks.
void save_picture_in_kind_folder(const Text& address, const Text& product_folder, const Text& file_prefix,
                                 const Text& stem, const Text& extension);
// The same with the picture fetched by fetch_file_until_arrived, and written only when bytes
// arrived: a picture that never arrives leaves no empty file behind.
void save_arrived_picture_in_kind_folder(const Text& address, const Text& product_folder, const Text& file_prefix,
                                         const Text& stem, const Text& extension);
