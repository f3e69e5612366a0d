/*
 * Gives tests temp folders, copies of built programs, file contents and folder listings. Paths
 * travel as UTF-8 strings and become file system paths only through as_path, with as_native for
 * the way back. A TempFolder owns its directory: the constructor creates it and the destructor
 * deletes it with its contents.
 */
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "codepage.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace {

// Native paths are UTF-8 on every system; the file system library would read a plain string in
// the system's code page on Windows.
fs::path as_path(const std::string& native)
{
    return fs::path(std::u8string(native.begin(), native.end()));
}

std::string as_native(const std::u8string& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

TempFolder::TempFolder()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path folder = fs::temp_directory_path() / ("vorlix-test-" + std::to_string(random()));
        // create_directory returns false when the folder already exists, so a name in use leads to
        // another random one and is never shared; other failures throw.
        if (fs::create_directory(folder)) {
            native_ = as_native(folder.u8string());
            return;
        }
    }
    throw std::runtime_error("cannot make a temp folder");
}

TempFolder::~TempFolder()
{
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(as_path(native_), ignored);
}

Text TempFolder::system() const
{
    return from_native_path(native_);
}

std::string build_program_folder()
{
    return to_native_path(folder_of_file(executable_path(), false)).value_or("");
}

std::string program_file(const std::string& name)
{
    return name + VORLIX_EXECUTABLE_SUFFIX;
}

void deploy_files(const std::string& folder, const std::vector<std::string>& relative_paths)
{
    for (const std::string& relative : relative_paths) {
        fs::path target = as_path(folder) / as_path(relative);
        // copy_file does not create folders, so "DLL/x.dll" needs "DLL" made first.
        fs::create_directories(target.parent_path());
        fs::copy_file(as_path(build_program_folder()) / as_path(relative), target, fs::copy_options::overwrite_existing);
    }
}

std::string argument(const Text& gbk)
{
#ifdef _WIN32
    return gbk;
#else
    return gbk_to_utf8(gbk);
#endif
}

std::string read_native_file(const std::string& path)
{
    std::ifstream in(as_path(path), std::ios::binary);
    // A file that did not open yields no characters, hence an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_tree(const std::string& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(as_path(folder))) {
        std::string relative = as_native(fs::relative(entry.path(), as_path(folder)).generic_u8string());
        entries.push_back(entry.is_directory() ? relative + "/" : relative);
    }
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string numbered_picture(std::size_t number, std::size_t size)
{
    std::string bytes;
    bytes.reserve(size);
    // For number 1 the bytes start with 3 and 10 letters after 'a', "dk". The k / 4096 term shifts
    // the pattern by one letter in each further 4096-byte block, so blocks are not plain repeats
    // of a 26-byte cycle.
    for (std::size_t k = 0; k < size; ++k)
        bytes += static_cast<char>('a' + (k * 7 + number * 3 + k / 4096) % 26);
    return bytes;
}
