// vorlix: one window that downloads a product's pictures through the platform modules.
#include "download_run.h"
#include "main_window.h"
#include "window.h"

int main(int argc, char** argv)
{
    return run_main_window(argc, argv,
                           {handle_window_created, handle_download_click, handle_folder_click, handle_status_tick,
                            handle_close_request});
}
