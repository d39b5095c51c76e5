// The export's workbook, written through libxlsxwriter.
#include "forms/record_workbook.h"

#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "reading/form_date.h"
#include "forms/pc_utf8.h"
#include "platform/files.h"

namespace talvorin {

static_assert(RecordWorkbook::kMostRecords == LXW_ROW_MAX - 1);

namespace {

struct Column {
    const char* title;
    double width;  // in characters of the default font
};

// The four answers, then the date as a date.
constexpr std::array<Column, 5> kColumns = {{
    {"date", 11},
    {"customer", 28},
    {"item", 36},
    {"amount", 11},
    {"sort date", 11},
}};
constexpr lxw_col_t kDateColumn = 4;

// Spreadsheets count days from the start of 1900 and do not agree on its
// first two months (one of them takes 1900 for a leap year): dates from here on.
constexpr FormDate kFirstSheetDate{1900, 3, 1};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether `text` from `at` on begins with _xHHHH_.
bool BeginsEscape(const std::string& text, size_t at)
{
    if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (size_t i = at + 2; i < at + 6; ++i)
        if (!IsHexDigit(text[i])) return false;
    return true;
}

}  // namespace

size_t PutCellText(std::string_view answer, std::string& text)
{
    text.resize(answer.size() * 3 + kPutSlack);
    char* const begin = text.data();
    const char* end = PutCodes(answer, PcUtf8Table(), PlainAscii{}, begin);
    text.resize(static_cast<size_t>(end - begin));
    size_t characters = answer.size();  // one glyph for each code
    for (size_t at = text.find("_x"); at != std::string::npos; at = text.find("_x", at + 1)) {
        if (!BeginsEscape(text, at)) continue;
        text.insert(at + 1, "x005F_");
        characters += 6;
        at += 6;
    }
    return characters;
}

RecordWorkbook::~RecordWorkbook()
{
    // Not closed: nothing is written.
    if (workbook_ != nullptr) lxw_workbook_free(workbook_);
}

bool RecordWorkbook::Check(int result, const char* what, int system_error)
{
    if (result == LXW_NO_ERROR) return true;
    // The files' errors leave the system's reason in errno (the library's own message names it so).
    const bool of_files = result == LXW_ERROR_CREATING_XLSX_FILE || result == LXW_ERROR_CREATING_TMPFILE ||
                          result == LXW_ERROR_READING_TMPFILE || result == LXW_ERROR_ZIP_FILE_OPERATION;
    error_ = std::string(what) + ": " +
             (of_files && system_error != 0 ? std::strerror(system_error)
                                            : lxw_strerror(static_cast<lxw_error>(result)));
    return false;
}

bool RecordWorkbook::Open(const std::string& path, const std::string& scratch_folder, bool large,
                          const std::string& lead_title)
{
    has_lead_ = !lead_title.empty();
    const lxw_col_t first = has_lead_ ? 1 : 0;
    scratch_folder_ = scratch_folder;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = scratch_folder_.data();
    options.use_zip64 = large ? LXW_TRUE : LXW_FALSE;
    int system_error = 0;
    {
        const QuietStandardError quiet;  // failures are said in one line by the caller
        errno = 0;
        workbook_ = workbook_new_opt(path.c_str(), &options);
        // The sheet's rows go to a temporary file of the library's, made here.
        if (workbook_ != nullptr) sheet_ = workbook_add_worksheet(workbook_, "Intake log");
        if (sheet_ != nullptr) {
            header_ = workbook_add_format(workbook_);
            text_ = workbook_add_format(workbook_);
            date_ = workbook_add_format(workbook_);
        }
        system_error = errno;
    }
    if (header_ == nullptr || text_ == nullptr || date_ == nullptr) {
        error_ = std::string("cannot begin the workbook: ") + std::strerror(system_error != 0 ? system_error : ENOMEM);
        return false;
    }
    format_set_bold(header_);
    format_set_num_format(text_, "@");  // what is typed into the sheet later stays text too
    format_set_num_format(date_, "yyyy-mm-dd");
    if (has_lead_ && (!Check(worksheet_set_column(sheet_, 0, 0, 16, text_), "cannot lay out the sheet") ||
                      !Check(worksheet_write_string(sheet_, 0, 0, lead_title.c_str(), header_), "cannot write the header")))
        return false;
    for (lxw_col_t column = 0; column < kColumns.size(); ++column) {
        lxw_format* format = column == kDateColumn ? date_ : text_;
        if (!Check(worksheet_set_column(sheet_, first + column, first + column, kColumns[column].width, format),
                   "cannot lay out the sheet") ||
            !Check(worksheet_write_string(sheet_, 0, first + column, kColumns[column].title, header_),
                   "cannot write the header"))
            return false;
    }
    worksheet_freeze_panes(sheet_, 1, 0);
    // Answers such as 0075 are meant as text: no warning on them.
    return Check(worksheet_ignore_errors(sheet_, LXW_IGNORE_NUMBER_STORED_AS_TEXT, has_lead_ ? "A1:E1048576" : "A1:D1048576"),
                 "cannot lay out the sheet");
}

RecordWorkbook::Added RecordWorkbook::Add(const RecordSplit& record, std::string_view lead)
{
    const lxw_col_t first = has_lead_ ? 1 : 0;
    if (records_ == kMostRecords) return Added::SheetFull;
    // All four first: a record that cannot go whole leaves no cell behind.
    for (size_t i = 0; i < record.answers.size(); ++i)
        if (PutCellText(record.answers[i], cells_[i]) > kMostCellCharacters) return Added::AnswerTooLong;
    const lxw_row_t row = records_ + 1;
    if (has_lead_ && !Check(worksheet_write_string(sheet_, row, 0, std::string(lead).c_str(), text_), "cannot write a row"))
        return Added::Failed;
    for (lxw_col_t column = 0; column < cells_.size(); ++column)
        if (!Check(worksheet_write_string(sheet_, row, first + column, cells_[column].c_str(), text_), "cannot write a row"))
            return Added::Failed;
    if (const std::optional<FormDate> date = ReadFormDate(record.answers[0]); date && *date >= kFirstSheetDate) {
        lxw_datetime day{date->year, date->month, date->day, 0, 0, 0};
        if (!Check(worksheet_write_datetime(sheet_, row, first + kDateColumn, &day, date_), "cannot write a row"))
            return Added::Failed;
    }
    ++records_;
    return Added::Yes;
}

bool RecordWorkbook::Close()
{
    const bool filtered = Check(worksheet_autofilter(sheet_, 0, 0, records_, kColumns.size() - (has_lead_ ? 0 : 1)), "cannot set the filter");
    lxw_workbook* const workbook = workbook_;
    workbook_ = nullptr;
    // Closing frees the workbook whatever the outcome.
    if (!filtered) {
        lxw_workbook_free(workbook);
        return false;
    }
    int closed = LXW_NO_ERROR;
    int system_error = 0;
    {
        const QuietStandardError quiet;  // failures are said in one line by the caller
        errno = 0;
        closed = workbook_close(workbook);
        system_error = errno;
    }
    return Check(closed, "cannot write the workbook", system_error);
}

bool WorkbookWrittenInto(int fd, const std::string& path)
{
    FileFacts made;
    FileFacts named;
    return FactsOfFile(fd, made) == 0 && FactsOfPath(path, named) == 0 && named.kind == FileKind::Ordinary &&
           named.device == made.device && named.inode == made.inode && made.length > 0;
}

}  // namespace talvorin
