// Looks for the inputs that make the search work the most for each byte it
// passes: n the looked file's bytes, m the pattern's. Two ways to weigh a
// shape. Counted: the work of the engine as built here, weighed by about what
// each part costs in time against reading a byte from the page cache (bytes
// read, a third of the bytes passed in bulk, 20 for each byte stepped, 160
// for each vector call, 400 for each stop of the scanner), over (n + m), so
// that the weight comes near ploc's time over the time to read both files;
// the bounds that the engine states hold each count apart. Timed: the shape
// grown to a looked file of 64 MiB, and a built ploc's whole-process time
// on its files over the time dd takes to read them, as bench/run-bench
// measures (the median of five runs' ratios, each run's commands side by
// side; of nine for each new worst).
// A shape is a short line of numbers (a unit, how the pattern is made of
// it, a lead or a run of the unit at both ends, flaws, how the looked file
// is pieced: copies, flawed copies, runs flawed at random gaps), so that
// every figure it prints can be made again.
//
//   worst_work climb SEED MINUTES [two-way]   hill-climbs from random shapes
//   worst_work shape 'LINE' [two-way]         runs one shape, as printed
//   worst_work files 'LINE' FOLDER            writes its files (FOLDER made
//                                             if missing), to time ploc on
//   worst_work timed SEED MINUTES PLOC        hill-climbs by ploc's time
//   worst_work timed-shape 'LINE' PLOC        times one shape
//
// Counted, each shape runs the engine as built, or with the two-way search
// alone, on files in memory; timed, ploc runs on files in a temporary
// folder. Every answer is checked against the tests' plain search. A climb
// prints each new worst as "worst W: LINE" with its counts or times; any
// shape past a bound is printed as "past a bound: LINE", any wrong answer as
// "wrong: LINE", and the exit status is then 1. The timed ways run on POSIX
// hosts alone.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "search/engine.hpp"
#include "search/vector_level.hpp"
#include "tests/memory_search.hpp"
#include "tests/plain_search.hpp"

