// The main window on Win32: plain user32 controls, wide functions, texts converted with code page
// 936, the controls in the system's message font.
#include "win32_window.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <array>
#include <memory>
#include <new>
#include <vector>

#include "codepage.h"
#include "library.h"
#include "paths.h"
#include "system_error.h"
#include "user.h"
#include "wide.h"
#include "window.h"

namespace {

// The layout's sizes are pixels at 100 % (96 DPI); the window scales them by its monitor's DPI.
constexpr int client_width = 564;
constexpr int client_height = 253;
constexpr UINT layout_dpi = USER_DEFAULT_SCREEN_DPI;
constexpr DWORD main_window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT_PTR clock_1_id = 1;  // 时钟1: a timer of the window, no control of its own

struct ControlLayout {
    Win32ControlId id;
    const wchar_t* window_class;
    DWORD style;
    const wchar_t* caption;
    RECT rect;  // left, top, width, height in pixels of the client area
};

constexpr DWORD label = SS_LEFT | SS_NOPREFIX;
constexpr DWORD edit_box = WS_TABSTOP | ES_AUTOHSCROLL;
// Push buttons tell when they get and lose the focus: the focused one is the one Enter presses.
constexpr DWORD button = WS_TABSTOP | BS_NOTIFY | BS_PUSHBUTTON;
constexpr DWORD default_button = WS_TABSTOP | BS_NOTIFY | BS_DEFPUSHBUTTON;
constexpr DWORD radio_button = BS_AUTORADIOBUTTON;
constexpr DWORD check_box = WS_TABSTOP | BS_AUTOCHECKBOX;

// The window layout, created in this order, which is also the tab order. The first radio button
// starts the group and takes the tab stop; the group ends at the next WS_GROUP. 下载 is the default
// button: Enter presses it wherever the focus is but on the other push button.
const ControlLayout layout[] = {
    {id_label_2, L"STATIC", label, L"输入 商品链接 或 商品ID：", {7, 25, 143, 24}},
    {id_edit_box_1, L"EDIT", edit_box, L"", {156, 22, 315, 32}},
    {id_button_download, L"BUTTON", default_button, L"下载", {479, 22, 72, 32}},
    {id_radio_button_1, L"BUTTON", radio_button | WS_GROUP | WS_TABSTOP, L"天猫", {48, 59, 48, 24}},
    {id_radio_button_2, L"BUTTON", radio_button, L"淘宝C店", {47, 84, 65, 24}},
    {id_radio_button_3, L"BUTTON", radio_button, L"京东", {48, 110, 65, 24}},
    {id_check_box_main_pictures, L"BUTTON", check_box | WS_GROUP, L"主图", {173, 82, 56, 40}},
    {id_check_box_option_pictures, L"BUTTON", check_box, L"选项图", {257, 82, 64, 40}},
    {id_check_box_detail_page, L"BUTTON", check_box, L"详情页图片", {349, 82, 80, 40}},
    {id_label_1, L"STATIC", label | WS_GROUP, L"保存路径：", {15, 149, 64, 24}},
    {id_edit_box_2, L"EDIT", edit_box, L"", {87, 146, 385, 32}},
    {id_button_choose_folder, L"BUTTON", button, L"选择文件夹", {475, 146, 76, 32}},
    {id_label_3, L"STATIC", label, L"", {17, 191, 528, 24}},
};

// The child-window identifier of a control; 0 (no child) for the timer.
int id_of(Control control)
{
    switch (control) {
    case Control::edit_box_1: return id_edit_box_1;
    case Control::edit_box_2: return id_edit_box_2;
    case Control::radio_button_1: return id_radio_button_1;
    case Control::radio_button_2: return id_radio_button_2;
    case Control::radio_button_3: return id_radio_button_3;
    case Control::check_box_main_pictures: return id_check_box_main_pictures;
    case Control::check_box_option_pictures: return id_check_box_option_pictures;
    case Control::check_box_detail_page: return id_check_box_detail_page;
    case Control::button_download: return id_button_download;
    case Control::button_choose_folder: return id_button_choose_folder;
    case Control::label_3: return id_label_3;
    case Control::clock_1: break;
    }
    return 0;
}

struct MainWindow {
    HWND window = nullptr;  // null once the user has closed it
    WindowHandlers handlers{};
    HFONT font = nullptr;  // the message font at the window's DPI
    HWND focus = nullptr;  // the control that gets the keyboard focus with the window; null: the link box
};

MainWindow main_window;

HWND control_window(Control control)
{
    return main_window.window ? GetDlgItem(main_window.window, id_of(control)) : nullptr;
}

void apply_layout(UINT dpi, const RECT* suggested);

// What a C++ exception that escaped a handler says to the user.
Text reason_of_current_exception()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return utf8_to_gbk("内存不足");
    } catch (const std::exception& failure) {
        return utf8_to_gbk(failure.what());
    } catch (...) {
        return utf8_to_gbk("未知的异常");
    }
}

