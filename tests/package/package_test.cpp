// The Debian package as a shop's administrator meets it: what it holds, what
// Debian's checkers say of it, and its program run from the unpacked files in
// a counter folder set up from what it ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "screenimage/image_source.h"
#include "support/closing_helpers.h"
#include "support/cups_server.h"
#include "support/intake_session.h"
#include "support/process_run.h"
#include "testbed/temp_dir.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

// The test run makes the package here before these tests (see CMakeLists.txt).
const std::string kPackageFolder = std::string(TALVORIN_BUILD_DIR) + "/package-test";

std::string PackageFile()
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kPackageFolder, error))
        if (entry.path().extension() == ".deb") found.push_back(entry.path().string());
    if (found.size() != 1) ADD_FAILURE() << "expected one .deb in " << kPackageFolder << ", found " << found.size();
    return found.empty() ? std::string() : found.front();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The package unpacked into a fresh root, as dpkg would install it.
class UnpackedPackage {
public:
    UnpackedPackage() : deb_(PackageFile())
    {
        const ProcessRun run = RunProcess({"dpkg-deb", "-x", deb_, root_.path()});
        EXPECT_EQ(run.exit_code, 0) << "dpkg-deb -x " << deb_ << ": " << run.err;
    }
    const std::string& deb() const { return deb_; }
    std::string Path(const std::string& inside) const { return root_.path() + inside; }

    // The files (not folders) of the package, as absolute paths on the target system.
    std::set<std::string> Files() const
    {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
            if (!entry.is_directory()) files.insert(entry.path().string().substr(root_.path().size()));
        return files;
    }