namespace {

constexpr long block = static_cast<long>(file_block_size);
constexpr int unit_kinds = 9;
constexpr int piece_kinds = 12;
constexpr int most_pieces = 12;
constexpr int most_flaws = 3;

// One piece of the looked file; at is a fraction of the pattern or unit.
struct Piece {
    int kind = 0;  // see piece_bytes
    double at = 0;
    int copies = 1;
    int flip = 1;  // the byte a flaw is made with, by exclusive or
};

struct Shape {
    long unit_size = 1;
    int unit_kind = 0;  // see make_unit
    long lead_size = 0;  // bytes of another unit before the pattern's units
    int lead_kind = 0;
    // Or, over a half of the pattern at most, the share of it that one run of
    // the unit takes at each end, around bytes of the lead's kind: the run
    // less whole units are borders, and copies that far apart stand at
    // distances of a little over half the pattern that change.
    double border = 0;
    long pattern_size = 2 * block + 1;
    int first_flip = 0;  // the pattern's first byte changed, or 0
    int flaw_count = 0;
    double flaw_at[most_flaws] = {};
    int flaw_flip[most_flaws] = {1, 1, 1};
    long looked_size = 2 * block + 1;  // from the pattern's size to five times it
    int piece_count = 1;
    Piece pieces[most_pieces];
    unsigned seed = 1;
};

using Bytes = std::string;

Bytes make_unit(long size, int kind, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes unit(static_cast<std::size_t>(size), '\0');
    if (unit.empty()) return unit;
    switch (kind) {
    case 0:  // random bytes
        for (auto& c : unit) c = static_cast<char>(random() & 255);
        break;
    case 1:  // two letters
        for (auto& c : unit) c = static_cast<char>('a' + (random() & 1));
        break;
    case 2:  // three letters
        for (auto& c : unit) c = static_cast<char>('a' + random() % 3);
        break;
    case 3:  // zeros and a one
        unit.back() = 1;
        break;
    case 4: {  // a b aa b aaa b ...
        std::size_t i = 0;
        for (std::size_t run = 1; i < unit.size(); ++run) {
            for (std::size_t j = 0; j < run && i < unit.size(); ++j) unit[i++] = 'a';
            if (i < unit.size()) unit[i++] = 'b';
        }
        break;
    }
    case 5:  // abab with one byte changed in the middle
        for (std::size_t i = 0; i < unit.size(); ++i) unit[i] = i % 2 ? 'b' : 'a';
        if (unit.size() > 2) unit[unit.size() / 2] ^= 3;
        break;
    case 6:  // random bytes below 255, ending in the one 255
        for (auto& c : unit) c = static_cast<char>(random() % 255);
        unit.back() = static_cast<char>(255);
        break;
    case 8: {  // a permutation of all 256 bytes, repeated
        char bytes[256];
        for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
        for (int i = 255; i > 0; --i) std::swap(bytes[i], bytes[random() % static_cast<unsigned>(i + 1)]);
        for (std::size_t i = 0; i < unit.size(); ++i) unit[i] = bytes[i % 256];
        break;
    }
    default:  // runs of two to four letters, as in a bitmap
        for (std::size_t i = 0; i < unit.size();) {
            const char letter = static_cast<char>(0x40 * (random() % (2 + seed % 3)));
            for (std::size_t run = 1 + random() % 40; run > 0 && i < unit.size(); --run) unit[i++] = letter;
        }
        break;
    }
    return unit;
}

void flaw(Bytes& bytes, std::size_t at, int flip)
{
    if (!bytes.empty()) bytes[std::min(at, bytes.size() - 1)] ^= static_cast<char>(flip);
}

// Copies of the bytes, each flawed at a place drawn at random, each place as
// likely: near copies whose flaws are nowhere in particular.
Bytes flawed_anywhere(const Bytes& bytes, int copies, int flip, std::mt19937& random)
{
    Bytes out;
    for (int k = 0; k < copies; ++k) {
        const std::size_t start = out.size();
        out += bytes;
        flaw(out, start + random() % bytes.size(), flip);
    }
    return out;
}

// The looked file's pieces: the unit's copies; a flawed copy of the pattern;
// a suffix or a prefix of the pattern; the lead and a unit; a prefix of the
// pattern with its first byte changed; the unit with a byte put in or taken
// out, so that the copies after it stand a byte off; the pattern from one of
// its borders on, so that after a copy the next one stands a period on; the
// unit's copies for a stretch, flawed at random gaps of 1 to a share of the
// pattern's size (a run or a short period with flaws too close for the
// pattern to stand between); copies of the pattern, or of the unit, each
// flawed anywhere. The last three draw their flaws from random, and make
// pieces of 4096 bytes and more, so that a looked file of a short pattern's
// near copies is made of few of them.
Bytes piece_bytes(const Piece& piece, const Bytes& pattern, const Bytes& unit, const Bytes& lead,
                  std::size_t border, std::mt19937& random)
{
    constexpr std::size_t least_drawn = 4096;
    const auto in_pattern = static_cast<std::size_t>(piece.at * static_cast<double>(pattern.size() - 1));
    const auto in_unit = static_cast<std::size_t>(piece.at * static_cast<double>(unit.size() - 1));
    Bytes bytes;
    switch (piece.kind) {
    case 0:
        for (int k = 0; k < piece.copies; ++k) bytes += unit;
        break;
    case 1:
        bytes = pattern;
        flaw(bytes, in_pattern, piece.flip);
        break;
    case 2:
        bytes = pattern.substr(in_pattern);
        break;
    case 3:
        bytes = pattern.substr(0, in_pattern + 1);
        break;
    case 4:
        bytes = lead + unit;
        break;
    case 5:
        bytes = pattern.substr(0, in_pattern + 1);
        flaw(bytes, 0, piece.flip);
        break;
    case 6:
        bytes = unit;
        bytes.insert(in_unit, 1, static_cast<char>(piece.flip));
        break;
    case 7:
        bytes = unit;
        if (bytes.size() > 1) bytes.erase(in_unit, 1);
        break;
    case 9: {
        const std::size_t size = static_cast<std::size_t>(piece.copies) * std::max(pattern.size(), least_drawn);
        while (bytes.size() < size) bytes += unit;
        bytes.resize(size);
        const auto longest_gap = std::max<std::size_t>(1, static_cast<std::size_t>(piece.at * static_cast<double>(pattern.size())));
        std::size_t last_flawed = size;
        for (std::size_t at = random() % longest_gap; at < size; at += 1 + random() % longest_gap) {
            flaw(bytes, at, piece.flip);
            last_flawed = at;
        }
        // The last byte flawed too, so that the gap to the next piece's first flaw is as short.
        if (last_flawed != size - 1) flaw(bytes, size - 1, piece.flip);
        break;
    }
    case 10:
    case 11: {
        const Bytes& copied = piece.kind == 10 ? pattern : unit;
        const auto copies = static_cast<int>(std::max<std::size_t>(1, least_drawn / copied.size()));
        bytes = flawed_anywhere(copied, piece.copies * copies, piece.flip, random);
        break;
    }
    default: {
        const std::size_t whole_units = border / unit.size();
        const auto less = static_cast<std::size_t>(piece.at * static_cast<double>(whole_units));
        bytes = pattern.substr(border > 0 ? border - less * unit.size() : in_pattern);
        break;
    }
    }
    return bytes;
}

void build(const Shape& shape, Bytes& pattern, Bytes& looked)
{
    const Bytes unit = make_unit(shape.unit_size, shape.unit_kind, shape.seed);
    const Bytes lead = make_unit(shape.lead_size, shape.lead_kind, shape.seed * 7 + 1);
    std::mt19937 flaws_random(shape.seed * 11 + 5);
    const auto m = static_cast<std::size_t>(shape.pattern_size);
    const auto border = static_cast<std::size_t>(shape.border * static_cast<double>(m));
    if (border > 0) {
        Bytes run;
        while (run.size() < border) run += unit;
        run.resize(border);
        pattern = run + make_unit(static_cast<long>(m - 2 * border), shape.lead_kind, shape.seed * 3 + 2) + run;
    } else {
        pattern = lead;
        while (pattern.size() < m) pattern += unit;
    }
    pattern.resize(m);
    if (shape.first_flip != 0) flaw(pattern, 0, shape.first_flip);
    for (int f = 0; f < shape.flaw_count; ++f)
        flaw(pattern, static_cast<std::size_t>(shape.flaw_at[f] * static_cast<double>(m - 1)), shape.flaw_flip[f]);
    const auto n = static_cast<std::size_t>(std::max(shape.looked_size, shape.pattern_size));
    looked.clear();
    for (int i = 0; looked.size() < n; ++i)
        looked += piece_bytes(shape.pieces[i % shape.piece_count], pattern, unit, lead, border, flaws_random);
    looked.resize(n);
}

// ---- A shape as one line ------------------------------------------------------

std::string shape_line(const Shape& shape)
{
    char text[1024];
    int length = std::snprintf(text, sizeof text, "u=%ld:%d lead=%ld:%d border=%.17g m=%ld first=%d n=%ld seed=%u flaws=",
                               shape.unit_size, shape.unit_kind, shape.lead_size, shape.lead_kind,
                               shape.border, shape.pattern_size, shape.first_flip, shape.looked_size, shape.seed);
    for (int f = 0; f < shape.flaw_count; ++f)
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%s%.17g:%d",
                                f ? "," : "", shape.flaw_at[f], shape.flaw_flip[f]);
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " pieces=");
    for (int i = 0; i < shape.piece_count; ++i) {
        const Piece& piece = shape.pieces[i];
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%s%d:%.17g:%d:%d",
                                i ? "," : "", piece.kind, piece.at, piece.copies, piece.flip);
    }
    return text;
}

