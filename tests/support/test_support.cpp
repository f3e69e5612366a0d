#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "paths.h"

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path folder = fs::temp_directory_path() / ("vorlix-test-" + std::to_string(random()));
        if (fs::create_directory(folder)) {
            native_ = folder.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temp folder");
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(native_, ignored);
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
        fs::path target = fs::path(folder) / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(fs::path(build_program_folder()) / relative, target, fs::copy_options::overwrite_existing);
    }
}

std::string read_native_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_tree(const std::string& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string relative = fs::relative(entry.path(), folder).string();
        entries.push_back(entry.is_directory() ? relative + "/" : relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}
