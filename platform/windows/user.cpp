#include "user.h"

#include <windows.h>

#include <cstdlib>

#include "box_line.h"
#include "codepage.h"
#include "wide.h"

namespace {

// Nobody sees a box in a process without an interactive desktop (a service), nor where the
// environment says there is no display (VORLIX_NO_DISPLAY set and not empty, as the tests do).
bool nobody_can_see_a_box()
{
    const char* no_display = std::getenv("VORLIX_NO_DISPLAY");
    if (no_display && *no_display)
        return true;
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
           !(flags.dwFlags & WSF_VISIBLE);
}

// The box's buttons read "确定" and "取消" on a Windows of any language: a hook on this thread renames
// them when the box is activated.
HHOOK box_hook = nullptr;

LRESULT CALLBACK rename_box_button(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_ACTIVATE) {
        SetDlgItemTextW(reinterpret_cast<HWND>(wparam), IDOK, L"\u786E\u5B9A");      // 确定
        SetDlgItemTextW(reinterpret_cast<HWND>(wparam), IDCANCEL, L"\u53D6\u6D88");  // 取消
        UnhookWindowsHookEx(box_hook);
        box_hook = nullptr;
        return 0;
    }
    return CallNextHookEx(box_hook, code, wparam, lparam);
}

// A task-modal box of the style; the button pressed.
int show_box(const Text& caption, const Text& text, UINT style)
{
    const std::wstring wide_caption = wide_for_display(caption);
    const std::wstring wide_text = wide_for_display(text);
    box_hook = SetWindowsHookExW(WH_CBT, rename_box_button, nullptr, GetCurrentThreadId());
    const int pressed = MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_TASKMODAL | style);
    if (box_hook) {
        UnhookWindowsHookEx(box_hook);
        box_hook = nullptr;
    }
    return pressed;
}

}  // namespace

void message_box(const Text& caption, const Text& text, BoxIcon icon)
{
    if (nobody_can_see_a_box()) {
        write_headless_box(caption, text);
        return;
    }
    show_box(caption, text, MB_OK | (icon == BoxIcon::warning ? MB_ICONWARNING : icon == BoxIcon::error ? MB_ICONERROR : 0));
}

bool ask_box(const Text& caption, const Text& text)
{
    if (nobody_can_see_a_box())
        return answer_headless_question(caption, text);
    return show_box(caption, text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void pump_events()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Left for the window's own loop, which ends on it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void wait_for_events(std::uint32_t milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        const DWORD left = static_cast<DWORD>(deadline - now);
        // A quit left for the window's loop would wake every wait at once: the rest is a plain sleep.
        MSG quit;
        if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
            Sleep(left);
            return;
        }
        if (MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0)
            pump_events();
    }
}