// Reads a line that shape_line made; false where it is not one.
bool read_shape_line(const char* line, Shape& shape)
{
    int used = 0;
    if (std::sscanf(line, "u=%ld:%d lead=%ld:%d border=%lf m=%ld first=%d n=%ld seed=%u flaws=%n", &shape.unit_size,
                    &shape.unit_kind, &shape.lead_size, &shape.lead_kind, &shape.border, &shape.pattern_size, &shape.first_flip,
                    &shape.looked_size, &shape.seed, &used) != 9)
        return false;
    const char* at = line + used;
    shape.flaw_count = 0;
    while (shape.flaw_count < most_flaws &&
           std::sscanf(at, "%lf:%d%n", &shape.flaw_at[shape.flaw_count], &shape.flaw_flip[shape.flaw_count],
                       &used) == 2) {
        ++shape.flaw_count;
        at += used;
        if (*at == ',') ++at;
    }
    if (std::strncmp(at, " pieces=", 8) != 0) return false;
    at += 8;
    shape.piece_count = 0;
    while (shape.piece_count < most_pieces) {
        Piece& piece = shape.pieces[shape.piece_count];
        if (std::sscanf(at, "%d:%lf:%d:%d%n", &piece.kind, &piece.at, &piece.copies, &piece.flip, &used) != 4)
            break;
        ++shape.piece_count;
        at += used;
        if (*at == ',') ++at;
    }
    return shape.piece_count > 0 && shape.unit_size > 0 && shape.pattern_size > 0 && *at == '\0';
}

