// The traffic no conversion run can avoid, as one process: the yardstick the
// benchmark sets the program beside. Run in a folder holding image2.tga and
// the test.tga a conversion wrote from it:
//
//   tga-bound [--replace]
//
// it reads image2.tga; faults in and fills one fresh picture array (4 bytes
// a pixel, on huge pages as the program's are) and reads it; writes as many
// bytes as test.tga holds to a new file, bound.tga, and reads them back; and
// fills the array again. It decodes nothing: of the input it reads only the
// picture's size from the header.
//
// With --replace, bound.tga is not removed first but replaced as the program
// replaces test.tga: the bytes go to a new file with no name yet (O_TMPFILE,
// or a name of its own where the file system makes no such file), which is
// then named beside it, its write-back started first, and renamed over it.
// The file system's price for that (on ext4, the old file's blocks freed and
// the new one's write-back) is then in the yardstick too.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kChunk = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;
// The TGA header's width and height, little-endian 16-bit fields.
constexpr size_t kWidthOffset = 12;
constexpr size_t kHeaderBytes = 18;

uint8_t gChunk[kChunk];

[[noreturn]] void Fail(const char* what)
{
    std::printf("tga-bound : %s\n", what);
    std::exit(1);
}

// Reads the whole file through gChunk; returns its size.
size_t ReadAll(const char* path)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        Fail("cannot open a file");
    size_t total = 0;
    for (ssize_t got; (got = read(fd, gChunk, kChunk)) > 0;)
        total += static_cast<size_t>(got);
    close(fd);
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool replace = argc == 2 && std::strcmp(argv[1], "--replace") == 0;
    if (argc > 2 || (argc == 2 && !replace))
        Fail("usage: tga-bound [--replace]");
    const int input = open("image2.tga", O_RDONLY);
    uint8_t header[kHeaderBytes];
    if (input < 0 || read(input, header, sizeof header) != static_cast<ssize_t>(sizeof header))
        Fail("image2.tga has no header");
    close(input);
    const size_t width = header[kWidthOffset] | header[kWidthOffset + 1] << 8;
    const size_t height = header[kWidthOffset + 2] | header[kWidthOffset + 3] << 8;
    struct stat output {};
    if (stat("test.tga", &output) != 0)
        Fail("test.tga is missing");
    const size_t outputBytes = static_cast<size_t>(output.st_size);

    ReadAll("image2.tga");

    const size_t arrayBytes = (width * height * 4 + kHugePage - 1) / kHugePage * kHugePage;
    auto* array = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, arrayBytes == 0 ? kHugePage : arrayBytes));
    if (array == nullptr)
        Fail("out of memory");
    madvise(array, arrayBytes, MADV_HUGEPAGE);
    std::memset(array, 1, arrayBytes);
    uint64_t sum = 0;
    for (size_t i = 0; i < arrayBytes; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, array + i, sizeof word);
        sum += word;
    }

    const char* const written = replace ? "bound.tga.new" : "bound.tga";
    unlink(written);
    int fd = replace ? open(".", O_TMPFILE | O_WRONLY, 0644) : -1;
    const bool nameless = fd >= 0;
    if (!nameless)
        fd = open(written, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        Fail("cannot create bound.tga");
    for (size_t done = 0; done < outputBytes;) {
        const size_t piece = std::min(kChunk, outputBytes - done);
        const size_t offset = done % (arrayBytes - piece + 1);
        if (write(fd, array + offset, piece) != static_cast<ssize_t>(piece))
            Fail("cannot write bound.tga");
        done += piece;
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // As the program does, the new file's write-back starts before its name.
    if (nameless)
        sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (nameless && linkat(AT_FDCWD, self, AT_FDCWD, written, AT_SYMLINK_FOLLOW) != 0)
        Fail("cannot name bound.tga");
    if (replace && rename(written, "bound.tga") != 0)
        Fail("cannot replace bound.tga");
    if (close(fd) != 0)
        Fail("cannot close bound.tga");
    ReadAll("bound.tga");

    std::memset(array, 2, arrayBytes);
    // NOTE: a fill that nothing reads before the free is dropped by the
    // compiler; the empty asm tells it the array's bytes are used.
    asm volatile("" : : "r"(array) : "memory");
    std::free(array);
    // Keeps the reading of the array from being optimised away.
    return sum == 0 ? 2 : 0;
}
