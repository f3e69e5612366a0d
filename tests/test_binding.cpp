// bind_export in real program folders: copies of the built libraries, and a probe program that
// binds exports as every deliverable does (tests/probe).
#ifdef _WIN32
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "user.h"

namespace {

// A program folder with the probe program in it and the named libraries of the DLL folder.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::vector<std::string>& libraries)
    {
        std::vector<std::string> files{program_file("binding_probe")};
        for (const std::string& library : libraries)
            files.push_back("DLL/" + library);
        deploy_files(folder_.native(), files);
    }
    // A second copy of a built library straight in the program folder.
    void add_beside_program(const std::string& library)
    {
        std::filesystem::copy_file(build_program_folder() + "/DLL/" + library, folder_.native() + "/" + library);
    }
    ProcessResult run(const std::vector<std::string>& operations) const
    {
        return run_process(folder_.native() + "/" + program_file("binding_probe"), operations);
    }
    Text system() const { return folder_.system(); }
    const std::string& native() const { return folder_.native(); }

private:
    TempFolder folder_;
};

// What the failed binding's error box says where nobody can see it.
std::string binding_error(const Text& declared_path, const Text& export_name)
{
    return headless_box_line("错误", "运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件“" + declared_path +
                                         "”中的输出命令“" + export_name + "”\r\n");
}

// The program's start-up makes its own folder current, wherever it was started from.
TEST(Binding, StartUpMakesTheProgramFolderCurrent)
{
    ProgramFolder program({});
    const ProcessResult result = program.run({"where"});
    EXPECT_EQ(result.out, "current:" + program.system() + "\n");
    EXPECT_EQ(result.exit_status, 0);
}

// The program reads "\DLL\QK_RELAY.dll" and the module lying in DLL binds "\QK_RELAY.dll" through
// its own folder: both reach the same loaded relay, whichever loads it first.
TEST(Binding, ProgramAndModuleShareOneRelay)
{
    ProgramFolder program({"QK_RELAY.dll", "QK_PROBE.dll"});
    const ProcessResult result = program.run({
        "read", "\\DLL\\QK_RELAY.dll", "返回过程",
        "call", "\\DLL\\QK_PROBE.dll", "发送状态", "正在下载，请稍后……",
        "read", "\\DLL\\QK_RELAY.dll", "返回过程",
    });
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "null\ntext:正在下载，请稍后……\n");
    EXPECT_EQ(result.exit_status, 0);
}

// A second relay in the program folder: the module binds that one (program folder first), the
// window's path still leads to the one in DLL, which never hears of the status.
TEST(Binding, SecondRelayInTheProgramFolderSplitsTheStatus)
{
    ProgramFolder program({"QK_RELAY.dll", "QK_PROBE.dll"});
    program.add_beside_program("QK_RELAY.dll");
    const ProcessResult result = program.run({
        "call", "\\DLL\\QK_PROBE.dll", "发送状态", "已经下载完成！",
        "read", "\\DLL\\QK_RELAY.dll", "返回过程",
        "read", "\\QK_RELAY.dll", "返回过程",
    });
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "null\ntext:已经下载完成！\n");
    EXPECT_EQ(result.exit_status, 0);
}

// A library or export that cannot be found ends the process at the call that needs it (the calls
// before it work and print), after the error box naming the declared path and the export; the exit
// code -1 shows as 255.
TEST(Binding, MissingLibraryOrExportEndsTheProcess)
{
    struct Case {
        const char* what;
        std::vector<std::string> libraries;
        std::vector<std::string> operations;  // the last one fails
        std::string out;
        Text declared_path, export_name;
    };
    const Case cases[] = {
        {"missing library", {"QK_RELAY.dll"},
         {"read", "\\DLL\\QK_RELAY.dll", "返回过程", "read", "\\DLL\\QK_JINGDONG.dll", "京东图片下载"},
         "null\n", "\\DLL\\QK_JINGDONG.dll", "京东图片下载"},
        {"missing export", {"QK_RELAY.dll"},
         {"read", "\\DLL\\QK_RELAY.dll", "返回过程", "read", "\\DLL\\QK_RELAY.dll", "淘宝图片下载"},
         "null\n", "\\DLL\\QK_RELAY.dll", "淘宝图片下载"},
        {"hidden routine", {"QK_RELAY.dll"}, {"read", "\\DLL\\QK_RELAY.dll", "read_status"}, "",
         "\\DLL\\QK_RELAY.dll", "read_status"},
        {"symbol of a library the relay uses", {"QK_RELAY.dll"}, {"call", "\\DLL\\QK_RELAY.dll", "free", "x"}, "",
         "\\DLL\\QK_RELAY.dll", "free"},
        {"module without a relay: its first status", {"QK_PROBE.dll"},
         {"call", "\\DLL\\QK_PROBE.dll", "发送状态", "x"}, "", "\\QK_RELAY.dll", "下载过程"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder program(c.libraries);
        std::vector<std::string> operations = c.operations;
        operations.insert(operations.end(), {"read", "\\DLL\\QK_RELAY.dll", "返回过程"});  // never reached
        const ProcessResult result = program.run(operations);
        EXPECT_EQ(result.err, binding_error(c.declared_path, c.export_name));
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_status, 255);
    }
}

