// The main window on Win32, under Wine: its layout, start states and font, the radio group and the
// timer, the save path, the folder picker, a download by clicks against the fake platform, closing
// during a run, the start-up check with vorlix.exe in program folders of its own, and folders named
// outside GBK (program, desktop, picked, typed). Two more tests run only on a real display: a
// person's mouse and keyboard drive vorlix.exe, and its boxes are read and closed by clicks.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "clock.h"
#include "download_run.h"
#include "fake_platform.h"
#include "main_window.h"
#include "module_run.h"
#include "paths.h"
#include "test_support.h"
#include "user.h"
#include "wide.h"
#include "win32_window.h"
#include "window.h"

namespace {

using testing::HasSubstr;
using testing::Not;

HWND main_window()
{
    return FindWindowW(main_window_class, nullptr);
}

HWND child(int id)
{
    return GetDlgItem(main_window(), id);
}

// A window's text, also of a control of another process (which GetWindowText does not read).
std::wstring text_of(HWND window)
{
    std::wstring text(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::wstring wide(const Text& gbk)
{
    return to_wide_exact(gbk_code_page, gbk).value_or(L"");
}

void click(int id)
{
    SendMessageW(child(id), BM_CLICK, 0, 0);
}

bool checked(int id)
{
    return SendMessageW(child(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Runs `action` once from a thread timer, the next time this thread handles its messages (the
// window's loop, a handler's pump_events, a modal dialog's own loop).
std::function<void()> posted_action;

void CALLBACK run_posted_action(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    const std::function<void()> action = std::move(posted_action);
    action();
}

void when_messages_run(std::function<void()> action)
{
    posted_action = std::move(action);
    SetTimer(nullptr, 0, 0, run_posted_action);
}

// Every 5 ms while messages run: what the status line shows, each text once in order.
class StatusLineWatch {
public:
    StatusLineWatch() : id_(SetTimer(nullptr, 0, 5, note)) { watch = this; }
    ~StatusLineWatch()
    {
        KillTimer(nullptr, id_);
        watch = nullptr;
    }
    std::vector<std::wstring> shown;

private:
    static void CALLBACK note(HWND, UINT, UINT_PTR, DWORD)
    {
        const std::wstring text = text_of(child(id_label_3));
        if (watch && IsWindow(child(id_label_3)) && (watch->shown.empty() || watch->shown.back() != text))
            watch->shown.push_back(text);
    }
    static inline StatusLineWatch* watch = nullptr;
    UINT_PTR id_;
};

// The window's handlers for these tests: the program's own, the buttons' and 时钟1's counted (the
// buttons only counted where clicks_only is set), and the test's body once the window's loop runs;
// the window is closed after the body unless the body closed it or left a next step.
std::function<void(HWND)> window_body;
std::function<void(HWND)> next_step;  // set by a body: runs once the window's own loop has handled what is queued
bool body_ran = false;
bool clicks_only = false;
int clock_ticks = 0;
int download_clicks = 0;
int folder_clicks = 0;

void counted_status_tick()
{
    ++clock_ticks;
    handle_status_tick();
}

void counted_download_click()
{
    ++download_clicks;
    if (!clicks_only)
        handle_download_click();
}

void counted_folder_click()
{
    ++folder_clicks;
    if (!clicks_only)
        handle_folder_click();
}

// The step, the next time the window's loop has nothing queued but timers.
void run_step(std::function<void(HWND)> step)
{
    when_messages_run([step] {
        HWND window = main_window();
        ASSERT_NE(window, nullptr);
        body_ran = true;
        step(window);
        if (next_step) {
            run_step(std::exchange(next_step, nullptr));
            return;
        }
        if (IsWindow(window))
            SendMessageW(window, WM_CLOSE, 0, 0);
    });
}

void created_then_body()
{
    handle_window_created();
    run_step(window_body);
}

int run_window(std::function<void(HWND)> body)
{
    window_body = std::move(body);
    next_step = nullptr;
    body_ran = false;
    clock_ticks = download_clicks = folder_clicks = 0;
    const int exit_code = run_main_window(
        0, nullptr,
        {created_then_body, counted_download_click, counted_folder_click, counted_status_tick, handle_close_request});
    EXPECT_TRUE(body_ran) << "the window did not open";
    return exit_code;
}

// Lets messages run for the time.
void run_messages(int milliseconds)
{
    wait_with_events(milliseconds);
}

// Folder names without a GBK form: Korean, Spanish (á has one, ñ none), and symbols that a best-fit
// conversion would turn into look-alikes ("²" into "2", "™" into "TM").
const wchar_t* const names_outside_gbk[] = {L"김민수 폴더", L"Año ñandú", L"图片² ™"};

std::string utf8(const std::wstring& wide)
{
    return from_wide(CP_UTF8, wide);
}

// The short (8.3) form of an existing path where the file system has one that converts exactly to
// GBK; empty otherwise. Windows makes them on a volume only where 8.3 names are on.
std::wstring exact_short_form(const std::wstring& path)
{
    wchar_t short_form[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), short_form, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || wide(from_wide(gbk_code_page, short_form)) != short_form)
        return {};
    return short_form;
}

// How many boxes the headless display printed.
int box_count(const std::string& err)
{
    int count = 0;
    for (size_t at = err.find("[box]"); at != std::string::npos; at = err.find("[box]", at + 1))
        ++count;
    return count;
}

// The box that refuses a folder whose name holds characters without a GBK form.
const wchar_t unusable_name[] = L"的名称中含有 Vorlix 无法使用的字符";

// Callbacks of the system are stdcall on i686, which a lambda is not.
BOOL CALLBACK count_window(HWND, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

TEST(Win32Window, LayoutCaptionsFontAndStartStates)
{
    struct Expected {
        int id;
        const wchar_t* window_class;
        LONG button_kind;  // BS_* of a button
        const wchar_t* caption;
        RECT rect;  // left, top, width, height
        bool checked;
    };
    const Expected layout[] = {
        {id_label_2, L"Static", 0, L"输入 商品链接 或 商品ID：", {7, 25, 143, 24}, false},
        {id_edit_box_1, L"Edit", 0, L"", {156, 22, 315, 32}, false},
        {id_button_download, L"Button", BS_DEFPUSHBUTTON, L"下载", {479, 22, 72, 32}, false},
        {id_radio_button_1, L"Button", BS_AUTORADIOBUTTON, L"天猫", {48, 59, 48, 24}, true},
        {id_radio_button_2, L"Button", BS_AUTORADIOBUTTON, L"淘宝C店", {47, 84, 65, 24}, false},
        {id_radio_button_3, L"Button", BS_AUTORADIOBUTTON, L"京东", {48, 110, 65, 24}, false},
        {id_check_box_main_pictures, L"Button", BS_AUTOCHECKBOX, L"主图", {173, 82, 56, 40}, true},
        {id_check_box_option_pictures, L"Button", BS_AUTOCHECKBOX, L"选项图", {257, 82, 64, 40}, true},
        {id_check_box_detail_page, L"Button", BS_AUTOCHECKBOX, L"详情页图片", {349, 82, 80, 40}, true},
        {id_label_1, L"Static", 0, L"保存路径：", {15, 149, 64, 24}, false},
        {id_button_choose_folder, L"Button", BS_PUSHBUTTON, L"选择文件夹", {475, 146, 76, 32}, false},
        {id_label_3, L"Static", 0, L"", {17, 191, 528, 24}, false},
        {id_edit_box_2, L"Edit", 0, nullptr, {87, 146, 385, 32}, false},  // the save path, below
    };
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    wchar_t desktop[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop), S_OK);

    const int exit_code = run_window([&](HWND window) {
        EXPECT_EQ(text_of(window), L"Vorlix V1.6.7");
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, 564);
        EXPECT_EQ(client.bottom, 253);
        EXPECT_TRUE(IsWindowVisible(window));
        // The controls of the layout and nothing else: 时钟1 draws nothing and has no window.
        int children = 0;
        EnumChildWindows(window, count_window, reinterpret_cast<LPARAM>(&children));
        EXPECT_EQ(children, static_cast<int>(std::size(layout)));

        for (const Expected& e : layout) {
            HWND control = child(e.id);
            ASSERT_NE(control, nullptr) << e.id;
            wchar_t window_class[32];
            GetClassNameW(control, window_class, 32);
            EXPECT_EQ(_wcsicmp(window_class, e.window_class), 0) << e.id;
            if (e.button_kind) {
                EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK, e.button_kind) << e.id;
            }
            RECT rect;
            GetWindowRect(control, &rect);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
            EXPECT_EQ(rect.left, e.rect.left) << e.id;
            EXPECT_EQ(rect.top, e.rect.top) << e.id;
            EXPECT_EQ(rect.right - rect.left, e.rect.right) << e.id;
            EXPECT_EQ(rect.bottom - rect.top, e.rect.bottom) << e.id;
            EXPECT_TRUE(IsWindowEnabled(control)) << e.id;
            EXPECT_TRUE(IsWindowVisible(control)) << e.id;
            EXPECT_EQ(checked(e.id), e.checked) << e.id;
            if (e.caption) {
                EXPECT_EQ(text_of(control), e.caption) << e.id;
            }
            // The system's message font, the captions of the labels whole within their controls.
            LOGFONTW font{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
            EXPECT_EQ(std::wstring(font.lfFaceName), metrics.lfMessageFont.lfFaceName) << e.id;
            if (e.window_class == std::wstring(L"Static")) {
                HDC dc = GetDC(control);
                SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
                SIZE size{};
                const std::wstring caption = text_of(control);
                GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
                ReleaseDC(control, dc);
                EXPECT_LE(size.cx, e.rect.right) << e.id;
            }
        }
        // The desktop folder, with a trailing "\", is the save path.
        EXPECT_EQ(text_of(child(id_edit_box_2)), std::wstring(desktop) + L"\\");

        // One group: a click selects one radio button and clears the others; a second click keeps it.
        for (int clicked : {id_radio_button_3, id_radio_button_3, id_radio_button_2, id_radio_button_1}) {
            click(clicked);
            for (int radio : {id_radio_button_1, id_radio_button_2, id_radio_button_3})
                EXPECT_EQ(checked(radio), radio == clicked) << clicked << " " << radio;
        }
        // A check box toggles.
        click(id_check_box_option_pictures);
        EXPECT_FALSE(checked(id_check_box_option_pictures));

        // 时钟1 is stopped until a download starts.
        run_messages(300);
        EXPECT_EQ(clock_ticks, 0);
    });
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(main_window(), nullptr);
}

// As in a small dialog: the link box has the focus at start, Tab goes through the controls in the
// order of the layout, and 下载 is the default button: Enter presses it in the link box or on a check
// box, while on 选择文件夹, which then shows as the default, Enter presses that one. The keys go
// through the window's own loop.
TEST(Win32Window, FocusDefaultButtonAndTabOrder)
{
    const auto button_kind = [](int id) { return GetWindowLongW(child(id), GWL_STYLE) & BS_TYPEMASK; };
    struct Press {
        int focused;         // where Enter is pressed
        int shown_default;   // the button drawn as the default then
        int downloads, pickers;  // the clicks of 下载 and 选择文件夹 counted afterwards
    };
    const Press presses[] = {
        {id_edit_box_1, id_button_download, 1, 0},
        {id_button_choose_folder, id_button_choose_folder, 1, 1},
        {id_check_box_main_pictures, id_button_download, 2, 1},
        {id_edit_box_2, id_button_download, 3, 1},
    };
    // Press i, then checks its outcome once the window's loop has handled the key.
    std::function<void(HWND, size_t)> press = [&](HWND, size_t i) {
        if (i > 0) {
            EXPECT_EQ(download_clicks, presses[i - 1].downloads) << i - 1;
            EXPECT_EQ(folder_clicks, presses[i - 1].pickers) << i - 1;
        }
        if (i == std::size(presses))
            return;
        SetFocus(child(presses[i].focused));
        for (int button : {id_button_download, id_button_choose_folder})
            EXPECT_EQ(button_kind(button), button == presses[i].shown_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) << i;
        PostMessageW(child(presses[i].focused), WM_KEYDOWN, VK_RETURN, 0);
        next_step = [&press, i](HWND window) { press(window, i + 1); };
    };
    clicks_only = true;
    run_window([&](HWND window) {
        EXPECT_EQ(GetActiveWindow(), window);
        EXPECT_EQ(GetFocus(), child(id_edit_box_1));
        // Tab, as the window's loop moves the focus: into the radio group at its selected button.
        const int tab_order[] = {id_button_download, id_radio_button_1, id_check_box_main_pictures,
                                 id_check_box_option_pictures, id_check_box_detail_page, id_edit_box_2,
                                 id_button_choose_folder, id_edit_box_1};
        HWND focus = child(id_edit_box_1);
        for (int next : tab_order) {
            focus = GetNextDlgTabItem(window, focus, FALSE);
            EXPECT_EQ(GetDlgCtrlID(focus), next);
        }
        press(window, 0);
    });
    clicks_only = false;
}

struct ChildSearch {
    const wchar_t* window_class;
    const wchar_t* text;
    HWND found;
};

BOOL CALLBACK note_child_of_class(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<ChildSearch*>(context);
    wchar_t name[64];
    GetClassNameW(window, name, 64);
    if (_wcsicmp(name, search->window_class) == 0 && (!search->text || text_of(window) == search->text))
        search->found = window;
    return search->found ? FALSE : TRUE;
}

// A child window at any depth of that class (and text, unless null).
HWND child_of_class(HWND parent, const wchar_t* window_class, const wchar_t* text)
{
    ChildSearch search{window_class, text, nullptr};
    EnumChildWindows(parent, note_child_of_class, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The desktop folder, as Windows names it.
std::wstring desktop_path()
{
    wchar_t desktop[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop), S_OK);
    return desktop;
}

// Whether the picker's tree has the folder's item selected: its text holds the path's last name
// ("C:" for "C:\\").
bool tree_shows_selected(HWND picker, const std::wstring& path)
{
    HWND tree = child_of_class(picker, WC_TREEVIEWW, nullptr);
    const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item)
        return false;
    wchar_t text[MAX_PATH] = L"";
    TVITEMW query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
    std::wstring name = path.ends_with(L"\\") ? path.substr(0, path.size() - 1) : path;
    name = name.substr(name.find_last_of(L'\\') + 1);
    return std::wstring(text).find(name) != std::wstring::npos;
}

// A folder made for a test and removed with what is in it when the test ends, for example on the desktop.
class MadeFolder {
public:
    explicit MadeFolder(std::wstring path) : path_(std::move(path)) { std::filesystem::create_directories(path_); }
    ~MadeFolder() { std::filesystem::remove_all(path_); }
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;

private:
    std::wstring path_;
};

// The shell's folder picker as a person uses it (Windows' folder dialog, or the old picker where that
// is missing): a folder typed, or Cancel; and where it opens: at the save path, or at the desktop
// where the save path is no folder. While it is open, the program's other windows are disabled;
// after, each has its own state again.
void use_the_folder_picker(bool folder_dialog)
{
    TempFolder picked;
    const std::wstring picked_path = wide(picked.system());
    const std::wstring desktop = desktop_path();
    // A folder in each place the picker opens at: the folder dialog takes a name typed there as the
    // folder of that name in the folder it shows (Wine's takes no empty name for the shown folder
    // itself); in the old picker, OK at once takes its selection, the folder it opened at.
    const std::wstring inside = L"起点 " + std::to_wstring(GetCurrentProcessId());
    const MadeFolder inside_picked(picked_path + L"\\" + inside);
    const MadeFolder inside_desktop(desktop + L"\\" + inside);
    enum Action { type, at_start, cancel };
    struct Case {
        std::wstring save_path;  // in 编辑框2 when the picker opens
        Action action;
        std::wstring typed;  // type: a full path; at_start: the folder the picker should open at
        std::wstring shown;  // the save path afterwards, where the picker takes what it was given
    };
    std::vector<Case> cases = {
        {desktop + L"\\", type, picked_path, picked_path + L"\\"},
        {picked_path + L"\\", cancel, L"", picked_path + L"\\"},  // a cancel leaves the save path as it was
        // A drive's root ends with "\" already; one more is added.
        {picked_path + L"\\", type, L"C:\\", L"C:\\\\"},
        {picked_path + L"\\", at_start, picked_path, {}},
        {picked_path, at_start, picked_path, {}},
        {picked_path + L"\\不存在\\", at_start, desktop, {}},  // no such folder
        {L"不存在\\", at_start, desktop, {}},                   // not a full path
        {L"", at_start, desktop, {}},
    };
    // Names without a GBK form: through their exact short form; without one, a box says so (its
    // stderr line is not captured here: the shell writes there from threads of its own) and the save
    // path stays as it was.
    for (const wchar_t* name : names_outside_gbk) {
        const std::wstring folder = picked_path + L"\\" + name;
        std::filesystem::create_directory(folder);
        const std::wstring short_form = exact_short_form(folder);
        cases.push_back(
            {picked_path + L"\\", type, folder, short_form.empty() ? picked_path + L"\\" : short_form + L"\\"});
    }
    run_window([&](HWND window) {
        // Two more windows of the program: one enabled, one disabled.
        HWND enabled_other = CreateWindowExW(0, L"Static", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                             nullptr, nullptr, nullptr);
        HWND disabled_other = CreateWindowExW(0, L"Static", L"other", WS_POPUP | WS_VISIBLE | WS_DISABLED, 20, 0,
                                              10, 10, nullptr, nullptr, nullptr, nullptr);
        SetActiveWindow(window);
        for (const Case& c : cases) {
            SCOPED_TRACE(utf8(c.save_path) + " | " + utf8(c.typed));
            SetWindowTextW(child(id_edit_box_2), c.save_path.c_str());
            std::wstring typed = c.typed;
            std::wstring shown = c.shown;
            if (c.action == at_start) {
                typed = folder_dialog ? inside : L"";
                shown = c.typed + L"\\" + typed + (folder_dialog ? L"\\" : L"");
            }
            bool saw_picker = false;
            int attempts = 0;
            std::function<void()> use_picker = [&] {
                HWND picker = GetActiveWindow();
                ASSERT_NE(picker, window);
                // Once it is shown.
                if (!IsWindowVisible(picker)) {
                    when_messages_run(use_picker);
                    return;
                }
                saw_picker = true;
                EXPECT_EQ(GetWindow(picker, GW_OWNER), window);
                EXPECT_FALSE(IsWindowEnabled(window));
                EXPECT_FALSE(IsWindowEnabled(enabled_other));
                // The title: the folder dialog's caption, a line above the old picker's tree.
                if (folder_dialog) {
                    EXPECT_EQ(text_of(picker), L"选择的文件夹");
                } else {
                    EXPECT_NE(child_of_class(picker, L"Static", L"选择的文件夹"), nullptr);
                }
                if (c.action == cancel) {
                    SendMessageW(picker, WM_COMMAND, IDCANCEL, 0);
                    return;
                }
                // Typed into the folder dialog's name field; picked in the old picker's tree
                // (Wine's takes no typed path), which Wine fills as it goes: the selection is
                // tried again until it holds.
                if (folder_dialog && !typed.empty()) {
                    HWND edit = child_of_class(picker, L"Edit", nullptr);
                    ASSERT_NE(edit, nullptr);
                    SetWindowTextW(edit, typed.c_str());
                } else if (!typed.empty() && !tree_shows_selected(picker, typed) && ++attempts < 300) {
                    SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(typed.c_str()));
                    when_messages_run(use_picker);
                    return;
                }
                SendMessageW(picker, WM_COMMAND, IDOK, 0);
            };
            when_messages_run(use_picker);
            click(id_button_choose_folder);
            EXPECT_TRUE(saw_picker);
            EXPECT_EQ(text_of(child(id_edit_box_2)), shown);
            EXPECT_TRUE(IsWindowEnabled(window));
            EXPECT_TRUE(IsWindowEnabled(enabled_other));
            EXPECT_FALSE(IsWindowEnabled(disabled_other));
            EXPECT_EQ(GetActiveWindow(), window);
        }
        DestroyWindow(enabled_other);
        DestroyWindow(disabled_other);
    });
}

TEST(Win32Window, FolderPicker)
{
    use_the_folder_picker(true);
}

// The old picker, in a copy of this program that Wine is told not to give the folder dialog's
// library (comdlg32), in a program folder of its own.
TEST(Win32Window, OldFolderPickerWhereTheFolderDialogIsMissing)
{
    TempFolder program;
    const std::string copy = "vorlix_without_folder_dialog.exe";
    std::filesystem::copy_file(build_program_folder() + "\\" + program_file("test_win32_window"),
                               program.native() + "\\" + copy);
    std::filesystem::create_directory(program.native() + "\\DLL");
    for (const char* file : {"QK_RELAY.dll", "QK_TMALL.dll", "QK_TAOBAO.dll"})
        std::ofstream(program.native() + "\\DLL\\" + file) << "library";
    const std::wstring overrides = L"Software\\Wine\\AppDefaults\\" + wide(copy);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (overrides + L"\\DllOverrides").c_str(), L"comdlg32", REG_SZ, L"",
                              sizeof(wchar_t)),
              ERROR_SUCCESS);
    const ProcessResult run = run_process(program.native() + "\\" + copy,
                                          {"--gtest_filter=Win32WindowChild.DISABLED_OldFolderPicker",
                                           "--gtest_also_run_disabled_tests"});
    RegDeleteTreeW(HKEY_CURRENT_USER, overrides.c_str());
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("[  PASSED  ] 1 test")) << run.out;
}

TEST(Win32WindowChild, DISABLED_OldFolderPicker)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IFileOpenDialog* dialog = nullptr;
    ASSERT_TRUE(FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        << "the folder dialog is there";
    CoUninitialize();
    use_the_folder_picker(false);
}

// A Taobao page with two main pictures, slow enough for the status line to show the run.
FakeAnswer slow_item_page()
{
    FakeAnswer answer = page("<script>g_config = {auctionImages : [\"//@HTTPS@/img/1.jpg\",\"//@HTTPS@/img/2.jpg\"]};"
                             "</script>");
    answer.delay_ms = 400;
    return answer;
}

class Win32WindowRun : public testing::Test {
protected:
    void SetUp() override
    {
        web.route("/item.htm?id=123", {slow_item_page()});
        web.route("/img/1.jpg", {picture("ONE")});
        web.route("/img/2.jpg", {picture("TWO")});
    }

