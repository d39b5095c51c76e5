// The COPY of records, its buffer and its end.
#include "central/record_copy.h"

#include <cstring>

#include "central/intake_tables.h"

namespace talvorin {

namespace {

// Rows are written straight into one reusable buffer, which goes to the server when the next row
// might not fit. Begin must succeed before Add or End, because both work on the writer and buffer
// it sets up. End and Abort destroy the writer, so an Abort after a finished End returns at once.
constexpr size_t kCopyPiece = 1 << 16;

}  // namespace

bool RecordCopy::Begin(int64_t log_id, std::string_view branch)
{
    if (!database_.BeginCopy(kCopyRecords)) return false;
    writer_.emplace(log_id, branch);
    rows_ = 0;
    buffer_.resize(kCopyPiece);
    const std::string_view header = CopyRowWriter::Header();
    std::memcpy(buffer_.data(), header.data(), header.size());
    used_ = header.size();
    return true;
}

bool RecordCopy::Flush()
{
    if (used_ > 0 && !database_.SendCopy(buffer_.data(), used_)) return false;
    used_ = 0;
    return true;
}

bool RecordCopy::Add(const LogLine& line)
{
    const size_t most = writer_->MostBytes(line);
    // MostBytes is taken as an upper bound, so room is made before Put writes. A row whose bound
    // exceeds 65,536 bytes grows the buffer, already emptied by Flush.
    if (buffer_.size() - used_ < most) {
        if (!Flush()) return false;
        if (buffer_.size() < most) buffer_.resize(most);
    }
    used_ = static_cast<size_t>(writer_->Put(line, buffer_.data() + used_) - buffer_.data());
    ++rows_;
    return true;
}

bool RecordCopy::End()
{
    const std::string_view trailer = CopyRowWriter::Trailer();
    if (buffer_.size() - used_ < trailer.size() && !Flush()) return false;
    std::memcpy(buffer_.data() + used_, trailer.data(), trailer.size());
    used_ += trailer.size();
    writer_.reset();
    uint64_t taken = 0;
    if (!Flush() || !database_.EndCopy(taken)) return false;
    if (taken != rows_)
        return database_.Fail("took " + std::to_string(taken) + " rows of " + std::to_string(rows_));
    return true;
}

void RecordCopy::Abort(const std::string& reason)
{
    if (!writer_) return;
    writer_.reset();
    used_ = 0;
    database_.AbortCopy(reason);
}

}  // namespace talvorin
