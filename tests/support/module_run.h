// Runs a platform module's export through the real built library, as the window's download run
// does, and reports what the user would have been shown. Usage:
//
//   TempFolder save;
//   const Text folder = save.system() + "\\淘宝_123";
//   const ModuleRun run = run_module_export("QK_TAOBAO.dll", VORLIX_NAME_TAOBAO, "123", folder.c_str(), 1, 1, 1);
//   EXPECT_EQ(run.status, "已经下载完成！");
//   EXPECT_EQ(run.boxes, std::vector<std::string>{info_box_line("共有：1个颜色没有选项图！")});
//   EXPECT_EQ(system_tree(save.native()), (std::vector<Text>{"淘宝_123\\", "淘宝_123\\主图\\", ...}));
//
// The library is loaded from program folder + "\DLL\" + file name and stays loaded, as in the
// program; the module binds the relay beside it, which is the copy this helper reads the status
// from. Message boxes are headless in the tests (QT_QPA_PLATFORM=offscreen, no application), so
// each writes one line to standard error, which the helper captures during the call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export_abi.h"
#include "text_types.h"

// A copy of the report the run left in the relay (返回结果).
struct ModuleRunReport {
    std::int32_t outcome = run_not_reported;
    std::vector<std::int32_t> saved;  // per kind: main, option, detail
    std::vector<std::int32_t> lost;
    Text product_folder;
    bool description_missing = false;
};

struct ModuleRun {
    Text status;                     // the relay's status after the call, through 返回过程 (empty for null)
    std::vector<std::string> boxes;  // the lines the message boxes wrote during the call, in order
    ModuleRunReport report;          // not carried back from a run on a full disk
};

// Calls the export (GBK name) of program folder + "\DLL\" + library file with the five arguments
// (null texts are passed as null). A library or export that cannot be found fails the test.
ModuleRun run_module_export(const char* library_file, const Text& export_name, const char* product_id,
                            const char* product_folder, std::int32_t want_main, std::int32_t want_options,
                            std::int32_t want_detail);

// The status the relay holds now, through 返回过程 (empty for null).
Text relay_status();
// Asks the running module to stop, or clears the request, through the relay's 停止过程; callable
// from any thread.
void request_module_stop(bool stop);
// Hands the relay a front end's message handler (null gives the boxes back), through 设置消息过程.
void set_module_message_handler(MessageHandler handler);

#ifndef _WIN32
// The same call in a copy of the test process whose files cannot grow beyond max_file_bytes, as on a
// nearly full disk (in_child_with_file_size_limit).
ModuleRun run_module_export_on_full_disk(std::size_t max_file_bytes, const char* library_file,
                                         const Text& export_name, const char* product_id,
                                         const char* product_folder, std::int32_t want_main,
                                         std::int32_t want_options, std::int32_t want_detail);
#endif

// The line that a headless "信息：" box with this text writes.
std::string info_box_line(const Text& text);

// Every file and folder below a native folder as system paths relative to it (GBK, "\" separators,
// folders end in "\"), sorted, so that tests compare them with readable literals.
std::vector<Text> system_tree(const std::string& native_folder);
// The whole content of the file at a system path; empty when it cannot be read.
std::string read_system_file(const Text& path);