    FakePlatform web{FakePlatform::build_ports};
    TempFolder save;
};

TEST_F(Win32WindowRun, DownloadByClicks)
{
    testing::internal::CaptureStderr();
    run_window([&](HWND) {
        SetWindowTextW(child(id_edit_box_2), (wide(save.system()) + L"\\").c_str());
        SetWindowTextW(child(id_edit_box_1), L"https://item.taobao.com/item.htm?id=123");
        click(id_radio_button_2);
        click(id_check_box_option_pictures);
        click(id_check_box_detail_page);
        StatusLineWatch watch;
        click(id_button_download);

        // The run disabled the controls, and with them the focus: it is back on 下载.
        EXPECT_EQ(GetFocus(), child(id_button_download));
        EXPECT_THAT(watch.shown, testing::Contains(std::wstring(L"正在下载，请稍后……")));
        EXPECT_EQ(text_of(child(id_label_3)), L"已经下载完成！");
        EXPECT_GT(clock_ticks, 0);
        for (int id : {id_button_download, id_button_choose_folder, id_edit_box_1, id_edit_box_2, id_radio_button_1,
                       id_radio_button_2, id_radio_button_3, id_check_box_main_pictures,
                       id_check_box_option_pictures, id_check_box_detail_page})
            EXPECT_TRUE(IsWindowEnabled(child(id))) << id;
        // The timer stopped with the run.
        const int ticks = clock_ticks;
        run_messages(300);
        EXPECT_EQ(clock_ticks, ticks);
    });
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.find("[box]"), std::string::npos) << boxes;
    EXPECT_EQ(system_tree(save.native()), (std::vector<Text>{"淘宝_123\\", "淘宝_123\\主图\\", "淘宝_123\\主图\\1.jpg",
                                                             "淘宝_123\\主图\\2.jpg"}));
    EXPECT_EQ(read_system_file(save.system() + "\\淘宝_123\\主图\\2.jpg"), "TWO");
}

