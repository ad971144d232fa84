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

// The process's standard error (the handle the system gives for it) set for the scope: to a
// file made anew, or to none at all; the earlier one back at the end.
class StandardErrorTo {
public:
    explicit StandardErrorTo(const std::filesystem::path& file);
    StandardErrorTo();  // none
    ~StandardErrorTo();
    StandardErrorTo(const StandardErrorTo&) = delete;
    StandardErrorTo& operator=(const StandardErrorTo&) = delete;

private:
    void* m_saved = nullptr;
    void* m_file = nullptr;
};

}  // namespace quorvel::test
