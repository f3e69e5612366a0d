#include "output_file.h"

#include "clock.h"
#include "folders.h"
#include "paths.h"
#include "text.h"

namespace {

// A file's path with a time stamp behind its name: "report.csv" gives "report-2024-01-04-09-05-07.csv".
Text time_stamped(const Text& path)
{
    const std::size_t name_start = folder_of_file(path, true).size();
    const std::size_t dot = path.rfind('.');
    const std::size_t stem_end = dot == Text::npos || dot <= name_start ? path.size() : dot;
    return path.substr(0, stem_end) + "-" + time_stamp_text() + path.substr(stem_end);
}

}  // namespace

OutputFile::~OutputFile()
{
    if (!temporary_.empty()) {
        file_.close();
        remove_file(temporary_);
    }
}

FileResult OutputFile::open(const Text& path)
{
    const Text folder = folder_of_file(path, true);
    const Text temporary = folder + "~vorlix-" + number_to_text(static_cast<std::int32_t>(tick_count() & 0x7FFFFFFF)) +
                           "-" + path.substr(folder.size()) + ".part";
    const FileResult opened = file_.open(temporary);
    if (opened) {
        path_ = path;
        temporary_ = temporary;
    }
    return opened;
}

void OutputFile::write(std::string_view bytes)
{
    if (written_)
        written_ = file_.write(bytes.data(), bytes.size());
}

FileResult OutputFile::finish(Text& placed)
{
    placed.clear();
    const FileResult closed = file_.close();
    FileResult result = written_ ? closed : written_;
    if (result) {
        result = replace_file(temporary_, path_);
        if (result)
            placed = path_;
        else if (const Text beside = time_stamped(path_); !path_exists(beside) && replace_file(temporary_, beside))
            placed = beside;
    }
    if (placed.empty())
        remove_file(temporary_);
    temporary_.clear();
    return result;
}