// Save folders typed with characters that have no GBK form: an existing one is used through its exact
// short form; one that is not there yet (so has no short form) is refused by the run, and no
// look-alike folder ("图片2" for "图片²") is ever made in its place.
TEST_F(Win32WindowRun, TypedFolderNamedOutsideGbk)
{
    const std::wstring existing = wide(save.system()) + L"\\" + names_outside_gbk[0];
    std::filesystem::create_directory(existing);
    const std::wstring short_form = exact_short_form(existing);
    const std::wstring typed[] = {existing + L"\\", wide(save.system()) + L"\\图片²\\"};
    testing::internal::CaptureStderr();
    run_window([&](HWND) {
        SetWindowTextW(child(id_edit_box_1), L"123");
        click(id_radio_button_2);
        click(id_check_box_option_pictures);
        click(id_check_box_detail_page);
        for (const std::wstring& folder : typed) {
            SetWindowTextW(child(id_edit_box_2), folder.c_str());
            click(id_button_download);
        }
    });
    // The new folder: its "?" is refused as an invalid name.
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_EQ(box_count(boxes), short_form.empty() ? 2 : 1) << boxes;
    EXPECT_THAT(boxes, HasSubstr(utf8(L"\\图片?\\淘宝_123")));
    EXPECT_THAT(boxes, HasSubstr(utf8(L"原因：名称无效")));
    if (!short_form.empty()) {
        EXPECT_EQ(read_system_file(from_wide(gbk_code_page, short_form) + "\\淘宝_123\\主图\\2.jpg"), "TWO");
    }
    for (const Text& entry : system_tree(save.native()))
        EXPECT_EQ(entry.find("图片2"), Text::npos) << entry;
}