// Called in a catch block of the boundary between the system and the handlers. An exception must
// not go on into the system's frames: on i686 it cannot unwind through them, and the process would
// end without a word. The program ends after a box, as its state is no longer known (a run half
// done leaves its controls disabled and its timer running).
[[noreturn]] void end_after_escaped_exception()
{
    try {
        message_box(utf8_to_gbk("错误"),
                    utf8_to_gbk("Vorlix 出现内部错误，必须退出，请重新打开 Vorlix。\r\n原因：") +
                        reason_of_current_exception(),
                    BoxIcon::error);
    } catch (...) {
        // Not even the box could be shown (no memory left for its text): the program ends all the same.
    }
    end_process(1);
}

// The control that has the keyboard focus, when it is one of the window's, is the one to get it back.
void remember_focus(HWND window)
{
    HWND focus = GetFocus();
    if (focus && IsChild(window, focus))
        main_window.focus = focus;
}

// The keyboard focus to the control that had it last (the link box at first), where it can take it.
void restore_focus(HWND window)
{
    HWND control = main_window.focus ? main_window.focus : GetDlgItem(window, id_edit_box_1);
    if (control && IsWindowEnabled(control))
        SetFocus(control);
}

// Makes the push button the one drawn as the default, the other a plain push button.
void set_default_button(HWND window, int id)
{
    for (int button_id : {id_button_download, id_button_choose_folder}) {
        HWND button = GetDlgItem(window, button_id);
        const auto other_styles = static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE)) & 0xFFFF & ~BS_TYPEMASK;
        SendMessageW(button, BM_SETSTYLE, other_styles | (button_id == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), TRUE);
    }
}

// Per-monitor (v1) awareness, which Windows 10 1607 gives for the manifest's PerMonitorV2, scales the
// caption and frame only for a window that asks for it at its creation; later versions (v2) scale
// them anyway. Looked up, as Windows before 1607 has no such call. Where it fails the frame keeps the
// system's scale, and size_window_for_dpi makes up the difference.
void enable_frame_scaling(HWND window)
{
    using EnableScaling = BOOL(WINAPI*)(HWND);
    static const auto enable_scaling = reinterpret_cast<EnableScaling>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "EnableNonClientDpiScaling")));
    if (enable_scaling)
        enable_scaling(window);
}

void run_click_handler(HWND window, int id)
{
    remember_focus(window);
    if (id == id_button_download)
        main_window.handlers.download_click();
    else
        main_window.handlers.folder_click();
    // A run disables the controls, which takes the focus from them: it goes back once they are enabled.
    if (main_window.window && GetActiveWindow() == window && !IsChild(window, GetFocus()))
        restore_focus(window);
}

LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_NCCREATE:
        enable_frame_scaling(window);
        break;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        if (id != id_button_download && id != id_button_choose_folder)
            return 0;
        if (HIWORD(wparam) == BN_CLICKED)
            run_click_handler(window, id);
        else if (HIWORD(wparam) == BN_SETFOCUS)
            set_default_button(window, id);
        else if (HIWORD(wparam) == BN_KILLFOCUS)
            set_default_button(window, id_button_download);
        return 0;
    }
    case DM_GETDEFID:
        // Asked by IsDialogMessage in the window's loop when Enter is pressed.
        return MAKELRESULT(id_button_download, DC_HASDEFID);
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE)
            remember_focus(window);
        break;  // on activation the window gets the focus, and passes it on (WM_SETFOCUS)
    case WM_SETFOCUS:
        restore_focus(window);
        return 0;
    case WM_TIMER:
        if (wparam == clock_1_id)
            main_window.handlers.clock_elapsed();
        return 0;
    case WM_DPICHANGED:
        // Moved to a monitor of another scale, or the scale changed: the same layout, sharp.
        apply_layout(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
        return 0;
    case WM_CLOSE:
        if (main_window.handlers.close_asked && !main_window.handlers.close_asked())
            return 0;
        break;
    case WM_DESTROY:
        // Closed, also in the middle of a run: the handlers leave the controls alone from now on.
        KillTimer(window, clock_1_id);
        main_window.window = nullptr;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK main_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    try {
        return handle_message(window, message, wparam, lparam);
    } catch (...) {
        end_after_escaped_exception();
    }
}

