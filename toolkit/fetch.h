// The two web fetch operations, and what the modules build on them.
#pragma once
#include "files.h"
#include "text_types.h"

// One GET for a page; leading blanks of the URL ignored. The extra header text (lines separated by
// CR LF) is sent unchanged; defaults for User-Agent, Accept, Referer and Accept-Language are added
// only where it does not name them. Redirects are followed, the status is not examined, what
// arrived is kept when the transfer breaks, a gzip body is inflated when the response says gzip or
// deflate, and a UTF-8 page (by its Content-Type) is converted to GBK. Events keep running while
// the transfer runs. The result is cut at its first NUL; empty on any failure.
Text fetch_page(const Text& url, const Text& extra_headers = {});

// One GET for a file, with "Accept: */*", no cache, no compression; the URL's fragment dropped.
// An empty URL gives empty bytes without a request. Blocks for the transfer.
Bytes fetch_file(const Text& url);

// Fetches the address and writes whatever came back (possibly nothing) to the path; tells how the
// write went.
FileResult save_picture(const Text& address, const Text& path);

// The bounded retries of the modules: a few attempts with growing pauses between them (about ten
// seconds in all), during which events keep running. Empty when nothing ever arrived.
Text fetch_page_until_arrived(const Text& url, const Text& extra_headers = {});
// The same for a picture; events also run before every attempt.
Bytes fetch_file_until_arrived(const Text& url);