// ---- Running a shape --------------------------------------------------------

unsigned char chunk_buffer[file_block_size];
unsigned char window_buffer[file_block_size];

// What a shape cost, by either way of weighing it.
struct Run {
    double work;  // the weight, about the time over the time to read both files
    bool right;
    bool within;  // within the engine's bounds (a timed run is not counted)
    std::string details;  // the counts or the times behind the weight
};

// ---- Counted: the one place that reads the engine's work counters ----------

bool two_way_alone = false;

Run counted_run(const Shape& shape, int /*runs*/)
{
    Bytes pattern, looked;
    build(shape, pattern, looked);
    engine_settings = two_way_alone ? EngineSettings{2 * block, false} : EngineSettings{};
    MemoryFile pattern_file{{pattern.begin(), pattern.end()}};
    MemoryFile looked_file{{looked.begin(), looked.end()}};
    const CountedSearch counted = search_memory_files(pattern_file, looked_file, 0, chunk_buffer, window_buffer);
    const auto n = static_cast<long>(looked.size());
    const auto m = static_cast<long>(pattern.size());
    const auto bytes = static_cast<double>(n + m);
    const auto per_byte = [bytes](std::int64_t count) { return static_cast<double>(count) / bytes; };
    const WorkCount& work = counted.work;
    const double weight = per_byte(counted.bytes_read) + per_byte(work.bytes_in_bulk) / 3 +
                          20 * per_byte(work.bytes_stepped) + 160 * per_byte(work.vector_calls) +
                          400 * per_byte(work.scanner_stops);
    char text[200];
    std::snprintf(text, sizeof text, "n %ld m %ld: read %.3f, bulk %.3f, stepped %.4f, calls %.4f, stops %.5f a byte", n,
                  m, per_byte(counted.bytes_read), per_byte(work.bytes_in_bulk), per_byte(work.bytes_stepped),
                  per_byte(work.vector_calls), per_byte(work.scanner_stops));
    return {weight, counted.opened && counted.offset == plain_search(pattern, looked, 0),
            within_bounds(counted, n, m), text};
}

// ---- Files of a shape ------------------------------------------------------------

bool write_file(const std::filesystem::path& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return (file == nullptr || std::fclose(file) == 0) && written;
}

bool write_shape_files(const std::filesystem::path& folder, const Bytes& pattern, const Bytes& looked)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (write_file(folder / "pattern", pattern) && write_file(folder / "looked", looked)) return true;
    std::fprintf(stderr, "worst_work: cannot write the files in %s\n", folder.string().c_str());
    return false;
}

// ---- Timed: a built ploc's whole runs over dd's reads (POSIX hosts) ----------

#if !defined(_WIN32)
std::string timed_ploc;
std::filesystem::path timed_folder;

