// Speed and memory of the codec and of the whole conversion run, beside the
// same run done by a peer built on stb_image and stb_image_write.
//
//   tga-bench [--side=N] [--rounds=R] [google benchmark flags]
//
// Pictures are drawn by the benchmark itself, N x N (4096 unless told), and
// written in every variant into a temporary folder. Decode and encode figures are MB/s
// of colour-array bytes, summed up at the end with their ratio to memcpy of
// the same bytes. Then the whole conversion run: tga-reader, the stb peer
// and tga-bound (the traffic no conversion can avoid) run as processes in
// turn, round after round (R, 9 unless told), each in a folder of its own
// that holds test.tga from its last run; the table gives wall-clock
// medians, the ratios to the bound and to the peer, on one core and on
// three, and peak resident memory.

#include "Pictures.h"
#include "TgaFiles.h"
#include "core/Downscale.h"
#include "core/Workers.h"
#include "tga/TGA.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <algorithm>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int32_t gSide = 4096;
int gRounds = 9;
size_t gPictureBytes = 0;

std::string gFolder;
std::string gReader;
std::string gPeer;
std::string gBound;

std::string FilePath(const std::string& name) { return gFolder + "/" + name + ".tga"; }

// The inputs of the peer comparison.
const char* const kProcessInputs[] = {"photo_rgb24",     "photo_rgb32",       "photo_rgb24_rle", "photo_rgb32_rle",
                                      "photo_grey8",     "photo_grey8_rle",   "photo_mapped8",   "photo_mapped8_rle",
                                      "flat_rgb24",      "flat_rgb32"};

void MakeFiles()
{
    const CColorArray photo = DrawPicture(PictureKind::Photo, gSide, gSide);
    const CColorArray flat = DrawPicture(PictureKind::Flat, gSide, gSide);
    for (const TgaVariant& v : kTgaVariants)
        WriteBytes(FilePath(std::string("photo_") + v.name), VariantFile(v, photo.Get(), gSide, gSide));
    for (const char* name : {"rgb24", "rgb32", "rgb32_rle"})
        for (const TgaVariant& v : kTgaVariants)
            if (std::strcmp(v.name, name) == 0)
                WriteBytes(FilePath(std::string("flat_") + v.name), VariantFile(v, flat.Get(), gSide, gSide));
}

void SetRate(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(gPictureBytes, 1), to(gPictureBytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), gPictureBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gPictureBytes));
}

// One read of a picture array, on one thread: what any use of the picture
// costs at least.
void BM_ReadArray(benchmark::State& state)
{
    const CColorArray photo = DrawPicture(PictureKind::Photo, gSide, gSide);
    const auto* words = reinterpret_cast<const uint8_t*>(photo.Get());
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t i = 0; i < gPictureBytes; i += sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, words + i, sizeof word);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetRate(state, gPictureBytes);
}

// The viewer's copy of a picture that fits into its framebuffer, by bands of
// rows on the worker threads.
void BM_FramebufferCopy(benchmark::State& state)
{
    const CColorArray photo = DrawPicture(PictureKind::Photo, gSide, gSide);
    CColorArray framebuffer(ColorCount(gSide, gSide));
    const size_t rowBytes = size_t(gSide) * sizeof(CColor);
    for (auto _ : state) {
        RunInParts(size_t(gSide), gPictureBytes, [&](size_t first, size_t end) {
            for (size_t y = first; y < end; ++y)
                std::memcpy(framebuffer.Get() + y * gSide, photo.Get() + y * gSide, rowBytes);
        });
        benchmark::ClobberMemory();
    }
    SetRate(state, gPictureBytes);
}

