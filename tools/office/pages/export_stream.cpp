// Streamed exports of a search's rows.
#include "pages/export_stream.h"

#include <cstring>
#include <memory>

#include "access/json_text.h"
#include "access/sessions.h"
#include "forms/pc_utf8.h"
#include "forms/record_workbook.h"
#include "platform/files.h"
#include "pages/page_frame.h"
#include "platform/temp_file.h"

namespace talvorin {

namespace {

constexpr size_t kRowsAPiece = 1000;
constexpr size_t kFilePiece = 64 * 1024;

// The row's answers as the log holds them, split as the export splits them,
// in `held`: the line with the room after it that the export's writers read
// past an answer.
bool SplitRaw(const ResultRow& row, std::string& held, RecordSplit& split)
{
    held.assign(row.raw);
    held.append(kReadableSlack, '\0');
    std::string_view body(held.data(), row.raw.size());
    if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") body.remove_suffix(2);
    return SplitRecord(body, split) == LineFault::None;
}

void AppendCsvField(std::string& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendRow(std::string& out, const ResultRow& row, const RecordFormatter& formatter, ExportFormat format)
{
    RecordSplit split;
    std::string held;
    if (!SplitRaw(row, held, split)) return;
    if (format == ExportFormat::Csv) {
        AppendCsvField(out, row.ref.branch);
        out.push_back(',');
    } else {
        out += "{\"branch\":";
        AppendJsonString(out, row.ref.branch);
        out.push_back(',');
    }
    const size_t at = out.size();
    out.resize(at + RecordFormatter::MostBytes(split));
    char* end = formatter.Put(split, out.data() + at);
    out.resize(static_cast<size_t>(end - out.data()));
    // JSON Lines: the object's own brace goes, the branch opened it.
    if (format == ExportFormat::JsonLines) out.erase(at, 1);
}

// The rows of a search a piece at a time.
class RowPages {
public:
    RowPages(RecordSource& source, SearchRequest request) : source_(source), request_(std::move(request))
    {
        request_.limit = kRowsAPiece;
        request_.count = false;
        request_.after.reset();
    }

    // The next rows; false on a failed search. `last`: no rows after these.
    bool Next(std::vector<ResultRow>& rows, bool& last)
    {
        SearchResult result;
        std::string error;
        if (!source_.Search(request_, result, error)) return false;
        rows = std::move(result.rows);
        last = !result.next;
        request_.after = result.next;
        return true;
    }

private:
    RecordSource& source_;
    SearchRequest request_;
};

BodyStream TextStream(RecordSource& source, SearchRequest request, ExportFormat format)
{
    struct State {
        RowPages pages;
        RecordFormatter formatter;
        bool header_sent = false;
        bool last = false;
    };
    auto state = std::make_shared<State>(State{RowPages(source, std::move(request)), RecordFormatter(format)});
    return [state, format](std::string& piece) {
        if (!state->header_sent) {
            state->header_sent = true;
            piece = ExportHeader(format);
            if (!piece.empty()) return StreamStep::More;
        }
        if (state->last) return StreamStep::End;
        std::vector<ResultRow> rows;
        if (!state->pages.Next(rows, state->last)) return StreamStep::Failed;
        for (const ResultRow& row : rows) AppendRow(piece, row, state->formatter, format);
        return state->last && piece.empty() ? StreamStep::End : StreamStep::More;
    };
}

// The office's folder for workbooks while they are made: its own, that only
// this account may enter, so that no other account can swap a file in it for
// a link while the workbook library opens it again by its name. Made once and
// removed at the end of the server.
class WorkbookFolder {
public:
    WorkbookFolder() { fault_ = CreatePrivateFolder("talvorin-office", folder_); }
    ~WorkbookFolder() { RemovePrivateFolder(folder_); }
    WorkbookFolder(const WorkbookFolder&) = delete;
    WorkbookFolder& operator=(const WorkbookFolder&) = delete;
    bool made() const { return fault_ == 0; }
    // The name that leads to the folder made, even once another has been put in its place.
    const std::string& path() const { return folder_.held; }

private:
    int fault_ = 0;
    PrivateFolder folder_;
};

const WorkbookFolder& TheWorkbookFolder()
{
    static const WorkbookFolder folder;
    return folder;
}

// The workbook is made whole in a private temporary file (the library keeps
// its rows in files of its own meanwhile, not in memory), then sent from it.
HttpResponse WorkbookResponse(RecordSource& source, SearchRequest request)
{
    const WorkbookFolder& folder = TheWorkbookFolder();
    const std::string path = folder.path() + "/" + RandomToken() + ".xlsx";
    int fd = -1;
    if (!folder.made() || CreateNewFile(path, 0600, fd) != 0)
        return RefusalPage(503, "Not available", "The workbook could not be made.");
    RecordWorkbook workbook;
    RowPages pages(source, std::move(request));
    bool made = workbook.Open(path, folder.path(), false, "branch");
    for (bool last = false; made && !last;) {
        std::vector<ResultRow> rows;
        made = pages.Next(rows, last);
        for (size_t i = 0; made && i < rows.size(); ++i) {
            RecordSplit split;
            std::string held;
            if (!SplitRaw(rows[i], held, split)) continue;
            made = workbook.Add(split, rows[i].ref.branch) == RecordWorkbook::Added::Yes;
        }
    }
    made = made && workbook.Close() && WorkbookWrittenInto(fd, path);
    RemoveFile(path);  // the open file stays readable here
    if (!made) {
        CloseFile(fd);
        return RefusalPage(503, "Not available", "The workbook could not be made.");
    }
    // The file closes with the last copy of the stream.
    struct FileState {
        int fd = -1;
        int64_t at = 0;
        ~FileState()
        {
            if (fd >= 0) CloseFile(fd);
        }
    };
    auto state = std::make_shared<FileState>();
    state->fd = fd;
    HttpResponse response;
    response.content_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    response.stream = [state](std::string& piece) {
        piece.resize(kFilePiece);
        size_t got = 0;
        if (ReadAt(state->fd, state->at, piece.data(), piece.size(), got) != 0) return StreamStep::Failed;
        piece.resize(got);
        state->at += static_cast<int64_t>(got);
        return got < kFilePiece ? StreamStep::End : StreamStep::More;
    };
    return response;
}

}  // namespace

std::string ExportHeader(ExportFormat format)
{
    if (format != ExportFormat::Csv) return "";
    return "branch," + std::string(RecordFormatter(format).Header());
}

std::string ExportLine(const ResultRow& row, ExportFormat format)
{
    std::string line;
    AppendRow(line, row, RecordFormatter(format), format);
    return line;
}

HttpResponse ExportResponse(RecordSource& source, SearchRequest request, ExportFormat format, const std::string& name)
{
    HttpResponse response;
    if (format == ExportFormat::Xlsx) {
        response = WorkbookResponse(source, std::move(request));
        if (response.status == 200)
            response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + ".xlsx\"");
        return response;
    }
    response.content_type = format == ExportFormat::Csv ? "text/csv; charset=utf-8" : "application/jsonl; charset=utf-8";
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name +
                                                             (format == ExportFormat::Csv ? ".csv\"" : ".jsonl\""));
    response.stream = TextStream(source, std::move(request), format);
    return response;
}

}  // namespace talvorin