    std::string Field(const std::string& name) const
    {
        const ProcessRun run = RunProcess({"dpkg-deb", "-f", deb_, name});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::string value = run.out;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

private:
    std::string deb_;
    TempDir root_;
};

TEST(Package, HoldsTheProgramItsToolsImagesManualPagesAndDocuments)
{
    const UnpackedPackage package;
    const std::set<std::string> files = package.Files();
    for (const char* expected :
         {"/usr/bin/talvorin", "/usr/bin/PRINT", "/usr/bin/screenimage", "/usr/bin/talvorin-log",
          "/usr/libexec/talvorin/talvorin-log-push", "/usr/libexec/talvorin/talvorin-log-workbook",
          "/usr/share/talvorin/BEGIN.BSV",
          "/usr/share/talvorin/TALVORIN.BSV", "/usr/share/talvorin/BEGIN.txt", "/usr/share/talvorin/TALVORIN.txt",
          "/usr/share/doc/talvorin/README.md", "/usr/share/doc/talvorin/copyright",
          "/usr/share/doc/talvorin/changelog.gz", "/usr/share/doc/talvorin/examples/talvorin-push.service",
          "/usr/share/doc/talvorin/examples/talvorin-push.timer", "/usr/share/doc/talvorin/examples/talvorin-push.cron",
          "/usr/share/doc/talvorin/examples/talvorin-backup.service", "/usr/share/doc/talvorin/examples/talvorin-office.service",
          "/usr/share/doc/talvorin/examples/talvorin-backup.timer", "/usr/share/doc/talvorin/docs/printing.md",
          "/usr/share/doc/talvorin/docs/screen-images.md"})
        EXPECT_TRUE(files.count(expected)) << expected;

    // Every command has its manual page and every page its command, so that a
    // tool added to the build comes into the package with its page.
    std::set<std::string> commands;
    std::set<std::string> pages;
    for (const std::string& file : files) {
        if (file.starts_with("/usr/bin/")) commands.insert(file.substr(9));
        if (file.starts_with("/usr/share/man/man1/") && file.ends_with(".1.gz"))
            pages.insert(file.substr(20, file.size() - 20 - 5));
    }
    std::set<std::string> built_pages;
    for (const auto& entry : fs::directory_iterator(std::string(TALVORIN_BUILD_DIR) + "/man"))
        if (entry.path().extension() == ".1") built_pages.insert(entry.path().stem().string());
    EXPECT_EQ(pages, commands);
    EXPECT_EQ(pages, built_pages);
    // And the package's description tells an admin each of them is there,
    // and the changelog the release that brought it.
    const std::string description = package.Field("Description");
    const ProcessRun changelog = RunProcess({"zcat", package.Path("/usr/share/doc/talvorin/changelog.gz")});
    EXPECT_EQ(changelog.exit_code, 0) << changelog.err;
    std::string changes;  // the entries' text, without their heading and signature lines
    for (const std::string& line : Lines(changelog.out))
        if (line.starts_with("  ")) changes += line + "\n";
    for (const std::string& command : commands) {
        EXPECT_NE(description.find(command), std::string::npos) << command << " missing from:\n" << description;
        EXPECT_TRUE(std::regex_search(changes, std::regex("[ (]" + command + "[ ,.;)\n]")))
            << command << " missing from the changelog:\n" << changelog.out;
    }
    // The helper programs talvorin-log runs for itself go in libexec.
    for (const std::string& file : files)
        EXPECT_TRUE(file.starts_with("/usr/bin/") || file.starts_with("/usr/share/") ||
                    file.starts_with("/usr/libexec/talvorin/"))
            << file;
}

// The README, the manual pages and every command's --help send the admin
// only to files the package holds: docs/NAME beside the README, or a path
// under /usr/share/doc/talvorin or /usr/share/talvorin.
TEST(Package, ItsPagesAndHelpNameOnlyFilesItShips)
{
    const UnpackedPackage package;
    const std::set<std::string> files = package.Files();
    std::vector<std::pair<std::string, std::string>> texts;  // where, what it says
    texts.emplace_back("README.md", ReadFile(package.Path("/usr/share/doc/talvorin/README.md")));
    for (const std::string& file : files) {
        if (file.starts_with("/usr/share/man/")) {
            ProcessRun page = RunProcess({"zcat", package.Path(file)});
            EXPECT_EQ(page.exit_code, 0) << file << ": " << page.err;
            // roff's escapes within a name: \- a hyphen, \% and \& nothing.
            for (const std::string escape : {"\\%", "\\&"})
                for (size_t at = 0; (at = page.out.find(escape, at)) != std::string::npos;) page.out.erase(at, 2);
            for (size_t at = 0; (at = page.out.find("\\-", at)) != std::string::npos;) page.out.erase(at, 1);
            texts.emplace_back(file, page.out);
        } else if (file.starts_with("/usr/bin/")) {
            const ProcessRun help = RunProcess({package.Path(file), "--help"});
            EXPECT_EQ(help.exit_code, 0) << file << " --help: " << help.err;
            texts.emplace_back(file + " --help", help.out + help.err);
        }
    }
    // The README names the developers' notes as part of the sources, not of the package.
    const std::set<std::string> sources_only = {"docs/developing.md"};
    const std::regex reference("(/usr/share/doc/talvorin/|/usr/share/talvorin/|[^/A-Za-z]docs/)[-A-Za-z0-9_./{},]*");
    int references = 0;
    for (const auto& [where, text] : texts) {
        for (std::sregex_iterator match(text.begin(), text.end(), reference), end; match != end; ++match) {
            std::string named = match->str();
            if (named.find("docs/") == 1) named.erase(0, 1);
            if (named.find('*') != std::string::npos || sources_only.count(named)) continue;
            while (named.back() == '.' || named.back() == ',') named.pop_back();
            // talvorin-backup.{service,timer}: each of them.
            std::vector<std::string> names = {named};
            if (const size_t open = named.find('{'), close = named.find('}'); open != std::string::npos && close > open) {
                names.clear();
                std::istringstream choices(named.substr(open + 1, close - open - 1));
                for (std::string choice; std::getline(choices, choice, ',');)
                    names.push_back(named.substr(0, open) + choice + named.substr(close + 1));
            }
            for (std::string name : names) {
                if (name.starts_with("docs/")) name = "/usr/share/doc/talvorin/" + name;
                ++references;
                // A file of the package, or a folder holding some.
                const bool shipped = files.count(name) > 0 ||
                                     std::any_of(files.begin(), files.end(), [&](const std::string& file) {
                                         return file.starts_with(name.back() == '/' ? name : name + "/");
                                     });
                EXPECT_TRUE(shipped) << where << " names " << name << ", which the package does not hold";
            }
        }
    }
    EXPECT_GE(references, 5);
}

TEST(Package, ControlFieldsCarryTheVersionAndTheComputedDependencies)
{
    const UnpackedPackage package;
    EXPECT_EQ(package.Field("Package"), "talvorin");
    EXPECT_EQ(package.Field("Version"), TALVORIN_VERSION);
    EXPECT_EQ(package.Field("Recommends"), "cups-client");
    const ProcessRun arch = RunProcess({"dpkg", "--print-architecture"});
    EXPECT_EQ(package.Field("Architecture") + "\n", arch.out);
    // Taken from the binaries by dpkg-shlibdeps: the C library, terminfo's, and
    // talvorin-log's workbook writer, PostgreSQL client library and OpenSSL's,
    // and talvorin-office's HTTP server library.
    const std::string depends = package.Field("Depends");
    for (const char* library :
         {"libc6 (>= ", "libtinfo6 (>= ", "libstdc++6 (>= ", "libxlsxwriter4 (>= ", "libpq5 (>= ", "libssl3 (>= ",
          "libmicrohttpd12 (>= "})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
}

TEST(Package, CopyrightFileHoldsTheLicenceText)
{
    const UnpackedPackage package;
    const std::string copyright = ReadFile(package.Path("/usr/share/doc/talvorin/copyright"));
    // Debian's form indents the licence by one blank and writes an empty line as ".".
    std::string terms;
    bool in_licence = false;
    for (const std::string& line : Lines(copyright)) {
        if (line.starts_with("License: Expat")) {
            in_licence = true;
            continue;
        }
        if (in_licence && line.starts_with(" ")) terms += (line == " ." ? "" : line.substr(1)) + "\n";
        else in_licence = false;
    }
    const std::string licence = ReadFile(std::string(TALVORIN_SOURCE_DIR) + "/LICENSE");
    const size_t copyright_line = licence.find("Copyright (c) ");
    ASSERT_NE(copyright_line, std::string::npos);
    const size_t line_end = licence.find('\n', copyright_line);
    const std::string holders = licence.substr(copyright_line + 14, line_end - copyright_line - 14);
    EXPECT_NE(copyright.find("Copyright: " + holders + "\n"), std::string::npos) << copyright;
    EXPECT_EQ(terms, licence.substr(line_end + 2)) << copyright;
    EXPECT_TRUE(licence.starts_with("MIT License\n"));
}

// lintian's errors and warnings (its default display); a warning that has to
// stay is to be listed here with the reason why.
TEST(Package, LintianFindsNoErrorAndNoWarning)
{
    const UnpackedPackage package;
    const ProcessRun lintian = RunProcess({"lintian", "--no-tag-display-limit", package.deb()});
    std::vector<std::string> findings;
    for (const std::string& line : Lines(lintian.out))
        if (line.starts_with("E: ") || line.starts_with("W: ")) findings.push_back(line);
    EXPECT_EQ(findings, std::vector<std::string>{}) << lintian.out << lintian.err;
    EXPECT_EQ(lintian.exit_code, 0) << lintian.out << lintian.err;
}

// PIE, stack protector, FORTIFY_SOURCE, RELRO and immediate binding. Control
// flow marks are not asked for: Debian 12's C start-up files carry none, so no
// program linked there has them (its own /usr/bin/lp neither).
TEST(Package, EveryCommandIsBuiltHardened)
{
    const UnpackedPackage package;
    int commands = 0;
    for (const std::string& file : package.Files()) {
        if (!file.starts_with("/usr/bin/") && !file.starts_with("/usr/libexec/")) continue;
        ++commands;
        const ProcessRun check = RunProcess({"hardening-check", "--nocfprotection", package.Path(file)});
        EXPECT_EQ(check.exit_code, 0) << file << ":\n" << check.out << check.err;
    }
    EXPECT_GE(commands, 6);
}

// Its talvorin-log finds its helpers where the package puts them: an export
// to a workbook and a push (to no server) run there, not "cannot run".
TEST(Package, ItsLogToolRunsItsHelpers)
{
    const UnpackedPackage package;
    TempDir folder;
    WriteFile(folder.File("TALVORIN.DAT"), "\"12-15-92\",\"Customer One\",\"Gold ring\",\"75\"\r\n");
    const std::string tool = package.Path("/usr/bin/talvorin-log");
    const ProcessRun workbook = RunProcess({tool, "export", "--format", "xlsx", folder.File("TALVORIN.DAT")});
    EXPECT_EQ(workbook.exit_code, 0) << workbook.err;
    EXPECT_TRUE(workbook.out.starts_with("PK")) << workbook.err;
    const ProcessRun push = RunProcess({tool, "push", "host=" + folder.File("none"), folder.File("TALVORIN.DAT")});
    EXPECT_EQ(push.exit_code, 1);
    EXPECT_EQ(push.err.find("cannot run"), std::string::npos) << push.err;
    EXPECT_NE(push.err.find("talvorin-log: "), std::string::npos) << push.err;
}

// Its talvorin in a counter folder made from its share/talvorin, with its
// PRINT on the search path: the title from the shipped image, an entry taken,
// and the log printed through a print queue.
TEST(Package, ItsProgramRunsInACounterFolderSetUpFromItsFiles)
{
    const UnpackedPackage package;
    const std::string share = package.Path("/usr/share/talvorin/");
    IntakeFolder folder;
    for (const char* image : {kTitleImage, kFormImage}) WriteFile(folder.File(image), ReadFile(share + image));

    const CupsScheduler& cups = CupsWithDefaultQueue();
    ClearPrintout(cups);
    IntakeSession session{folder};
    PtyOptions options = PtyOptions::Run({package.Path("/usr/bin/talvorin")}).In(folder.path());
    options.Env("PATH", package.Path("/usr/bin") + ":/usr/bin:/bin");
    for (const std::string& setting : cups.ClientSettings()) options.Env(setting);
    ASSERT_TRUE(session.Start(options));

    ASSERT_TRUE(session.WaitForTitle());
    CellBuffer title{};
    std::string problem;
    ASSERT_TRUE(ReadImageSourceFile(share + "BEGIN.txt", title, problem)) << problem;
    EXPECT_EQ(ScreenDifferences(session.pty, title, [](int row, int) { return row == kTitleRow; }),
              std::vector<std::string>{});

    ASSERT_TRUE(ReachPrintQuestion(session, kPlainEntry));
    EXPECT_EQ(folder.Log(), IntakeRecord(kPlainEntry));
    session.Answer("Y");
    ASSERT_EQ(session.pty.WaitForExit(), ExitStatus::Code(0)) << session.pty.Dump();
    EXPECT_EQ(WaitForPrintout(cups), IntakeRecord(kPlainEntry));
}

}  // namespace
}  // namespace talvorin::testing