// The font of message boxes at a DPI: the system's own choice for its language, with its fallback
// fonts for CJK on any Windows.
HFONT message_font(UINT dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont))
            return font;
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

int scaled(int pixels, UINT dpi)
{
    return MulDiv(pixels, static_cast<int>(dpi), layout_dpi);
}

// Sizes the window so that its client area has the layout's size at the DPI, its top-left corner
// kept. The frame is computed for the DPI; where the system draws it at another scale (Windows 10
// 1607 when the frame's scaling could not be enabled), the client area is measured and the
// difference made up.
void size_window_for_dpi(HWND window, UINT dpi)
{
    const int width = scaled(client_width, dpi);
    const int height = scaled(client_height, dpi);
    RECT frame{0, 0, width, height};
    if (!AdjustWindowRectExForDpi(&frame, main_window_style, FALSE, 0, dpi))
        frame = {0, 0, width, height};  // the measurement below finds the frame
    constexpr UINT size_only = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE;
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, size_only);
    RECT client;
    if (GetClientRect(window, &client) && (client.right != width || client.bottom != height))
        SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + width - client.right,
                     frame.bottom - frame.top + height - client.bottom, size_only);
}

// Places the controls, and sizes the window (at its place, or at the place `suggested` gives), for a
// DPI; the font follows it.
void apply_layout(UINT dpi, const RECT* suggested)
{
    HWND window = main_window.window;
    HFONT previous = main_window.font;
    main_window.font = message_font(dpi);
    for (const ControlLayout& control : layout) {
        HWND child = GetDlgItem(window, control.id);
        SetWindowPos(child, nullptr, scaled(control.rect.left, dpi), scaled(control.rect.top, dpi),
                     scaled(control.rect.right, dpi), scaled(control.rect.bottom, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(main_window.font), TRUE);
    }
    DeleteObject(previous);  // harmless on the stock font and on none
    if (suggested)
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    size_window_for_dpi(window, dpi);
}

bool register_main_window_class(HINSTANCE instance)
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = main_window_procedure;
    window_class.hInstance = instance;
    // The program's own icon is its first icon resource.
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = main_window_class;
    return RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The window with its controls, laid out at its monitor's DPI, the three kinds and 天猫 ticked; null
// (the system's error left) when the window or one of its controls could not be made.
HWND create_main_window(HINSTANCE instance)
{
    HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, main_window_class, L"Vorlix V1.6.7", main_window_style,
                                  50, 50, client_width, client_height, nullptr, nullptr, instance, nullptr);
    if (!window)
        return nullptr;
    for (const ControlLayout& control : layout) {
        const DWORD extended = wcscmp(control.window_class, L"EDIT") == 0 ? WS_EX_CLIENTEDGE : 0;
        if (!CreateWindowExW(extended, control.window_class, control.caption, WS_CHILD | WS_VISIBLE | control.style,
                             0, 0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance,
                             nullptr)) {
            const DWORD error = GetLastError();
            DestroyWindow(window);
            SetLastError(error);
            return nullptr;
        }
    }
    for (Win32ControlId ticked : {id_radio_button_1, id_check_box_main_pictures, id_check_box_option_pictures,
                                  id_check_box_detail_page})
        CheckDlgButton(window, ticked, BST_CHECKED);
    return window;
}

