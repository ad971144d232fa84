// What the Windows test programs ask of the system about their own process.
#pragma once

#include <filesystem>

namespace quorvel::test {

// The handles the process holds open now (files, events, threads ...).
int openHandleCount();

// A file held open the way another program holds one it shows (an editor, a spreadsheet): read
// access, others may read it but not write it. Held from a successful hold() until release().
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool hold(const std::filesystem::path& path);
    void release();

private:
    void* m_handle = nullptr;
};

}  // namespace quorvel::test
