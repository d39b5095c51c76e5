// What the renderer sends and how long a Show takes: the echo of one typed
// character, a full repaint, and the diff of a frame with one change or none.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "terminal/render.h"

namespace talvorin {
namespace {

using CellArray = std::array<uint8_t, kCellBufferBytes>;

TerminalCaps BenchCaps()
{
    TerminalCaps caps;
    LoadTerminalCaps("xterm-256color", true, caps);
    return caps;
}

void SetCell(CellArray& cells, int row, int column, uint8_t code, uint8_t attribute)
{
    const int i = ((row - 1) * kScreenColumns + column - 1) * 2;
    cells[i] = code;
    cells[i + 1] = attribute;
}

// A screen like the entry form: a double-line box, a few lines of text in
// two colours, the rest blank.
CellArray FormScreen()
{
    CellArray cells{};
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) SetCell(cells, r, c, ' ', 0x07);
    for (int c = 2; c < 80; ++c) {
        SetCell(cells, 1, c, 0xCD, 0x1F);
        SetCell(cells, 22, c, 0xCD, 0x1F);
    }
    for (int r = 2; r < 22; ++r) {
        SetCell(cells, r, 1, 0xBA, 0x1F);
        SetCell(cells, r, 80, 0xBA, 0x1F);
    }
    SetCell(cells, 1, 1, 0xC9, 0x1F);
    SetCell(cells, 1, 80, 0xBB, 0x1F);
    SetCell(cells, 22, 1, 0xC8, 0x1F);
    SetCell(cells, 22, 80, 0xBC, 0x1F);
    const char* labels[] = {"Date", "Customer name", "Item pawned", "Amount"};
    for (int k = 0; k < 4; ++k) {
        int c = 3;
        for (const char* p = labels[k]; *p != '\0'; ++p) SetCell(cells, 5 + k, c++, static_cast<uint8_t>(*p), 0x0E);
    }
    return cells;
}

// Every cell a different code and attribute: the worst a repaint can meet.
CellArray VariedScreen()
{
    CellArray cells{};
    uint32_t seed = 2024;
    for (size_t i = 0; i < cells.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        cells[i] = static_cast<uint8_t>(seed >> 16);
    }
    return cells;
}

DisplayFrame FrameOf(const CellArray& cells, bool shown = false, int row = 1, int column = 1)
{
    DisplayFrame frame;
    frame.cells = cells.data();
    frame.cursor_shown = shown;
    frame.cursor_row = row;
    frame.cursor_column = column;
    return frame;
}

// One typed character: the frame gains one cell and the cursor moves one
// column right, row after row (the line end to the next row included).
void BM_EchoTypedCharacter(benchmark::State& state)
{
    Renderer renderer(BenchCaps());
    CellArray cells = FormScreen();
    renderer.Show(FrameOf(cells, true, 1, 1));
    int row = 1;
    int column = 1;
    uint8_t letter = 'a';
    size_t bytes = 0;
    for (auto _ : state) {
        if (column > kScreenColumns) {
            column = 1;
            row = row % 24 + 1;
            if (row == 1) letter = static_cast<uint8_t>(letter == 'z' ? 'a' : letter + 1);
        }
        SetCell(cells, row, column, letter, 0x0E);
        ++column;
        const std::string out = renderer.Show(FrameOf(cells, true, row, column));
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_char"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EchoTypedCharacter);

void BM_FullRepaint(benchmark::State& state, CellArray (*make)())
{
    Renderer renderer(BenchCaps());
    const CellArray cells = make();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = renderer.Repaint(FrameOf(cells));
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_FullRepaint, form_screen, FormScreen);
BENCHMARK_CAPTURE(BM_FullRepaint, varied_screen, VariedScreen);

void BM_ShowOneChange(benchmark::State& state)
{
    Renderer renderer(BenchCaps());
    CellArray cells = FormScreen();
    renderer.Show(FrameOf(cells));
    int i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const int row = 3 + i % 15;
        const int column = 10 + (i * 7) % 60;
        SetCell(cells, row, column, static_cast<uint8_t>('A' + i % 26), 0x0E);
        ++i;
        const std::string out = renderer.Show(FrameOf(cells));
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShowOneChange);

void BM_ShowNothingChanged(benchmark::State& state)
{
    Renderer renderer(BenchCaps());
    const CellArray cells = FormScreen();
    renderer.Show(FrameOf(cells, true, 5, 20));
    for (auto _ : state) {
        const std::string out = renderer.Show(FrameOf(cells, true, 5, 20));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ShowNothingChanged);

void BM_ScrollOneRow(benchmark::State& state)
{
    Renderer renderer(BenchCaps());
    CellArray cells = FormScreen();
    DisplayFrame frame = FrameOf(cells);
    renderer.Show(frame);
    size_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        // The model's scroll of rows 1 to 24, one new text line on row 24.
        for (int i = 0; i < 23 * 160; ++i) cells[i] = cells[i + 160];
        for (int c = 1; c <= 80; ++c) SetCell(cells, 24, c, ' ', 0x07);
        SetCell(cells, 24, 1, static_cast<uint8_t>('A' + n++ % 26), 0x07);
        ++frame.scrolls;
        const std::string out = renderer.Show(frame);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScrollOneRow);

}  // namespace
}  // namespace talvorin

BENCHMARK_MAIN();