// Moves the window to the middle of its monitor's work area; where the monitor cannot be had, it
// stays at the layout's place.
void centre_on_its_monitor(HWND window)
{
    RECT frame;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(window, &frame) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    const RECT& work_area = monitor.rcWork;
    SetWindowPos(window, nullptr,
                 work_area.left + (work_area.right - work_area.left - (frame.right - frame.left)) / 2,
                 work_area.top + (work_area.bottom - work_area.top - (frame.bottom - frame.top)) / 2, 0, 0,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

// The system path of a folder Windows gave, through its short form where its own name has no GBK
// form. When neither names it exactly, the user is told and the path is empty: such a folder
// cannot be written to, and a "?" in its name would lose the download.
Text usable_folder(const std::wstring& wide)
{
    if (std::optional<Text> folder = exact_system_path_of(wide))
        return *folder;
    message_box(utf8_to_gbk("警告"),
                utf8_to_gbk("文件夹“") + system_path_of(wide) +
                    utf8_to_gbk("”的名称中含有 Vorlix 无法使用的字符，请选择或输入另一个文件夹。"),
                BoxIcon::warning);
    return {};
}

struct OtherWindows {
    HWND owner;
    std::vector<std::pair<HWND, bool>> windows;  // each with its enabled state
};

BOOL CALLBACK note_other_window(HWND window, LPARAM context)
{
    auto* found = reinterpret_cast<OtherWindows*>(context);
    try {
        if (window != found->owner && IsWindowVisible(window))
            found->windows.emplace_back(window, IsWindowEnabled(window) != FALSE);
    } catch (...) {
        end_after_escaped_exception();
    }
    return TRUE;
}

// The program's visible top-level windows other than `owner`, each with its enabled state.
std::vector<std::pair<HWND, bool>> other_windows(HWND owner)
{
    OtherWindows found{owner, {}};
    EnumThreadWindows(GetCurrentThreadId(), note_other_window, reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

// A COM object, released when it goes.
struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename Interface>
using ComObject = std::unique_ptr<Interface, ComRelease>;

// The wide path of a system path as the shell parses it: a drive's root with its "\"; nullopt for
// a path that names no folder.
std::optional<std::wstring> shell_path(const Text& path)
{
    std::optional<std::string> native = to_native_path(path);
    if (!native || native->empty())
        return std::nullopt;
    std::optional<std::wstring> wide = to_wide_exact(CP_UTF8, *native);
    if (wide && wide->size() == 2 && (*wide)[1] == L':')
        *wide += L'\\';
    return wide;
}

// The folder of the file system at the path, for the picker to open at: the start folder where it is
// a full path of an existing folder, otherwise the desktop; null where neither can be had.
ComObject<IShellItem> start_item(const std::optional<std::wstring>& start_folder)
{
    IShellItem* item = nullptr;
    if (start_folder && SUCCEEDED(SHCreateItemFromParsingName(start_folder->c_str(), nullptr, IID_PPV_ARGS(&item)))) {
        ComObject<IShellItem> folder(item);
        constexpr SFGAOF folder_of_the_file_system = SFGAO_FOLDER | SFGAO_FILESYSTEM;
        SFGAOF attributes = 0;
        if (SUCCEEDED(folder->GetAttributes(folder_of_the_file_system, &attributes)) &&
            (attributes & folder_of_the_file_system) == folder_of_the_file_system)
            return folder;
    }
    if (SUCCEEDED(SHGetKnownFolderItem(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, IID_PPV_ARGS(&item))))
        return ComObject<IShellItem>(item);
    return nullptr;
}

// The folder dialog of Windows Vista and later, for folders of the file system only, its 新建文件夹
// button and its typed paths included; it leaves the current directory (the program folder) alone.
// The chosen folder's path, of any length; empty on cancel (or for a choice without a path). nullopt
// where the dialog cannot be made or shown.
std::optional<std::wstring> pick_with_folder_dialog(HWND owner, const std::wstring& title,
                                                    const std::optional<std::wstring>& start_folder)
{
    IFileOpenDialog* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&made))))
        return std::nullopt;
    ComObject<IFileOpenDialog> dialog(made);
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)) ||
        FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR)) ||
        FAILED(dialog->SetTitle(title.c_str())))
        return std::nullopt;
    if (ComObject<IShellItem> start = start_item(start_folder); start && FAILED(dialog->SetFolder(start.get())))
        return std::nullopt;
    const HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return std::wstring();
    if (FAILED(shown))
        return std::nullopt;
    IShellItem* chosen = nullptr;
    if (FAILED(dialog->GetResult(&chosen)))
        return std::wstring();
    ComObject<IShellItem> folder(chosen);
    wchar_t* path = nullptr;
    if (FAILED(folder->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return std::wstring();
    const std::wstring picked = path;
    CoTaskMemFree(path);
    return picked;
}

// Selects the start folder in the old picker once it is shown.
int CALLBACK select_start_folder(HWND picker, UINT message, LPARAM, LPARAM start_folder)
{
    if (message == BFFM_INITIALIZED && start_folder)
        SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, start_folder);
    return 0;
}

// The old folder picker, where the folder dialog is missing: folders of the file system only (OK is
// greyed out on 此电脑 or a library), an edit field for a typed path, a 新建文件夹 button. The chosen
// folder's path, of any length; empty on cancel.
std::wstring pick_with_old_picker(HWND owner, const std::wstring& title,
                                  const std::optional<std::wstring>& start_folder)
{
    wchar_t display_name[MAX_PATH];  // the chosen item's name, not its path
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.pidlRoot = nullptr;  // the whole name space, from the desktop down
    browse.pszDisplayName = display_name;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    browse.lpfn = select_start_folder;
    browse.lParam = start_folder ? reinterpret_cast<LPARAM>(start_folder->c_str()) : 0;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
    if (!item)
        return {};
    constexpr DWORD longest_path = 32768;  // with its terminating null, as the file functions take it
    std::wstring path(longest_path, L'\0');
    path.resize(SHGetPathFromIDListEx(item, path.data(), longest_path, GPFIDL_DEFAULT) ? wcslen(path.c_str()) : 0);
    CoTaskMemFree(item);
    return path;
}

}  // namespace