// A declared path read from the root of the current drive ("\\DLL\\QK_JINGDONG.dll" as written) would
// reach a folder anyone can make there: a library that lies only there is never loaded.
TEST(Binding, LibraryReachableOnlyFromTheDriveRootIsNotLoaded)
{
    ProgramFolder program({});
    std::filesystem::create_directories(program.native() + "/planted/DLL");
    std::filesystem::copy_file(build_program_folder() + "/DLL/QK_RELAY.dll",
                               program.native() + "/planted/DLL/QK_RELAY.dll");
    // The program folder's path below its drive ("\\tmp\\vorlix-test-1" for "C:\\tmp\\vorlix-test-1").
    const Text system = program.system();
    const Text below_drive = system.size() > 1 && system[1] == ':' ? system.substr(2) : system;
    const Text declared = below_drive + "\\planted\\DLL\\QK_RELAY.dll";
    const ProcessResult result = program.run({"read", declared, "返回过程"});
    EXPECT_EQ(result.err, binding_error(declared, "返回过程"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 255);
}

#ifdef _WIN32
// Look-alikes of Windows' own libraries that are not KnownDLLs (winhttp.dll, which the modules
// import; comctl32.dll, which vorlix.exe imports; version.dll) and of ours, planted beside the
// program, in its DLL folder and in the folder it is started from: a module's run and vorlix.exe's
// start load none of them (each would leave a marker file beside itself). Wine does not read an
// image's dependent-load flags, which keep vorlix.exe's own imports in the system folder on Windows
// (check_library_files.sh checks them from the files); its comctl32.dll comes from the side-by-side
// assembly its manifest names.
TEST(Binding, PlantedLookAlikeLibrariesAreNeverLoaded)
{
    namespace fs = std::filesystem;
    ProgramFolder program({"QK_RELAY.dll", "QK_PROBE.dll"});
    deploy_files(program.native(), {program_file("vorlix")});
    TempFolder started_in;
    std::vector<std::string> planted;
    for (const std::string& folder : {program.native(), program.native() + "/DLL", started_in.native()})
        for (const char* name : {"winhttp.dll", "comctl32.dll", "version.dll"})
            planted.push_back(folder + "/" + name);
    for (const char* ours : {"QK_RELAY.dll", "QK_PROBE.dll", "DLL/QK_RELAY.dll", "DLL/QK_PROBE.dll"})
        planted.push_back(started_in.native() + "/" + ours);
    for (const std::string& place : planted) {
        fs::create_directories(fs::path(place).parent_path());
        fs::copy_file(build_program_folder() + "/planted_library.dll", place);
    }

    // Wine prefers its own builtin DLLs to files of the same name; told to prefer files (its
    // DllOverrides, read at each process start), as Windows does for a DLL that is not a KnownDLL,
    // it shows what the search flags keep away. Not version.dll: Wine's builtin DLLs import it
    // themselves, outside the program's flags.
    HKEY overrides = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &overrides, nullptr), ERROR_SUCCESS);
    const wchar_t files_first[] = L"native,builtin";
    for (const wchar_t* name : {L"winhttp", L"comctl32"})
        RegSetValueExW(overrides, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(files_first), sizeof files_first);
    const fs::path own_current = fs::current_path();
    fs::current_path(started_in.native());
    const ProcessResult module_run =
        program.run({"call", "\\DLL\\QK_PROBE.dll", "发送状态", "已经下载完成！", "read", "\\DLL\\QK_RELAY.dll", "返回过程"});
    const ProcessResult program_start = run_process(program.native() + "/" + program_file("vorlix"), {});
    fs::current_path(own_current);
    for (const wchar_t* name : {L"winhttp", L"comctl32"})
        RegDeleteValueW(overrides, name);
    RegCloseKey(overrides);

    EXPECT_EQ(module_run.out, "text:已经下载完成！\n") << module_run.err;
    EXPECT_EQ(module_run.exit_status, 0);
    // vorlix.exe started and ran its start-up check (which ends it: the window's libraries are not there).
    EXPECT_NE(program_start.err.find("QK_TMALL.dll"), std::string::npos) << program_start.err;
    for (const std::string& place : planted)
        EXPECT_FALSE(fs::exists(place + ".loaded")) << place;
}
#endif

}  // namespace
