#include "support/NamelessFiles.h"

#if defined(__linux__)
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__) || defined(__s390x__))
#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = AUDIT_ARCH_S390X;
#endif

// Where the low 32 bits of a call's argument k are in what the filter sees.
constexpr unsigned LowWordOfArgument(unsigned k)
{
    return static_cast<unsigned>(offsetof(seccomp_data, args)) + 8 * k +
           (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
}
#define TGA_CAN_FILTER 1
#endif

}  // namespace

std::string RefuseNamelessFiles()
{
#if !defined(TGA_CAN_FILTER)
    return "a filter of system calls is made here only on Linux on x86-64, aarch64 and s390x";
#else
    // openat with the nameless flag fails with EOPNOTSUPP; every other call
    // goes through.
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, LowWordOfArgument(2)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        return std::string("cannot filter system calls: ") + std::strerror(errno);
    // Under an emulator the filter may see the emulator's calls, not the
    // program's: it holds only where a nameless file is now refused.
    const int probe = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        close(probe);
        return "the filter of system calls does not reach this process's own calls (an emulator?)";
    }
    return "";
#endif
}