// The wall time of one run of the program, its output kept where asked; a
// negative time where it did not run or did not end by itself.
double run_seconds(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    int pipe_ends[2] = {-1, -1};
    if (output != nullptr && pipe(pipe_ends) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const bool spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        close(pipe_ends[1]);
        char buffer[256];
        for (ssize_t got; spawned && (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
            output->append(buffer, static_cast<std::size_t>(got));
        close(pipe_ends[0]);
    }
    int status = 0;
    if (!spawned || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ploc on the shape's files over the time dd takes to read both (each file's
// dd less one of an empty file), each command in turn: the median of the
// runs' ratios.
Run timed_run(const Shape& shape, int runs)
{
    Bytes pattern, looked;
    build(shape, pattern, looked);
    const auto n = static_cast<long>(looked.size());
    const auto m = static_cast<long>(pattern.size());
    const std::string pattern_path = (timed_folder / "pattern").string();
    const std::string looked_path = (timed_folder / "looked").string();
    if (!write_shape_files(timed_folder, pattern, looked) || !write_file(timed_folder / "empty", {})) std::exit(2);
    const std::vector<std::string> ploc = {timed_ploc, pattern_path, looked_path};
    std::string answer;
    run_seconds(ploc, &answer);
    const bool right = answer == "SET PLOC=" + std::to_string(plain_search(pattern, looked, 0) + 1) + "\r\n";
    const auto dd = [](const std::string& path) {
        return std::vector<std::string>{"dd", "if=" + path, "bs=64512", "of=/dev/null", "status=none"};
    };
    const std::vector<std::string> commands[] = {ploc, dd(looked_path), dd(pattern_path), dd((timed_folder / "empty").string())};
    std::vector<double> ploc_times, reads, ratios;
    for (int run = 0; run < runs; ++run) {
        double times[4];
        for (int k = 0; k < 4; ++k) times[k] = run_seconds(commands[k]);
        ploc_times.push_back(times[0]);
        reads.push_back(times[1] + times[2] - times[3]);
        // Each run's own ratio: a stretch of load that slows one command
        // weighs on one ratio, not on the read of every run.
        ratios.push_back(times[0] > 0 && reads.back() > 0 ? times[0] / reads.back() : 0);
    }
    char text[200];
    std::snprintf(text, sizeof text, "n %ld m %ld: ploc %.1f ms, read %.1f ms", n, m, 1000 * median(ploc_times),
                  1000 * median(reads));
    return {median(ratios), right, true, text};
}
#endif

// ---- The climb -----------------------------------------------------------------

std::mt19937 climb_random;

double fraction() { return std::uniform_real_distribution<double>(0, 1)(climb_random); }
int below(int limit) { return static_cast<int>(climb_random() % static_cast<unsigned>(limit)); }
int flip() { return 1 + below(255); }

Piece random_piece() { return {below(piece_kinds), fraction(), 1 + below(4), flip()}; }

// Patterns of a byte to 20 blocks (a third of them held whole, a quarter
// of a few hundred bytes), units from a byte to 14 blocks (often a little
// off a whole number of blocks, or a few bytes: runs and short periods),
// looked files of 1 to 5 patterns and at least four windows; two in five
// start in a family where candidates come dense (runs and short periods
// flawed at random gaps, near copies flawed anywhere). A timed climb grows
// every looked file to its size and takes patterns to 130 blocks.
long largest_pattern = 20 * block;
long timed_looked_size = 0;  // a timed climb's, or 0

long smallest_looked(long pattern_size) { return std::max(pattern_size, 4 * 393216L); }

long looked_size_for(long pattern_size, double share)
{
    if (timed_looked_size > 0) return std::max(timed_looked_size, pattern_size);
    return std::max(smallest_looked(pattern_size), static_cast<long>(static_cast<double>(pattern_size) * (1 + 4 * share)));
}

Shape random_shape()
{
    Shape shape;
    shape.unit_size = 1 + static_cast<long>(climb_random() % (14 * block));
    if (below(3) == 0) shape.unit_size = block * (1 + below(12)) + below(3) - 1;
    if (below(4) == 0) shape.unit_size = 1 + below(5000);
    if (below(4) == 0) shape.unit_size = 1 + below(8);
    shape.unit_kind = below(unit_kinds);
    shape.lead_size = below(2) ? 0 : static_cast<long>(climb_random() % (8 * block));
    shape.lead_kind = below(unit_kinds);
    if (below(3) == 0) shape.border = 0.5 * fraction();
    shape.pattern_size = below(3) == 0 ? 1 + static_cast<long>(climb_random() % (2 * block))
                                       : 2 * block + 1 + static_cast<long>(climb_random() % (largest_pattern - 2 * block));
    if (below(4) == 0) shape.pattern_size = 1 + below(300);
    shape.first_flip = below(2) ? 0 : flip();
    shape.flaw_count = below(most_flaws + 1);
    for (int f = 0; f < most_flaws; ++f) {
        shape.flaw_at[f] = fraction();
        shape.flaw_flip[f] = flip();
    }
    shape.looked_size = looked_size_for(shape.pattern_size, fraction());
    shape.piece_count = 1 + below(most_pieces);
    for (auto& piece : shape.pieces) piece = random_piece();
    shape.seed = climb_random();
    switch (below(5)) {
    case 0:  // a run or a short period, flawed at random gaps too close for the pattern
        shape.unit_size = 1 + below(8);
        shape.pattern_size = shape.unit_size + below(300);
        shape.piece_count = 1 + below(3);
        for (int i = 0; i < shape.piece_count; ++i) shape.pieces[i] = {9, 0.5 + 0.5 * fraction(), 1 + below(4), flip()};
        break;
    case 1:  // near copies of a short pattern or of its unit, each flawed anywhere
        shape.pattern_size = 1 + below(below(2) ? 300 : 20000);
        if (below(2)) shape.unit_size = shape.pattern_size;
        shape.piece_count = 1 + below(3);
        for (int i = 0; i < shape.piece_count; ++i) shape.pieces[i] = {10 + below(2), fraction(), 1 + below(4), flip()};
        break;
    default:
        return shape;
    }
    shape.lead_size = 0;
    shape.border = 0;
    shape.looked_size = looked_size_for(shape.pattern_size, fraction());
    return shape;
}

Shape mutated(Shape shape)
{
    auto scaled = [](double value, double spread) { return value * (1 - spread + 2 * spread * fraction()); };
    switch (below(13)) {
    case 0:
        shape.unit_size = std::clamp(static_cast<long>(scaled(static_cast<double>(shape.unit_size), 0.2)), 1L,
                                     14 * block);
        break;
    case 1: shape.unit_kind = below(unit_kinds); break;
    case 2:
        shape.lead_size = below(3) == 0 ? 0
                                        : std::min(static_cast<long>(scaled(static_cast<double>(shape.lead_size + 1), 0.3)),
                                                   8 * block);
        break;
    case 3:
        shape.pattern_size =
            std::clamp(static_cast<long>(scaled(static_cast<double>(shape.pattern_size), 0.15)), 1L, largest_pattern);
        break;
    case 4: shape.first_flip = below(2) ? 0 : flip(); break;
    case 5: shape.flaw_count = below(most_flaws + 1); break;
    case 6: {
        double& at = shape.flaw_at[below(most_flaws)];
        at = std::clamp(at + (fraction() - 0.5) * 0.1, 0.0, 1.0);
        break;
    }
    case 7:
        shape.looked_size = std::clamp(static_cast<long>(scaled(static_cast<double>(shape.looked_size), 0.2)),
                                       smallest_looked(shape.pattern_size),
                                       std::max(5 * shape.pattern_size, smallest_looked(shape.pattern_size)));
        break;
    case 8: shape.piece_count = 1 + below(most_pieces); break;
    case 9: shape.pieces[below(most_pieces)] = random_piece(); break;
    case 10: {
        double& at = shape.pieces[below(most_pieces)].at;
        at = std::clamp(at + (fraction() - 0.5) * 0.05, 0.0, 1.0);
        break;
    }
    case 11: shape.border = below(3) == 0 ? 0 : std::min(0.5, scaled(shape.border + 0.01, 0.1)); break;
    default: shape.seed = climb_random(); break;
    }
    if (timed_looked_size > 0) shape.looked_size = looked_size_for(shape.pattern_size, 0);
    return shape;
}

bool report_faults(const Shape& shape, const Run& run)
{
    if (!run.right) std::printf("wrong: %s\n", shape_line(shape).c_str());
    if (!run.within) std::printf("past a bound (%s): %s\n", run.details.c_str(), shape_line(shape).c_str());
    return !run.right || !run.within;
}

using Measure = Run (*)(const Shape&, int runs);

// From each random start, steps_from_each_start mutations, each kept where
// it weighs as much or more; each start's last shape is measured again with
// closer_runs before it counts as a new worst.
int climb(unsigned seed, long minutes, Measure measure, int steps_from_each_start, int runs, int closer_runs)
{
    climb_random.seed(seed);
    const std::time_t end = std::time(nullptr) + 60 * minutes;
    double worst = 0;
    long shapes = 0;
    bool faults = false;
    while (std::time(nullptr) < end) {
        Shape shape = random_shape();
        Run run = measure(shape, runs);
        ++shapes;
        faults |= report_faults(shape, run);
        for (int step = 0; step < steps_from_each_start && std::time(nullptr) < end; ++step) {
            const Shape next = mutated(shape);
            const Run next_run = measure(next, runs);
            ++shapes;
            faults |= report_faults(next, next_run);
            if (next_run.work >= run.work) {
                shape = next;
                run = next_run;
            }
        }
        if (run.work > worst && closer_runs > runs) run = measure(shape, closer_runs);
        if (run.work > worst) {
            worst = run.work;
            std::printf("worst %.4f after %ld shapes (%s): %s\n", worst, shapes, run.details.c_str(),
                        shape_line(shape).c_str());
            std::fflush(stdout);
        }
    }
    std::printf("done: %ld shapes, worst %.4f\n", shapes, worst);
    return faults ? 1 : 0;
}

int print_run(const Run& run)
{
    std::printf("%.4f (%s), %s%s\n", run.work, run.details.c_str(), run.right ? "right" : "WRONG",
                run.within ? "" : ", PAST A BOUND");
    return run.right && run.within ? 0 : 1;
}

#if !defined(_WIN32)
// The timed ways, in a folder of their own that goes at the end.
int timed(int argc, char** argv)
{
    constexpr int runs = 5, closer_runs = 9;
    Shape shape;
    const bool climbing = argc == 5 && std::strcmp(argv[1], "timed") == 0;
    if (!climbing && !(argc == 4 && std::strcmp(argv[1], "timed-shape") == 0 && read_shape_line(argv[2], shape)))
        return -1;
    timed_ploc = argv[argc - 1];
    timed_folder = std::filesystem::temp_directory_path() / ("worst-work-" + std::to_string(getpid()));
    int status = 0;
    if (climbing) {
        timed_looked_size = 64L << 20;
        largest_pattern = 130 * block;
        status = climb(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), std::strtol(argv[3], nullptr, 10),
                       timed_run, 25, runs, closer_runs);
    } else {
        status = print_run(timed_run(shape, closer_runs));
    }
    std::error_code ignored;
    std::filesystem::remove_all(timed_folder, ignored);
    return status;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    use_vector_level(VectorLevel::best);
#if !defined(_WIN32)
    if (const int status = timed(argc, argv); status >= 0) return status;
#endif
    two_way_alone = argc > 1 && std::strcmp(argv[argc - 1], "two-way") == 0;
    const int given = argc - (two_way_alone ? 1 : 0);
    if (given == 4 && std::strcmp(argv[1], "climb") == 0)
        return climb(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), std::strtol(argv[3], nullptr, 10),
                     counted_run, 150, 1, 1);
    Shape shape;
    if (given == 3 && std::strcmp(argv[1], "shape") == 0 && read_shape_line(argv[2], shape))
        return print_run(counted_run(shape, 1));
    if (given == 4 && std::strcmp(argv[1], "files") == 0 && read_shape_line(argv[2], shape)) {
        Bytes pattern, looked;
        build(shape, pattern, looked);
        return write_shape_files(argv[3], pattern, looked) ? 0 : 2;
    }
    std::fprintf(stderr, "usage: worst_work climb SEED MINUTES [two-way]\n"
                         "       worst_work shape 'LINE' [two-way]\n"
                         "       worst_work files 'LINE' FOLDER   (writes FOLDER/pattern and FOLDER/looked)\n"
                         "       worst_work timed SEED MINUTES PLOC\n"
                         "       worst_work timed-shape 'LINE' PLOC\n");
    return 2;
}