std::uint32_t closed_at;

void CALLBACK close_once_the_first_picture_is_saved(HWND, UINT, UINT_PTR, DWORD)
{
    if (closed_at == 0 && IsWindow(child(id_label_3)) && text_of(child(id_label_3)) == L"正在下载主图（1/2）……") {
        closed_at = tick_count();
        PostMessageW(main_window(), WM_CLOSE, 0, 0);
    }
}

// Closing the window during a run asks first. 确定: the run stops within moments (the slow second
// picture abandoned, no later folder or file made) and the window's loop ends. 取消: the run goes on
// to its end with the window open. The headless question answers 取消 when VORLIX_HEADLESS_ANSWER
// is "cancel", 确定 otherwise.
TEST_F(Win32WindowRun, ClosingDuringARunAsksFirst)
{
    // Dripping over about six seconds, never long enough silent to be given up.
    web.route("/img/2.jpg", {{.body = "TWO", .drip_bytes = 1, .drip_ms = 2000}});
    const struct {
        const char* answer;
        bool stops;
        std::vector<Text> tree;
    } cases[] = {
        {"ok", true, {"主图\\", "主图\\1.jpg"}},
        {"cancel", false, {"主图\\", "主图\\1.jpg", "主图\\2.jpg", "详情页图片\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        request_module_stop(false);  // the program would have ended after a stop
        TempFolder folder;
        _putenv_s("VORLIX_HEADLESS_ANSWER", c.answer);
        closed_at = 0;
        testing::internal::CaptureStderr();
        const int exit_code = run_window([&](HWND window) {
            SetWindowTextW(child(id_edit_box_2), (wide(folder.system()) + L"\\").c_str());
            SetWindowTextW(child(id_edit_box_1), L"123");
            click(id_radio_button_2);
            click(id_check_box_option_pictures);
            // The user closes the window once the first picture is saved.
            const UINT_PTR closer = SetTimer(nullptr, 0, 5, close_once_the_first_picture_is_saved);
            click(id_button_download);
            KillTimer(nullptr, closer);
            ASSERT_NE(closed_at, 0u);
            EXPECT_EQ(IsWindow(window) != FALSE, !c.stops);
            // The second picture alone takes 6 s. An abandoned WinHTTP read returns only with its
            // next byte here, up to 2 s later.
            if (c.stops) {
                EXPECT_LT(tick_count() - closed_at, 4000u);
            }
        });
        const std::string err = testing::internal::GetCapturedStderr();
        _putenv_s("VORLIX_HEADLESS_ANSWER", "");
        EXPECT_EQ(exit_code, 0);
        EXPECT_THAT(err, testing::HasSubstr(headless_box_line("信息：", "正在下载，确定要停止并退出吗？")));
        EXPECT_EQ(err.find("[box]"), err.rfind("[box]")) << err;
        std::vector<Text> expected;
        for (const Text& entry : c.tree)
            expected.push_back("淘宝_123\\" + entry);
        expected.push_back("淘宝_123\\");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(system_tree(folder.native()), expected);
        EXPECT_EQ(read_system_file(folder.system() + "\\淘宝_123\\主图\\1.jpg"), "ONE");
    }
    request_module_stop(false);
}

// The start-up check, with vorlix.exe in a program folder of its own holding some of the files.
TEST(Win32WindowStartup, MissingLibraryFileEndsTheProgramAfterAWarning)
{
    struct Case {
        std::vector<std::string> present;
        const char* missing;  // the one the box names: the first missing in the order of the check
    };
    const Case cases[] = {
        {{}, "QK_RELAY.dll"},
        {{"QK_RELAY.dll"}, "QK_TMALL.dll"},
        {{"QK_RELAY.dll", "QK_TMALL.dll"}, "QK_TAOBAO.dll"},
    };
    for (const Case& c : cases) {
        TempFolder program;
        deploy_files(program.native(), {program_file("vorlix")});
        std::filesystem::create_directory(program.native() + "\\DLL");
        for (const std::string& file : c.present)
            std::ofstream(program.native() + "\\DLL\\" + file) << "library";
        const ProcessResult run = run_process(program.native() + "\\" + program_file("vorlix"), {});
        EXPECT_EQ(run.exit_status, 0) << c.missing;
        EXPECT_THAT(run.err, HasSubstr(headless_box_line("警告", Text("程序打开失败，缺少") + c.missing + "文件")));
        // Nothing is looked at after the first missing file: one box only.
        EXPECT_EQ(run.err.find("[box]"), run.err.rfind("[box]")) << run.err;
    }
}

// vorlix.exe's start-up check from program folders named outside GBK: through the folder's exact
// short form the program starts; without one the user is told the name cannot be used. Never a
// library said to be missing.
TEST(Win32WindowStartup, ProgramFolderNamedOutsideGbk)
{
    for (const wchar_t* name : names_outside_gbk) {
        SCOPED_TRACE(utf8(name));
        TempFolder parent;
        const std::wstring program_wide = wide(parent.system()) + L"\\" + name;
        deploy_files(parent.native() + "\\" + utf8(name), {program_file("test_win32_window")});
        std::filesystem::create_directory(program_wide + L"\\DLL");
        for (const wchar_t* file : {L"QK_RELAY.dll", L"QK_TMALL.dll", L"QK_TAOBAO.dll"})
            std::ofstream(std::filesystem::path(program_wide + L"\\DLL\\" + file)) << "library";
        // Started by its name in its folder: a path without a GBK form cannot be passed.
        const std::filesystem::path own_current = std::filesystem::current_path();
        std::filesystem::current_path(program_wide);
        const ProcessResult run = run_process(program_file("test_win32_window"),
                                              {"--gtest_filter=Win32WindowChild.DISABLED_Start",
                                               "--gtest_also_run_disabled_tests"});
        std::filesystem::current_path(own_current);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_THAT(run.err, Not(HasSubstr(utf8(L"缺少")))) << run.err;
        const std::wstring short_form = exact_short_form(program_wide);
        if (!short_form.empty()) {
            EXPECT_THAT(run.out, HasSubstr("started, save path"));
            EXPECT_EQ(run.err.find("[box]"), std::string::npos) << run.err;
        } else {
            EXPECT_THAT(run.err, HasSubstr(utf8(unusable_name))) << run.err;
            EXPECT_EQ(run.out.find("started"), std::string::npos);
        }
    }
}

// The desktop folder as the save path at start, where the user's desktop is named outside GBK:
// through its exact short form; where it has none, a box says so and the save path is left empty,
// never a path with "?" or a look-alike in it.
TEST(Win32WindowStartup, DesktopNamedOutsideGbk)
{
    TempFolder parent;
    struct Case {
        std::wstring desktop;
        std::wstring save_path;  // empty: refused with a box
    };
    std::vector<Case> cases;
    for (const wchar_t* name : names_outside_gbk) {
        const std::wstring desktop = wide(parent.system()) + L"\\" + name;
        std::filesystem::create_directory(desktop);
        const std::wstring short_form = exact_short_form(desktop);
        cases.push_back({desktop, short_form.empty() ? L"" : short_form + L"\\"});
    }

    const wchar_t key_name[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY folders = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                              &folders, nullptr), ERROR_SUCCESS);
    std::vector<BYTE> own(2048);
    DWORD own_size = static_cast<DWORD>(own.size()), own_type = 0;
    const bool had_own = RegQueryValueExW(folders, L"Desktop", nullptr, &own_type, own.data(), &own_size) == ERROR_SUCCESS;
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.desktop));
        RegSetValueExW(folders, L"Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(c.desktop.c_str()),
                       static_cast<DWORD>((c.desktop.size() + 1) * sizeof(wchar_t)));
        const ProcessResult run = run_process(build_program_folder() + "\\" + program_file("test_win32_window"),
                                              {"--gtest_filter=Win32WindowChild.DISABLED_Start",
                                               "--gtest_also_run_disabled_tests"});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("started, save path \"" + from_wide(gbk_code_page, c.save_path) + "\""));
        EXPECT_EQ(box_count(run.err), c.save_path.empty() ? 1 : 0) << run.err;
        if (c.save_path.empty()) {
            EXPECT_THAT(run.err, HasSubstr(utf8(unusable_name)));
        }
    }
    if (had_own)
        RegSetValueExW(folders, L"Desktop", 0, own_type, own.data(), own_size);
    else
        RegDeleteValueW(folders, L"Desktop");
    RegCloseKey(folders);
}

