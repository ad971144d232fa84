// A full file system, for real: a 16 KiB tmpfs mounted in a mount namespace of the calling
// thread's own (so nothing outside the test sees it, and it goes with the process) and filled up.
// Needs root; otherwise mount() says why not.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace quorvel::test {

// In a new mount namespace: makes every mount private, so that mounts made from here on stay in
// it. Returns "" or why not. In a chroot whose root is not a mount point of its own this cannot
// be done (and a mount could then show outside): the chroot's root is bound onto itself first
// (mount --bind ROOT ROOT), as scripts/fresh-root.sh does.
inline std::string makeMountsPrivate() {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return "";
    if (errno == EINVAL) {
        return "/ is not a mount point (a chroot without mount --bind ROOT ROOT?), so the "
               "mounts cannot be made private";
    }
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
}

class FullFileSystem {
public:
    FullFileSystem() = default;
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;
    ~FullFileSystem() { unmount(); }

    // Mounts it at `at` (an empty folder), writes `earlier` as at/Quorvel.csv when not empty,
    // then fills what is left. Returns "" or why it cannot be done here.
    std::string mount(const std::filesystem::path& at, const std::string& earlier = "") {
        if (::geteuid() != 0) return "a small file system is mounted as root only";
        if (::unshare(CLONE_NEWNS) != 0) return "no mount namespace here";
        if (std::string why = makeMountsPrivate(); !why.empty()) return why;
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k") != 0) return "cannot mount tmpfs";
        m_at = at;
        if (!earlier.empty()) {
            const int fd =
                ::open((at / "Quorvel.csv").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const bool ok = fd >= 0 && ::write(fd, earlier.data(), earlier.size()) ==
                                           static_cast<ssize_t>(earlier.size());
            if (fd >= 0) ::close(fd);
            if (!ok) return "cannot write the earlier capture";
        }
        const int fd = ::open((at / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return "cannot make the filler";
        const std::string page(4096, 'f');
        while (::write(fd, page.data(), page.size()) > 0) {
        }
        while (::write(fd, page.data(), 1) > 0) {
        }
        ::close(fd);
        return "";
    }

    // Room again.
    void makeRoom() {
        std::error_code ec;
        std::filesystem::remove(m_at / "filler", ec);
    }

    void unmount() {
        if (m_at.empty()) return;
        ::umount2(m_at.c_str(), MNT_DETACH);
        m_at.clear();
    }

private:
    std::filesystem::path m_at;
};

}  // namespace quorvel::test
