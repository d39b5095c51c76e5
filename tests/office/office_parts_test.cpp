// The office's small parts whose faults a page would not show at once: the
// decoding of targets and cookies, the escaping of every text a page writes,
// the places a URL holds, and when a session ends.
#include <gtest/gtest.h>

#include <string>

#include "access/audit_file.h"
#include "access/sessions.h"
#include "http/url_parts.h"
#include "pages/html_writer.h"
#include "pages/page_params.h"

namespace talvorin {
namespace {

TEST(OfficeParts, TargetsDecodeOrAreRefused)
{
    // `path` and `q` are compared only where `reads` is true; the refused rows leave them empty.
    struct Case {
        const char* target;
        bool reads;
        const char* path;
        const char* q;
    } cases[] = {
        {"/search?q=gold+ring", true, "/search", "gold ring"},
        {"/search?q=%22Jos%C3%A9%22&q=second", true, "/search", "\"Jos\xC3\xA9\""},
        {"/record/a%2Bb:1:2", true, "/record/a+b:1:2", ""},  // a + in a path is itself
        {"/search?q=100%25", true, "/search", "100%"},
        {"/search?q=%4", false, "", ""},
        {"/search?q=%G0", false, "", ""},
        {"/search?q=%00", false, "", ""},  // no NUL reaches a page or a source
        {"search", false, "", ""},
        {"/search?&&q=x&", true, "/search", "x"},
    };
    for (const Case& c : cases) {
        RequestTarget parts;
        EXPECT_EQ(ReadTarget(c.target, parts), c.reads) << c.target;
        if (!c.reads) continue;
        EXPECT_EQ(parts.path, c.path);
        // A target without q and one with an empty q look alike here. Where q is given twice the
        // first counts, and a + in the query is a space.
        EXPECT_EQ(ParamOf(parts.query, "q").value_or(""), c.q) << c.target;
    }
    // A space becomes %20 and not +, because a + in a path would be read back as itself. The slash
    // is encoded so that it cannot split a path segment, and é becomes one escape for each of its
    // two bytes.
    EXPECT_EQ(PercentEncode("a b/\xC3\xA9~"), "a%20b%2F%C3%A9~");
}

TEST(OfficeParts, CookieIsFoundByItsName)
{
    // The value ends at the semicolon, and quotes round it are taken off, as the next check shows.
    EXPECT_EQ(CookieOf("a=1; office_session=abc; b=2", "office_session"), "abc");
    EXPECT_EQ(CookieOf("office_session=\"abc\"", "office_session"), "abc");
    // The whole name has to match, not just its end. A name without an equals sign is no cookie
    // either.
    EXPECT_EQ(CookieOf("xoffice_session=abc", "office_session"), std::nullopt);
    EXPECT_EQ(CookieOf("office_session", "office_session"), std::nullopt);
    EXPECT_EQ(CookieOf("", "office_session"), std::nullopt);
}

TEST(OfficeParts, TextOnlyEntersAPageEscaped)
{
    // std::string and not const char*, so that a row can give its length in bytes.
    struct Case {
        std::string text;
        std::string html;
    } cases[] = {
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"O'Brien & Sons", "O&#39;Brien &amp; Sons"},
        {"\xE2\x98\xBA \xC2\xA3" "5", "\xE2\x98\xBA \xC2\xA3" "5"},  // glyphs as they are
        {std::string("a\x01" "b\x7f", 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // controls do not pass
        {"\xC3(", "\xEF\xBF\xBD("},                                            // nor broken UTF-8
        {"\xE2\x82", "\xEF\xBF\xBD"},
    };
    // A broken sequence gives one replacement character, however many of its bytes are there:
    // \xE2\x82 becomes one. The bracket after a lone \xC3 is not swallowed with it.
    for (const Case& c : cases) {
        std::string out;
        AppendEscaped(out, c.text);
        EXPECT_EQ(out, c.html);
    }
    HtmlWriter html;
    // The content and the attribute's value are both escaped by the writer, so callers pass plain
    // text; text escaped beforehand would be escaped twice.
    html.Element("td", "<b>", {{"title", "\"x\""}});
    EXPECT_NE(html.Finish().find("<td title=\"&quot;x&quot;\">&lt;b&gt;</td>"), std::string::npos);
}

TEST(OfficeParts, AuditLinesReadBackAsWritten)
{
    // The request holds a control character and a lone UTF-8 lead byte, the two things JSON text
    // cannot carry as they are. 17 is its full length in bytes.
    AuditEntry entry{1'800'000'000'123, "pc99", "police", "CR \"7\" \\ 8", "::1",
                     std::string("GET /search?q=\x01\xC3(", 17), 1001};
    const std::string line = AuditLine(entry, std::string(64, 'a'));
    // One entry is one line, so a line break inside an entry would split it in two.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("\"case\":\"CR \\\"7\\\" \\\\ 8\""), std::string::npos) << line;
    EXPECT_NE(line.find("q=\\u0001\\ufffd(\""), std::string::npos) << line;
    AuditEntry read;
    std::string prev;
    ASSERT_TRUE(ReadAuditLine(line, read, prev));
    EXPECT_EQ(prev, std::string(64, 'a'));
    EXPECT_EQ(read.case_ref, entry.case_ref);
    // The control character comes back, but the broken byte was replaced on writing and stays
    // U+FFFD. Such a request does not read back equal to the one passed in.
    EXPECT_EQ(read.request, "GET /search?q=\x01\xEF\xBF\xBD(");
    EXPECT_EQ(read.time_ms, entry.time_ms);
    EXPECT_EQ(read.results, 1001u);
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(OfficeParts, RefsAndCursorsReadBackAsWritten)
{
    const RecordRef ref{"shop:one", 2, 4096};
    EXPECT_EQ(RefText(ref), "shop:one:2:4096");
    // The branch may hold colons itself, so the log and the offset have to be taken from the
    // right: shop:one:2:4096 is branch shop:one, log 2, offset 4096.
    EXPECT_EQ(ReadRefText(RefText(ref)), ref) << "a colon in a branch's name";
    // Only the branch is percent-encoded; the colons that separate the parts stay as they are.
    EXPECT_EQ(RecordPath(ref), "/record/shop%3Aone:2:4096");
    // Refused are a missing part, an empty branch, a log that is no number and a negative offset.
    for (const char* bad : {"", "shop", "shop:1", ":1:2", "shop:x:2", "shop:1:-2"}) EXPECT_FALSE(ReadRefText(bad)) << bad;
    const RecordKey dated{FormDate{2027, 1, 4}, 1, 99};
    EXPECT_EQ(CursorText(dated), "20270104:1:99");
    EXPECT_EQ(ReadCursorText(CursorText(dated)), dated);
    const RecordKey undated{std::nullopt, 3, 0};
    // A key without a date must survive the trip as well, or paging could not go on through the
    // undated records at the end of a list.
    EXPECT_EQ(ReadCursorText(CursorText(undated)), undated);
    // The date needs eight digits and has to exist: 20270230 would be February 30.
    for (const char* bad : {"20270230:1:1", "2027014:1:1", "x:1:1", "20270104:1"}) EXPECT_FALSE(ReadCursorText(bad)) << bad;
}

TEST(OfficeParts, SessionsEndWhenIdleAtTheirLongestAndWithTheirAccount)
{
    SessionStore sessions;
    const int64_t start = 1'800'000'000'000;  // 2027-01-15 08:00 UTC
    const std::string id = sessions.Open(Session{"alice", Role::Owner, "", std::nullopt, 0, 0}, start);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_TRUE(sessions.Find(id, start + kSessionIdleMs - 1));
    // Kept alive by its requests, up to its longest.
    int64_t now = start;
    // Steps of half the idle time keep every request inside the idle limit, counted from the
    // request before.
    for (; now + kSessionIdleMs / 2 < start + kSessionLongestMs; now += kSessionIdleMs / 2)
        ASSERT_TRUE(sessions.Find(id, now)) << (now - start) / 60000 << " min";
    EXPECT_FALSE(sessions.Find(id, start + kSessionLongestMs + 1));

    const std::string idle = sessions.Open(Session{"bob", Role::Manager, "", std::nullopt, 0, 0}, start);
    EXPECT_FALSE(sessions.Find(idle, start + kSessionIdleMs + 1));
    // This time is inside the idle limit again, so only a session that was really dropped is
    // refused here.
    EXPECT_FALSE(sessions.Find(idle, start)) << "an ended session does not come back";

    Session police{"pc1", Role::Police, "CR-1", FormDate{2027, 1, 15}, 0, 0};
    const int64_t day_end = 1'800'057'600'000;  // 2027-01-16 00:00 UTC
    const std::string officer = sessions.Open(police, day_end - 60'000);
    // Found one millisecond before midnight and refused one after it. Two milliseconds apart, the
    // idle limit cannot be the cause; the account's last day itself still counts in full.
    EXPECT_TRUE(sessions.Find(officer, day_end - 1));
    EXPECT_FALSE(sessions.Find(officer, day_end + 1)) << "the account's last day is over";
    const std::string other = sessions.Open(Session{"carol", Role::Owner, "", std::nullopt, 0, 0}, start);
    sessions.Close(other);
    // Asked at the very time it was opened, so no time limit plays a part, only Close.
    EXPECT_FALSE(sessions.Find(other, start));
    EXPECT_NE(RandomToken(), RandomToken());
}

}  // namespace
}  // namespace talvorin