// What escapes a handler (a click, 时钟1's tick, the window's creation) is caught where the system
// called the window: a box says so, and the program ends with exit code 1 rather than vanishing
// without a word (on i686 an exception cannot unwind through the system's frames).
TEST(Win32Window, ExceptionFromAHandlerIsSaidThenTheProgramEnds)
{
    const struct {
        const char* handler;
        const char* thrown;
        const char* reason;
    } cases[] = {
        {"click", "runtime_error", "forced by the test"},
        {"tick", "bad_alloc", "内存不足"},
        {"created", "int", "未知的异常"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        const ProcessResult run = run_process(build_program_folder() + "\\" + program_file("test_win32_window"),
                                              {"--gtest_filter=Win32WindowChild.DISABLED_HandlerThrows",
                                               "--gtest_also_run_disabled_tests"},
                                              {std::string("VORLIX_TEST_THROW_IN=") + c.handler,
                                               std::string("VORLIX_TEST_THROW=") + c.thrown});
        EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr(headless_box_line(
                                 "错误", Text("Vorlix 出现内部错误，必须退出，请重新打开 Vorlix。\r\n原因：") + c.reason)));
        EXPECT_EQ(box_count(run.err), 1) << run.err;
        EXPECT_THAT(run.out, Not(HasSubstr("the window went on")));
    }
}