// A picture larger than the screen averaged down into a window of 1080 rows,
// as the viewer shows it.
void BM_Downscale(benchmark::State& state)
{
    const CColorArray photo = DrawPicture(PictureKind::Photo, gSide, gSide);
    const int32_t side = std::min(gSide, 1080);
    CColorArray window(ColorCount(side, side));
    for (auto _ : state) {
        if (!Downscale(photo.Get(), gSide, gSide, window.Get(), side, side))
            state.SkipWithError("out of memory");
        benchmark::ClobberMemory();
    }
    SetRate(state, gPictureBytes);
}

// A panorama wider than any texture, 20000 x 300, averaged into the 1920 x 29
// window a 1920 x 1080 screen gives it.
void BM_DownscalePanorama(benchmark::State& state)
{
    const int32_t width = 20000, height = 300, outWidth = 1920, outHeight = 29;
    const CColorArray panorama = DrawPicture(PictureKind::Photo, width, height);
    CColorArray window(ColorCount(outWidth, outHeight));
    for (auto _ : state) {
        if (!Downscale(panorama.Get(), width, height, window.Get(), outWidth, outHeight))
            state.SkipWithError("out of memory");
        benchmark::ClobberMemory();
    }
    SetRate(state, ColorCount(width, height) * sizeof(CColor));
}

void BM_Decode(benchmark::State& state, std::string name)
{
    const std::string path = FilePath(name);
    for (auto _ : state) {
        int32_t width = 0, height = 0;
        CColor* pixels = gTGA.Load(path.c_str(), width, height);
        benchmark::DoNotOptimize(pixels);
        ReleaseColorArray(pixels, ColorCount(width, height));
    }
    SetRate(state, gPictureBytes);
}

// The same, but every decode gets memory no picture has used before: the
// block of the previous picture, which the colour-array allocator keeps for
// the next array of its size, is held aside while the clock runs.
void BM_DecodeFresh(benchmark::State& state, std::string name)
{
    const std::string path = FilePath(name);
    for (auto _ : state) {
        state.PauseTiming();
        CColor* holder = NewColorArray(ColorCount(gSide, gSide));
        state.ResumeTiming();
        int32_t width = 0, height = 0;
        CColor* pixels = gTGA.Load(path.c_str(), width, height);
        benchmark::DoNotOptimize(pixels);
        state.PauseTiming();
        ReleaseColorArray(pixels, ColorCount(width, height));
        ReleaseColorArray(holder, ColorCount(gSide, gSide));
        state.ResumeTiming();
    }
    SetRate(state, gPictureBytes);
}

// Where the encoder alone writes: a null device of the benchmark's own
// folder, so that the figure is not the page cache's; where this user may
// not make one (only root may), a file there, whose figure then holds the
// page cache's copy too. The system's /dev/null is never written: a fault in
// the replacement would reach it.
std::string EncoderSink()
{
    const std::string device = gFolder + "/null";
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        return device;
    return gFolder + "/encoded.tga";
}

// The encoder alone, into EncoderSink. The pictures: the photo, the flat one,
// and the photo's grey decode, whose rows are mostly short packets.
void BM_Encode(benchmark::State& state, std::string picture, bool rle)
{
    const std::string sink = EncoderSink();
    int32_t width = gSide, height = gSide;
    const CColorArray drawn = picture == "flat"    ? DrawPicture(PictureKind::Flat, gSide, gSide)
                              : picture == "photo" ? DrawPicture(PictureKind::Photo, gSide, gSide)
                                                   : CColorArray();
    CColor* loaded = drawn.Get() == nullptr ? gTGA.Load(FilePath("photo_grey8").c_str(), width, height) : nullptr;
    const CColor* pixels = loaded != nullptr ? loaded : drawn.Get();
    for (auto _ : state)
        gTGA.Save(sink.c_str(), width, height, pixels, rle);
    ReleaseColorArray(loaded, ColorCount(width, height));
    std::filesystem::remove(sink);
    SetRate(state, gPictureBytes);
}