int run_main_window(int, char**, const WindowHandlers& handlers)
{
    // The folder picker is a shell object, which needs COM on this thread.
    const bool com_initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    INITCOMMONCONTROLSEX common_controls{sizeof common_controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common_controls);
    // Sharp at any scale: the program's manifest says so; this is for a program without it, where
    // Windows has the call (1703 and later). Where the manifest has set the awareness, it fails, as
    // it should.
    using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (auto set_awareness = reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
        set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    main_window.handlers = handlers;
    main_window.focus = nullptr;
    if (register_main_window_class(instance))
        main_window.window = create_main_window(instance);
    int exit_code = 1;
    if (!main_window.window) {
        const Text reason = system_error_words(static_cast<int>(GetLastError()));
        message_box(utf8_to_gbk("错误"), utf8_to_gbk("Vorlix 的窗口无法打开：") + reason, BoxIcon::error);
    } else {
        apply_layout(GetDpiForWindow(main_window.window), nullptr);
        centre_on_its_monitor(main_window.window);
        // Shown and activated: the link box has the focus (WM_SETFOCUS).
        ShowWindow(main_window.window, SW_SHOWDEFAULT);
        UpdateWindow(main_window.window);
        try {
            handlers.window_created();
        } catch (...) {
            end_after_escaped_exception();
        }
        // Until the window is closed; a close inside a handler's own event loop is seen here when
        // the handler returns. IsDialogMessage gives the keys of a dialog: Tab and the arrows move
        // the focus, Enter presses the default button (DM_GETDEFID), Space the focused one.
        MSG message;
        exit_code = 0;
        while (main_window.window && GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (!IsDialogMessageW(main_window.window, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        // The quit message of the close belongs to this window; no later one of the process ends on it.
        PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    // Harmless on the stock font.
    DeleteObject(main_window.font);
    main_window.font = nullptr;
    if (com_initialised)
        CoUninitialize();
    return exit_code;
}

Text control_text(Control control)
{
    HWND window = control_window(control);
    if (!window)
        return {};
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    const Text gbk = from_wide(gbk_code_page, text);
    if (to_wide_exact(gbk_code_page, gbk) == text)
        return gbk;
    // A typed folder whose name has no GBK form, through its short form where that has one; otherwise
    // its "?" makes the path unusable, and the run says so.
    const bool trailing_separator = text.ends_with(L'\\');
    if (trailing_separator)
        text.pop_back();
    if (std::optional<Text> folder = exact_system_path_of(text))
        return *folder + (trailing_separator ? "\\" : "");
    return gbk;
}

void set_control_text(Control control, const Text& text)
{
    if (HWND window = control_window(control))
        SetWindowTextW(window, wide_for_display(text).c_str());
}

bool control_selected(Control control)
{
    HWND window = control_window(control);
    return window && SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void set_control_enabled(Control control, bool enabled)
{
    if (HWND window = control_window(control))
        EnableWindow(window, enabled);
}

void set_timer_period(Control, int milliseconds)
{
    if (!main_window.window)
        return;
    if (milliseconds > 0)
        SetTimer(main_window.window, clock_1_id, static_cast<UINT>(milliseconds), nullptr);
    else
        KillTimer(main_window.window, clock_1_id);
}

bool window_is_open()
{
    return main_window.window != nullptr;
}

Text desktop_folder()
{
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return {};
    return usable_folder(path);
}

Text pick_folder(const Text& title, const Text& start_folder)
{
    // The picker is modal for its owner, the active window; the program's other windows are
    // disabled while it is open and get back their own states afterwards.
    HWND owner = GetActiveWindow();
    HWND foreground = GetForegroundWindow();
    const std::vector<std::pair<HWND, bool>> others = other_windows(owner);
    for (const auto& [window, enabled] : others)
        EnableWindow(window, FALSE);

    const std::wstring wide_title = wide_for_display(title);
    const std::optional<std::wstring> start = shell_path(start_folder);
    std::optional<std::wstring> folder = pick_with_folder_dialog(owner, wide_title, start);
    if (!folder)
        folder = pick_with_old_picker(owner, wide_title, start);

    for (const auto& [window, enabled] : others)
        EnableWindow(window, enabled);
    if (owner && IsWindow(owner))
        SetActiveWindow(owner);
    if (foreground && IsWindow(foreground))
        SetForegroundWindow(foreground);
    return folder->empty() ? Text() : usable_folder(*folder);
}