// Throws what VORLIX_TEST_THROW names.
void throw_as_asked()
{
    const std::string thrown = std::getenv("VORLIX_TEST_THROW");
    if (thrown == "bad_alloc")
        throw std::bad_alloc();
    if (thrown == "int")
        throw 42;
    throw std::runtime_error("forced by the test");
}

bool throws_in(const char* handler)
{
    return std::string(std::getenv("VORLIX_TEST_THROW_IN")) == handler;
}

// Run as a child (see above): the handler VORLIX_TEST_THROW_IN names throws, the folder button's
// click through the controls, 时钟1's tick dispatched by the window's own loop.
TEST(Win32WindowChild, DISABLED_HandlerThrows)
{
    const auto created = [] {
        if (throws_in("created"))
            throw_as_asked();
        when_messages_run([] {
            if (throws_in("click"))
                click(id_button_choose_folder);
            else
                set_timer_period(Control::clock_1, 10);
        });
    };
    const auto tick = [] {
        if (throws_in("tick"))
            throw_as_asked();
    };
    const auto close = [] { return true; };
    run_main_window(0, nullptr, {created, nullptr, throw_as_asked, tick, close});
    std::printf("the window went on\n");
}

// Run as a child in a program folder of its own (see below): the window with the program's
// handlers; prints the save path once the start-up check has passed.
TEST(Win32WindowChild, DISABLED_Start)
{
    run_window([](HWND) { std::printf("started, save path \"%s\"\n", control_text(Control::edit_box_2).c_str()); });
}

// Run as a child at the Windows scale its parent set: the client area, each control's rectangle
// (left top width height) and the height of the controls' font, one line each.
TEST(Win32WindowChild, DISABLED_Geometry)
{
    run_window([](HWND window) {
        RECT client;
        GetClientRect(window, &client);
        std::printf("client %ld %ld %d\n", client.right, client.bottom, GetSystemMetrics(SM_CXSCREEN));
        for (int id = id_label_2; id <= id_label_3; ++id) {
            RECT rect;
            GetWindowRect(child(id), &rect);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
            std::printf("%d %ld %ld %ld %ld\n", id, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        }
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(child(id_label_3), WM_GETFONT, 0, 0)), sizeof font, &font);
        std::printf("font %ld\n", std::labs(font.lfHeight));
    });
}

// The window at 100, 150 and 200 % (Windows' LogPixels of the user): every rectangle and the font
// scale with the DPI, so the window looks the same, only sharper.
TEST(Win32Window, LayoutScalesWithTheDpi)
{
    const auto geometry_at = [](DWORD dpi) {
        HKEY desktop = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &desktop, nullptr), ERROR_SUCCESS);
        RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
        const ProcessResult run = run_process(build_program_folder() + "\\" + program_file("test_win32_window"),
                                              {"--gtest_filter=Win32WindowChild.DISABLED_Geometry",
                                               "--gtest_also_run_disabled_tests"});
        RegDeleteValueW(desktop, L"LogPixels");
        RegCloseKey(desktop);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        std::vector<std::vector<long>> lines;  // the numbers of each line
        std::istringstream out(run.out);
        for (std::string line; std::getline(out, line);) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (first != "client" && first != "font" && !std::isdigit(static_cast<unsigned char>(first[0])))
                continue;
            std::vector<long> numbers;
            for (long n; words >> n;)
                numbers.push_back(n);
            lines.push_back(numbers);
        }
        return lines;
    };
    const std::vector<std::vector<long>> at_100 = geometry_at(96);
    ASSERT_EQ(at_100.size(), 2u + id_label_3 - id_label_2 + 1);
    EXPECT_EQ(at_100.front()[0], 564);
    EXPECT_EQ(at_100.front()[1], 253);
    for (const DWORD dpi : {144u, 192u}) {
        SCOPED_TRACE(dpi);
        const std::vector<std::vector<long>> scaled = geometry_at(dpi);
        ASSERT_EQ(scaled.size(), at_100.size());
        // The client area, where the screen is wide enough for it (the system keeps a window on it).
        if (MulDiv(564, dpi, 96) < scaled.front()[2]) {
            EXPECT_EQ(scaled.front()[0], MulDiv(564, dpi, 96));
            EXPECT_EQ(scaled.front()[1], MulDiv(253, dpi, 96));
        }
        for (size_t line = 1; line + 1 < at_100.size(); ++line)
            for (size_t i = 0; i < at_100[line].size(); ++i)
                EXPECT_EQ(scaled[line][i], MulDiv(at_100[line][i], dpi, 96)) << "line " << line;
        // The font: its pixel height in proportion, within the rounding of its points.
        EXPECT_NEAR(scaled.back().front(), MulDiv(at_100.back().front(), dpi, 96), 1);
    }
}