// The conversion run in this process: decode, encode run-length, decode.
void BM_Convert(benchmark::State& state, std::string name)
{
    const std::string input = FilePath(name);
    const std::string output = gFolder + "/converted.tga";
    for (auto _ : state) {
        int32_t width = 0, height = 0;
        CColor* first = gTGA.Load(input.c_str(), width, height);
        gTGA.Save(output.c_str(), width, height, first, true);
        ReleaseColorArray(first, ColorCount(width, height));
        CColor* second = gTGA.Load(output.c_str(), width, height);
        ReleaseColorArray(second, ColorCount(width, height));
    }
    SetRate(state, gPictureBytes);
}

// One run of a program by the launcher: its wall time and peak memory.
struct ProcessRun {
    double seconds = 0;
    long peakKiB = 0;
};

// Starts the programs of the process benchmarks from a process of its own,
// forked before the benchmark has grown.
//
// NOTE: a child forked from a process counts that process's resident pages
// in its own peak, which would credit the benchmark's pictures to both
// programs measured.
class CLauncher {
public:
    void Start()
    {
        if (pipe(requests) != 0 || pipe(replies) != 0)
            std::exit(2);
        launcher = fork();
        if (launcher == 0) {
            close(requests[1]);
            close(replies[0]);
            Serve();
            _exit(0);
        }
        close(requests[0]);
        close(replies[1]);
    }

    // Ends the launcher, which ends at the end of its requests, and reaps it.
    void Stop()
    {
        close(requests[1]);
        waitpid(launcher, nullptr, 0);
    }

    // Runs program in folder, with argument when it is not empty, and with
    // no video, so that tga-reader stops at its first SDL call, after the
    // conversion; pinned to the last cores of those the benchmark may run
    // on. A file of the folder named by removeFirst is removed before the
    // clock starts.
    ProcessRun Run(const std::string& program, const std::string& folder, int cores, const char* removeFirst = "",
                   const char* argument = "")
    {
        Request request{};
        request.cores = cores;
        std::snprintf(request.removeFirst, sizeof request.removeFirst, "%s", removeFirst);
        std::snprintf(request.argument, sizeof request.argument, "%s", argument);
        std::snprintf(request.program, sizeof request.program, "%s", program.c_str());
        std::snprintf(request.folder, sizeof request.folder, "%s", folder.c_str());
        ProcessRun run;
        if (write(requests[1], &request, sizeof request) != sizeof request ||
            read(replies[0], &run, sizeof run) != sizeof run)
            std::exit(2);
        return run;
    }

private:
    struct Request {
        char program[1024];
        char folder[1024];
        char removeFirst[64];
        char argument[64];
        int cores;
    };

