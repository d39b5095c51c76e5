// screenimage: makes the program's screen images from their text sources,
// writes any whole-screen image back as a source, and shows an image on the
// terminal the way the program shows it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/all_bytes.h"
#include "screenimage/image_bytes.h"
#include "screenimage/image_source.h"
#include "screenimage/show_image.h"
#include "version.h"

namespace talvorin {
namespace {

// Runs one command per call and returns its exit status. Run checks the command and its number of
// operands before any file is touched, then hands over to one function per command. Build goes
// from source text through a cell buffer to image bytes; dump and show both load through ReadImage
// and place the data in a cell buffer before formatting or painting it. Failures come back as a
// one-line problem, which Refuse prints to standard error and turns into status 1. Output files
// are written through WriteWholeFile, so an old file is replaced only by a complete new one.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kWrongUsage = 2;

constexpr const char* kUsage =
    "usage: screenimage build SOURCE IMAGE\n"
    "       screenimage dump IMAGE [SOURCE]\n"
    "       screenimage show IMAGE\n"
    "       screenimage --help | --version\n";

constexpr const char* kHelp =
    "screenimage makes, dumps and shows the screen images (.BSV) of the TALVORIN\n"
    "pawn intake program: BEGIN.BSV, the title screen, and TALVORIN.BSV, the entry form.\n"
    "\n"
    "  screenimage build SOURCE IMAGE   make the whole-screen image IMAGE from the text SOURCE\n"
    "  screenimage dump IMAGE [SOURCE]  write IMAGE as a text source to SOURCE, or to\n"
    "                                   standard output when SOURCE is left out\n"
    "  screenimage show IMAGE           show IMAGE on this terminal in its colours\n"
    "  screenimage --help               show this text\n"
    "  screenimage --version            show the version\n"
    "\n"
    "A source is a UTF-8 text file: a drawing of the 80x25 screen in the glyphs of the\n"
    "PC character set, followed by maps of the foreground colour (one hex digit per\n"
    "cell), the background colour (0 to 7) and blink (* or .). The comment block at\n"
    "its top explains the form. dump and build undo each other exactly.\n"
    "\n"
    "To put your shop's name on the title screen:\n"
    "  screenimage dump BEGIN.BSV BEGIN.txt    (or take images/BEGIN.txt from the sources)\n"
    "  edit the [characters] map of BEGIN.txt, and the colour maps below it to match;\n"
    "  keep each row at 80 cells between its bars\n"
    "  screenimage build BEGIN.txt BEGIN.BSV\n"
    "  screenimage show BEGIN.BSV\n"
    "and copy BEGIN.BSV into the folder the program runs in. Leave the cells the\n"
    "program writes on as black blanks (see screenimage(1)).\n"
    "\n"
    "show accepts any image for the colour text screen (segment 0xB800) and places it\n"
    "on a cleared screen, as the program does; dump takes whole-screen images only\n"
    "(offset 0, length 4000).\n"
    "\n"
    "Exit status: 0 done, 1 a file was refused or could not be read or written,\n"
    "2 wrong usage.\n";

// Returns the status as well, so that a command can report and leave in one statement.
int Refuse(const std::string& message)
{
    std::cerr << "screenimage: " << message << "\n";
    return kRefused;
}

// Like Refuse, but adds the usage text and gives status 2, so scripts can tell a wrong call from a
// bad file.
int WrongUsage(const std::string& message)
{
    std::cerr << "screenimage: " << message << "\n" << kUsage;
    return kWrongUsage;
}

// What went wrong reading `path`, from ReadWholeFile's answer.
std::string ReadProblem(const std::string& path, int error, bool read_failed)
{
    // Tested first, because on some systems a folder can be opened and fails only when read, which
    // would otherwise be called a read error.
    if (error == EISDIR) return path + ": is a folder, not a file";
    if (read_failed) return path + ": read error";
    return path + ": cannot be opened: " + std::strerror(error);
}

// Writes beside the target first, so that a failed write leaves no half file.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& problem)
{
    // In the same folder as the target, so the rename stays within one file system and needs no
    // copying.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing writes out what is still buffered, so a full disk may show only here. The stream
        // must be closed before its state is tested and the file renamed.
        if (out) out.close();
        if (!out) {
            // The text for errno is taken before the partial file is removed, as that call could
            // change errno.
            problem = path + ": cannot be written: " + std::strerror(errno);
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return false;
        }
    }
    std::error_code error;
    // Up to here an existing target is untouched; the rename puts the new file in its place.
    std::filesystem::rename(partial, path, error);
    if (error) {
        // The message must be built first, because the removal below reuses `error` and overwrites
        // it.
        problem = path + ": cannot be written: " + error.message();
        std::filesystem::remove(partial, error);
        return false;
    }
    return true;
}

// Reads an image file as the program would load it.
bool ReadImage(const std::string& path, std::string& bytes, ImageFile& file, std::string& problem)
{
    bool read_failed = false;
    if (const int error = ReadWholeFile(path, bytes, &read_failed); error != 0) {
        problem = ReadProblem(path, error, read_failed);
        return false;
    }
    // `file.data` points into `bytes`, which is why the caller owns both. `bytes` must not be
    // changed or destroyed while `file` is in use.
    if (!SplitImageFile(bytes, file, problem)) {
        problem = path + ": " + problem;
        return false;
    }
    return true;
}

int BuildImage(const std::string& source_path, const std::string& image_path)
{
    CellBuffer cells{};
    std::string problem;
    // The source is read completely before anything is written, so a refused source leaves an
    // existing image as it was.
    if (!ReadImageSourceFile(source_path, cells, problem)) return Refuse(problem);
    if (!WriteWholeFile(image_path, WholeScreenImage(cells), problem)) return Refuse(problem);
    return kDone;
}

int DumpImage(const std::string& image_path, const std::string* source_path)
{
    std::string bytes;
    ImageFile file;
    std::string problem;
    if (!ReadImage(image_path, bytes, file, problem)) return Refuse(problem);
    // The text form has no place for an offset or a length, so a partial image could not be
    // rebuilt from it.
    if (!IsWholeScreen(file.header, problem)) return Refuse(image_path + ": " + problem);
    // A notice, not a failure. It goes to standard error so that it does not mix with a source
    // written to standard output.
    if (file.trailing > 0)
        std::cerr << "screenimage: " << image_path << ": the " << file.trailing
                  << " bytes after the screen data are left out\n";
    // The zeros do not survive: the check above guarantees data for all 4000 bytes.
    CellBuffer cells{};
    PlaceImageData(file, cells);
    const std::string text = FormatImageSource(cells);
    if (!source_path) {
        // Without the flush a failed write could stay hidden in the buffer, and the test on the
        // next line would report success.
        std::cout << text << std::flush;
        return std::cout ? kDone : Refuse("standard output: cannot be written");
    }
    if (!WriteWholeFile(*source_path, text, problem)) return Refuse(problem);
    return kDone;
}

int ShowImageFile(const std::string& image_path)
{
    std::string bytes;
    ImageFile file;
    std::string problem;
    if (!ReadImage(image_path, bytes, file, problem)) return Refuse(problem);
    // An image may cover only part of the screen here, so the remaining cells need a defined
    // content.
    CellBuffer cells = BlankCells();
    PlaceImageData(file, cells);
    if (!ShowCells(cells, problem)) return Refuse(problem);
    return kDone;
}

// Extra operands are refused rather than ignored, so a mistyped call writes nothing.
int Run(const std::vector<std::string>& args)
{
    if (args.empty()) return WrongUsage("no command given");
    // Valid only because the empty list has been dealt with above.
    const std::string& command = args[0];
    const size_t operands = args.size() - 1;
    if (command == "--help" || command == "-h" || command == "help") {
        if (operands != 0) return WrongUsage("--help takes nothing after it");
        std::cout << kHelp;
        return kDone;
    }
    if (command == "--version") {
        if (operands != 0) return WrongUsage("--version takes nothing after it");
        std::cout << "screenimage " << kVersion << "\n";
        return kDone;
    }
    if (command == "build") {
        if (operands != 2) return WrongUsage("build takes a SOURCE and an IMAGE");
        return BuildImage(args[1], args[2]);
    }
    if (command == "dump") {
        if (operands < 1 || operands > 2) return WrongUsage("dump takes an IMAGE and perhaps a SOURCE");
        // A null pointer selects standard output. Otherwise it points into `args`, which outlives
        // the call.
        return DumpImage(args[1], operands == 2 ? &args[2] : nullptr);
    }
    if (command == "show") {
        if (operands != 1) return WrongUsage("show takes one IMAGE");
        return ShowImageFile(args[1]);
    }
    return WrongUsage("unknown command " + command);
}

}  // namespace
}  // namespace talvorin

int main(int argc, char** argv)
{
    // The program's own name is left out, so args[0] is the command.
    return talvorin::Run(std::vector<std::string>(argv + 1, argv + argc));
}