TEST(Win32WindowStartup, FolderNamedLikeALibraryFilePassesTheCheck)
{
    TempFolder program;
    deploy_files(program.native(), {program_file("test_win32_window")});
    std::filesystem::create_directories(program.native() + "\\DLL\\QK_TAOBAO.dll");
    for (const char* file : {"QK_RELAY.dll", "QK_TMALL.dll"})
        std::ofstream(program.native() + "\\DLL\\" + file) << "library";
    const ProcessResult run = run_process(program.native() + "\\" + program_file("test_win32_window"),
                                          {"--gtest_filter=Win32WindowChild.DISABLED_Start", "--gtest_also_run_disabled_tests"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_THAT(run.out, HasSubstr("started, save path"));
    EXPECT_EQ(run.err.find("[box]"), std::string::npos) << run.err;
}

// vorlix.exe of a program folder, started as a person starts it and ended by force if a test
// leaves it running.
class StartedProgram {
public:
    explicit StartedProgram(const std::wstring& program)
    {
        std::wstring command_line = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process_)) {
            CloseHandle(process_.hThread);
        }
    }
    ~StartedProgram()
    {
        if (!process_.hProcess)
            return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hProcess);
    }
    // Its main window once shown, within 30 s; null when none appeared.
    HWND window() const { return shown(main_window_class); }
    // Its message box once shown, within 30 s; null when none appeared.
    HWND box() const { return shown(L"#32770"); }
    // The exit code once it ended, within 30 s; -1 when it did not end.
    int exit_code() const
    {
        DWORD code = 0;
        if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_.hProcess, &code))
            return -1;
        return static_cast<int>(code);
    }

private:
    // Its visible top-level window of the class, within 30 s.
    HWND shown(const wchar_t* window_class) const
    {
        for (int attempt = 0; attempt < 300; ++attempt) {
            HWND found = nullptr;
            while ((found = FindWindowExW(nullptr, found, window_class, nullptr))) {
                DWORD owner = 0;
                GetWindowThreadProcessId(found, &owner);
                if (owner == process_.dwProcessId && IsWindowVisible(found))
                    return found;
            }
            Sleep(100);
        }
        return nullptr;
    }

    PROCESS_INFORMATION process_{};
};

// vorlix.exe of the build's program folder.
std::wstring built_program()
{
    return wide(from_native_path(build_program_folder()) + "\\" + program_file("vorlix"));
}

// Run by the release test on the program it unzipped (VORLIX_STARTED_PROGRAM): its window appears
// with its caption and its controls, and it ends when the window is closed.
TEST(Win32WindowOfARelease, DISABLED_StartsWithItsWindow)
{
    const wchar_t* program = _wgetenv(L"VORLIX_STARTED_PROGRAM");
    ASSERT_NE(program, nullptr);
    StartedProgram started(program);
    HWND window = started.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(text_of(window), L"Vorlix V1.6.7");
    EXPECT_EQ(text_of(GetDlgItem(window, id_button_download)), L"下载");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(started.exit_code(), 0);
}

