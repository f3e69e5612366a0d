// Sends the console's Ctrl+C to a program that runs in a console of its own, as a person pressing
// the keys in its window would. Usage: send_ctrl_c <process ID>. Exit status 0 when it was sent.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // Only a process of the same console can send its events; this one lets them pass itself.
    FreeConsole();
    if (!AttachConsole(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10))))
        return 1;
    SetConsoleCtrlHandler(nullptr, TRUE);
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ? 0 : 1;
}