    void Serve()
    {
        Request request;
        while (read(requests[0], &request, sizeof request) == sizeof request) {
            if (request.removeFirst[0] != '\0')
                unlink((std::string(request.folder) + "/" + request.removeFirst).c_str());
            const auto start = std::chrono::steady_clock::now();
            const pid_t pid = fork();
            if (pid == 0) {
                if (chdir(request.folder) != 0 || !Pin(request.cores))
                    _exit(126);
                setenv("SDL_VIDEODRIVER", "tga-bench-no-video", 1);
                // What it prints goes to a file of its folder.
                const int lines = open("lines.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (lines < 0 || dup2(lines, STDOUT_FILENO) != STDOUT_FILENO)
                    _exit(126);
                if (request.argument[0] != '\0')
                    execl(request.program, request.program, request.argument, static_cast<char*>(nullptr));
                else
                    execl(request.program, request.program, static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            struct rusage usage {};
            wait4(pid, &status, 0, &usage);
            ProcessRun run;
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run.peakKiB = usage.ru_maxrss;
            if (write(replies[1], &run, sizeof run) != sizeof run)
                _exit(2);
        }
    }

    // Keeps the last count cores of the process's own.
    //
    // NOTE: the last, as the first cores of a machine are where its
    // interrupts and housekeeping tend to run.
    static bool Pin(int count)
    {
        cpu_set_t own, kept;
        CPU_ZERO(&kept);
        if (sched_getaffinity(0, sizeof own, &own) != 0)
            return false;
        for (int cpu = CPU_SETSIZE - 1, left = count; cpu >= 0 && left > 0; --cpu)
            if (CPU_ISSET(cpu, &own)) {
                CPU_SET(cpu, &kept);
                --left;
            }
        return sched_setaffinity(0, sizeof kept, &kept) == 0;
    }

    pid_t launcher = -1;
    int requests[2];
    int replies[2];
};

CLauncher gLauncher;

// The programs of the whole-run table, each on one core and on three.
struct Contender {
    const char* label;
    const char* folder;
    const std::string* program;
    int cores;
    const char* argument;
    // The file removed before each run: the bound's, which writes a new one.
    const char* removeFirst;
};

struct ProcessRow {
    std::string input;
    std::map<std::string, double> medians;  // ms, by label
    double oursPeakMiB = 0;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every contender on one input, round after round, in turn: what the machine
// does meanwhile falls on all of them alike. Each runs in a folder of its
// own, which holds test.tga from a first run; the bounds' folders get the
// program's test.tga, whose size they write.
ProcessRow RunInterleaved(const std::string& name)
{
    const Contender contenders[] = {{"bound", "bound", &gBound, 1, "", "bound.tga"},
                                    {"bound r", "bound-r", &gBound, 1, "--replace", ""},
                                    {"ours 1", "ours-1", &gReader, 1, "", ""},
                                    {"ours 3", "ours-3", &gReader, 3, "", ""},
                                    {"stb 1", "stb-1", &gPeer, 1, "", ""},
                                    {"stb 3", "stb-3", &gPeer, 3, "", ""}};
    auto folderOf = [](const Contender& c) { return gFolder + "/run-" + c.folder; };
    for (const Contender& c : contenders) {
        std::filesystem::create_directories(folderOf(c));
        std::filesystem::remove(folderOf(c) + "/image2.tga");
        std::filesystem::create_symlink(FilePath(name), folderOf(c) + "/image2.tga");
        gLauncher.Run(c.program == &gBound ? gReader : *c.program, folderOf(c), c.cores);
    }
    std::map<std::string, std::vector<double>> times;
    ProcessRow row{name, {}, 0};
    for (int round = 0; round < gRounds; ++round)
        for (const Contender& c : contenders) {
            // The bound writes a new file each time; the replacing bound,
            // the peer and the program replace theirs.
            const ProcessRun run = gLauncher.Run(*c.program, folderOf(c), c.cores, c.removeFirst, c.argument);
            times[c.label].push_back(run.seconds * 1000);
            if (c.program == &gReader)
                row.oursPeakMiB = std::max(row.oursPeakMiB, static_cast<double>(run.peakKiB) / 1024.0);
        }
    for (const auto& [label, values] : times)
        row.medians[label] = Median(values);
    for (const Contender& c : contenders)
        std::filesystem::remove_all(folderOf(c));
    return row;
}

void PrintProcessTable(const std::vector<ProcessRow>& rows)
{
    const double budget = 1.1 * gPictureBytes / 1048576.0 + 16;
    std::printf("\nWhole conversion run, %d x %d, test.tga present, medians of %d interleaved rounds\n", gSide, gSide,
                gRounds);
    std::printf("(bound: tga-bound on 1 core, writing a new file; bound r: tga-bound --replace, replacing its file\n"
                " as the program does; peer: stb_image + stb_image_write; 1 or 3: cores)\n");
    std::printf("%-18s %8s %8s %8s %8s %8s %8s %9s %9s %9s %7s %7s %9s %9s\n", "input", "bound ms", "bound r",
                "ours 1", "ours 3", "stb 1", "stb 3", "xbound 1", "xbound 3", "xbound r3", "xstb 1", "xstb 3",
                "ours MiB", "budget");
    for (const ProcessRow& r : rows) {
        const auto& m = r.medians;
        std::printf("%-18s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %9.2f %9.2f %9.2f %7.2f %7.2f %9.1f %9.1f\n",
                    r.input.c_str(), m.at("bound"), m.at("bound r"), m.at("ours 1"), m.at("ours 3"), m.at("stb 1"),
                    m.at("stb 3"), m.at("ours 1") / m.at("bound"), m.at("ours 3") / m.at("bound"),
                    m.at("ours 3") / m.at("bound r"), m.at("ours 1") / m.at("stb 1"), m.at("ours 3") / m.at("stb 3"),
                    r.oursPeakMiB, budget);
    }
}

// Keeps the rate of every codec benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.run_type == Run::RT_Iteration && rate != run.counters.end()) {
                order.push_back(run.run_name.function_name);
                rates[run.run_name.function_name] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintSummary() const
    {
        if (rates.count("Memcpy")) {
            const double memcpy = rates.at("Memcpy");
            std::printf("\nColour-array bytes a second, %d x %d, beside memcpy of the same bytes\n", gSide, gSide);
            std::printf("%-24s %10s %10s\n", "benchmark", "MB/s", "x memcpy");
            for (const std::string& name : order)
                std::printf("%-24s %10.0f %10.2f\n", name.c_str(), rates.at(name) / 1e6, rates.at(name) / memcpy);
        }
    }

private:
    std::vector<std::string> order;
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    // --side=N and --rounds=R are ours; every other flag is Google Benchmark's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--side=", 7) == 0)
            gSide = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            gRounds = std::atoi(argv[i] + 9);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (gSide < 1 || gSide > 65535 || gRounds < 0)
        return 2;
    gPictureBytes = size_t(gSide) * size_t(gSide) * sizeof(CColor);
    gLauncher.Start();
    const std::string here = std::filesystem::canonical("/proc/self/exe").parent_path();
    gReader = here + "/tga-reader";
    gPeer = here + "/tga-stb-peer";
    gBound = here + "/tga-bound";
    char pattern[] = "/tmp/tga-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 2;
    gFolder = pattern;
    std::printf("Drawing and writing the pictures into %s ...\n", gFolder.c_str());
    MakeFiles();

    benchmark::RegisterBenchmark("Memcpy", BM_Memcpy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadArray", BM_ReadArray)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FramebufferCopy", BM_FramebufferCopy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Downscale/1080", BM_Downscale)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Downscale/panorama", BM_DownscalePanorama)->Unit(benchmark::kMillisecond);
    for (const TgaVariant& v : kTgaVariants)
        benchmark::RegisterBenchmark((std::string("Decode/") + v.name).c_str(), BM_Decode, std::string("photo_") + v.name)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Decode/flat_rgb32_rle", BM_Decode, std::string("flat_rgb32_rle"))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DecodeFresh/rgb32", BM_DecodeFresh, std::string("photo_rgb32"))->Unit(benchmark::kMillisecond);
    for (const char* picture : {"photo", "flat", "grey_photo"}) {
        benchmark::RegisterBenchmark((std::string("Encode/raw/") + picture).c_str(), BM_Encode, std::string(picture), false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Encode/rle/") + picture).c_str(), BM_Encode, std::string(picture), true)
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* name : kProcessInputs)
        benchmark::RegisterBenchmark((std::string("Convert/") + name).c_str(), BM_Convert, std::string(name))->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::vector<ProcessRow> rows;
    if (gRounds > 0) {
        std::printf("\nThe whole conversion run, interleaved, %d rounds ...\n", gRounds);
        for (const char* name : kProcessInputs)
            rows.push_back(RunInterleaved(name));
    }
    reporter.PrintSummary();
    if (!rows.empty())
        PrintProcessTable(rows);
    gLauncher.Stop();
    std::filesystem::remove_all(gFolder);
    return 0;
}