// A person's mouse and keyboard, through the system's input queue, on a window they see.
void click_as_a_person(HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    INPUT presses[2]{};
    presses[0].type = presses[1].type = INPUT_MOUSE;
    presses[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    presses[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, presses, sizeof(INPUT));
    Sleep(300);
}

void key_as_a_person(WORD key, bool shift = false)
{
    std::vector<INPUT> keys;
    auto add = [&](WORD virtual_key, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtual_key;
        input.ki.dwFlags = flags;
        keys.push_back(input);
    };
    if (shift)
        add(VK_SHIFT, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (shift)
        add(VK_SHIFT, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    Sleep(100);
}

void type_as_a_person(const std::wstring& text)
{
    for (wchar_t c : text) {
        INPUT keys[2]{};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wScan = keys[1].ki.wScan = c;
        keys[0].ki.dwFlags = KEYEVENTF_UNICODE;
        keys[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
        Sleep(10);
    }
    Sleep(200);
}

// Whether a control of another process shows the text within the time: its input arrives through
// the display, later than it was sent.
bool shows_within_seconds(HWND control, const std::wstring& text, int seconds = 5)
{
    for (int waited = 0; waited < seconds * 10; ++waited) {
        if (text_of(control) == text)
            return true;
        Sleep(100);
    }
    ADD_FAILURE() << "shown: " << from_wide(gbk_code_page, text_of(control));
    return false;
}

// On a display, with the fake platform's Taobao product and a save folder.
class Win32WindowByAPerson : public Win32WindowRun {
protected:
    // The started program's window, brought to the front for a person's input; null when none appeared.
    static HWND in_front(const StartedProgram& started)
    {
        HWND window = started.window();
        if (window) {
            SetForegroundWindow(window);
            Sleep(500);
        }
        return window;
    }
};

// On a display (Xvfb), vorlix.exe of the build as a person uses it: a Taobao link typed, 淘宝C店
// picked, a save folder typed over the desktop folder, 下载 clicked; the status line ends at
// "已经下载完成！" and the pictures lie on disk.
TEST_F(Win32WindowByAPerson, DISABLED_TaobaoLinkDownloadedByMouseAndKeyboard)
{
    StartedProgram started(built_program());
    HWND window = in_front(started);
    ASSERT_NE(window, nullptr);

    click_as_a_person(GetDlgItem(window, id_edit_box_1));
    const std::wstring link = L"https://item.taobao.com/item.htm?id=123";
    type_as_a_person(link);
    EXPECT_TRUE(shows_within_seconds(GetDlgItem(window, id_edit_box_1), link));
    click_as_a_person(GetDlgItem(window, id_radio_button_2));
    click_as_a_person(GetDlgItem(window, id_edit_box_2));
    key_as_a_person(VK_END);
    key_as_a_person(VK_HOME, true);  // the desktop folder selected, to be typed over
    const std::wstring save_path = wide(save.system()) + L"\\";
    type_as_a_person(save_path);
    EXPECT_TRUE(shows_within_seconds(GetDlgItem(window, id_edit_box_2), save_path));
    EXPECT_EQ(SendMessageW(GetDlgItem(window, id_radio_button_2), BM_GETCHECK, 0, 0), BST_CHECKED);
    click_as_a_person(GetDlgItem(window, id_button_download));

    EXPECT_TRUE(shows_within_seconds(GetDlgItem(window, id_label_3), L"已经下载完成！", 60));
    // The run ends one second after the module: the controls come back.
    for (int attempt = 0; attempt < 50 && !IsWindowEnabled(GetDlgItem(window, id_button_download)); ++attempt)
        Sleep(100);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, id_button_download)));
    std::vector<Text> tree{"淘宝_123\\", "淘宝_123\\主图\\", "淘宝_123\\主图\\1.jpg", "淘宝_123\\主图\\2.jpg",
                           "淘宝_123\\详情页图片\\", "淘宝_123\\选项图\\"};
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(system_tree(save.native()), tree);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(started.exit_code(), 0);
}

// On a display, vorlix.exe of the build by the keyboard alone, as in a dialog: the link typed at once
// (the link box has the focus), Tab through the controls, the arrow keys in the radio group, Space
// on the check boxes, the save path typed over, and Enter in the save path box presses 下载.
TEST_F(Win32WindowByAPerson, DISABLED_TaobaoLinkDownloadedByTheKeyboardAlone)
{
    StartedProgram started(built_program());
    HWND window = in_front(started);
    ASSERT_NE(window, nullptr);

    const std::wstring link = L"https://item.taobao.com/item.htm?id=123";
    type_as_a_person(link);
    EXPECT_TRUE(shows_within_seconds(GetDlgItem(window, id_edit_box_1), link));
    key_as_a_person(VK_TAB);   // 下载
    key_as_a_person(VK_TAB);   // 天猫, the selected one of the group
    key_as_a_person(VK_DOWN);  // 淘宝C店
    key_as_a_person(VK_TAB);   // 主图
    key_as_a_person(VK_TAB);   // 选项图
    key_as_a_person(VK_SPACE);
    key_as_a_person(VK_TAB);  // 详情页图片
    key_as_a_person(VK_SPACE);
    key_as_a_person(VK_TAB);  // the save path
    key_as_a_person(VK_END);
    key_as_a_person(VK_HOME, true);
    const std::wstring save_path = wide(save.system()) + L"\\";
    type_as_a_person(save_path);
    EXPECT_TRUE(shows_within_seconds(GetDlgItem(window, id_edit_box_2), save_path));
    EXPECT_EQ(SendMessageW(GetDlgItem(window, id_radio_button_2), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(GetDlgItem(window, id_check_box_option_pictures), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(GetDlgItem(window, id_check_box_detail_page), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    key_as_a_person(VK_RETURN);

    EXPECT_TRUE(shows_within_seconds(GetDlgItem(window, id_label_3), L"已经下载完成！", 60));
    EXPECT_EQ(read_system_file(save.system() + "\\淘宝_123\\主图\\2.jpg"), "TWO");
    EXPECT_EQ(system_tree(save.native()), (std::vector<Text>{"淘宝_123\\", "淘宝_123\\主图\\", "淘宝_123\\主图\\1.jpg",
                                                             "淘宝_123\\主图\\2.jpg"}));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(started.exit_code(), 0);
}

// What a message box of another process shows: its caption, its text, whether its icon is shown,
// and its button's caption.
struct SeenBox {
    std::wstring caption, text;
    bool icon = false;
    std::wstring button;
};

BOOL CALLBACK note_box_part(HWND part, LPARAM context)
{
    auto* seen = reinterpret_cast<SeenBox*>(context);
    wchar_t window_class[32] = {};
    GetClassNameW(part, window_class, 32);
    if (!IsWindowVisible(part) || _wcsicmp(window_class, L"Static") != 0)
        return TRUE;
    if ((GetWindowLongW(part, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        seen->icon = seen->icon || SendMessageW(part, STM_GETICON, 0, 0) != 0;
    else
        seen->text += text_of(part);
    return TRUE;
}

SeenBox seen_box(HWND box)
{
    SeenBox seen;
    seen.caption = text_of(box);
    EnumChildWindows(box, note_box_part, reinterpret_cast<LPARAM>(&seen));
    seen.button = text_of(GetDlgItem(box, IDOK));
    return seen;
}

// The started program's box shows what is expected, and is gone within 5 s of a click on its button.
void box_seen_and_clicked(const StartedProgram& started, const SeenBox& expected)
{
    HWND box = started.box();
    ASSERT_NE(box, nullptr) << "no box: " << utf8(expected.text);
    const SeenBox seen = seen_box(box);
    EXPECT_EQ(seen.caption, expected.caption);
    EXPECT_EQ(seen.text, expected.text);
    EXPECT_EQ(seen.icon, expected.icon);
    EXPECT_EQ(seen.button, expected.button);
    click_as_a_person(GetDlgItem(box, IDOK));
    for (int attempt = 0; attempt < 50 && IsWindow(box); ++attempt)
        Sleep(100);
    EXPECT_FALSE(IsWindow(box));
}

// On a display, boxes as a person sees them, each closed by a click on its button: vorlix.exe's
// warning for a missing library, after which it ends; then, on the build's vorlix.exe, the
// information that the save path is empty, after which the run goes on to a download.
TEST_F(Win32WindowByAPerson, DISABLED_BoxesSeenAndClosedByClicks)
{
    // The programs started here show their boxes (the run sets no display for its own boxes).
    SetEnvironmentVariableW(L"VORLIX_NO_DISPLAY", nullptr);
    TempFolder program;
    deploy_files(program.native(), {program_file("vorlix"), "DLL/QK_RELAY.dll", "DLL/QK_TMALL.dll"});
    {
        StartedProgram started(wide(program.system()) + L"\\" + wide(program_file("vorlix")));
        box_seen_and_clicked(started, {L"警告", L"程序打开失败，缺少QK_TAOBAO.dll文件", true, L"确定"});
        EXPECT_EQ(started.exit_code(), 0);
    }

    StartedProgram started(built_program());
    HWND window = in_front(started);
    ASSERT_NE(window, nullptr);
    click_as_a_person(GetDlgItem(window, id_edit_box_1));
    type_as_a_person(L"123");
    click_as_a_person(GetDlgItem(window, id_radio_button_2));
    click_as_a_person(GetDlgItem(window, id_edit_box_2));
    key_as_a_person(VK_END);
    key_as_a_person(VK_HOME, true);
    key_as_a_person(VK_DELETE);
    EXPECT_TRUE(shows_within_seconds(GetDlgItem(window, id_edit_box_2), L""));
    click_as_a_person(GetDlgItem(window, id_button_download));
    box_seen_and_clicked(started, {L"信息：", L"路径不能为空！", false, L"确定"});

    click_as_a_person(GetDlgItem(window, id_edit_box_2));
    type_as_a_person(wide(save.system()) + L"\\");
    click_as_a_person(GetDlgItem(window, id_button_download));
    EXPECT_TRUE(shows_within_seconds(GetDlgItem(window, id_label_3), L"已经下载完成！", 60));
    // The page has no colour list: the run ends with its message, a box of the run's own.
    box_seen_and_clicked(started, {L"信息：", L"选项图下载失败！\r\n可能原因：未找到选项图或没有选项图！", false, L"确定"});
    EXPECT_EQ(read_system_file(save.system() + "\\淘宝_123\\主图\\2.jpg"), "TWO");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(started.exit_code(), 0);
}

// On a display: a picture of vorlix.exe's window, whole with its frame, as a 32-bit BMP file at
// VORLIX_SCREENSHOT (scripts/screenshot-windows.sh makes it a PNG).
TEST(Win32WindowOnADisplay, DISABLED_Screenshot)
{
    const wchar_t* file = _wgetenv(L"VORLIX_SCREENSHOT");
    ASSERT_NE(file, nullptr);
    StartedProgram started(built_program());
    HWND window = started.window();
    ASSERT_NE(window, nullptr);
    Sleep(1000);  // painted
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFOHEADER header{sizeof header, width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* pixels = nullptr;
    HBITMAP picture = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &pixels, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    const DWORD size = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    const DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof header;
    BITMAPFILEHEADER file_header{0x4D42, headers + size, 0, 0, headers};
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file_header), sizeof file_header);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(static_cast<const char*>(pixels), size);
    EXPECT_TRUE(out.good());
    SelectObject(memory, old);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(started.exit_code(), 0);
}

}  // namespace
