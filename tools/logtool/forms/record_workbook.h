// The records of an export as a spreadsheet workbook (Office Open XML): one
// sheet, a bold header row that stays in view, a filter on every column, each
// answer a text cell as the screen shows it (never a number, a date or a
// formula, whatever it holds), and the date again as a spreadsheet date where
// it reads as one, so that the sheet sorts and filters by it. Rows go to the
// library's temporary file as they come and are not kept: memory stays the
// same however many records there are.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "reading/record_line.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace talvorin {

class RecordWorkbook {
public:
    // The records a sheet holds: its rows but the header.
    static constexpr uint32_t kMostRecords = 1048575;
    // The characters a cell holds.
    static constexpr size_t kMostCellCharacters = 32767;

    RecordWorkbook() = default;
    ~RecordWorkbook();
    RecordWorkbook(const RecordWorkbook&) = delete;
    RecordWorkbook& operator=(const RecordWorkbook&) = delete;

    // Begins the workbook that Close writes to the file `path`; the library's
    // own temporary files go to `scratch_folder`. `large`: the sheet's data
    // may pass 4 GiB, so the file needs the zip format's large extensions.
    // `lead_title`: a column before the answers under this title (the back
    // office's branch), whose cells Add takes as UTF-8.
    bool Open(const std::string& path, const std::string& scratch_folder, bool large,
              const std::string& lead_title = "");

    enum class Added {
        Yes,
        SheetFull,      // the sheet has no row left
        AnswerTooLong,  // an answer has more characters than a cell holds
        Failed,         // error() says why
    };
    Added Add(const RecordSplit& record, std::string_view lead = {});

    // The filter over the rows written, and the file written; false with error() set.
    bool Close();

    uint32_t records() const { return records_; }
    const std::string& error() const { return error_; }

private:
    // False with error() set unless `result` says no error; `system_error`:
    // errno after the call, for the errors of files.
    bool Check(int result, const char* what, int system_error = 0);

    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* header_ = nullptr;
    lxw_format* text_ = nullptr;
    lxw_format* date_ = nullptr;
    std::string scratch_folder_;
    bool has_lead_ = false;  // the answers begin in the second column
    std::array<std::string, 4> cells_;  // the texts of the record under way
    uint32_t records_ = 0;
    std::string error_;
};

// An answer as a cell's text: each code as the glyph the screen shows (in
// UTF-8, as the other exports write it), and a run that a spreadsheet would
// read as an escaped character (_x0041_ for "A") kept as it stands by escaping
// its underscore (_x005F_). Gives the number of characters of `text`. The
// answer is read up to kReadableSlack bytes past its end.
size_t PutCellText(std::string_view answer, std::string& text);

// Whether the workbook went into the file made for it: the library opens its
// file again by `path`, which must still lead to the file open as `fd`, and
// that file must hold something.
bool WorkbookWrittenInto(int fd, const std::string& path);

}  // namespace talvorin
