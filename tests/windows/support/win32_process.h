// What the Windows test programs ask of the system about their own process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvel::test {

// The handles the process holds open now (files, events, threads ...).
int openHandleCount();

// The system's number of the file the name leads to (its file index on its volume); 0 if none.
std::uint64_t fileIdOf(const std::filesystem::path& path);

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

// A named pipe (\\.\pipe\NAME) with a server end that waits and never reads: what a program
// on this system puts where a file is expected. Made by make(), gone with the object.
class PipeNobodyReads {
public:
    PipeNobodyReads() = default;
    ~PipeNobodyReads();
    PipeNobodyReads(const PipeNobodyReads&) = delete;
    PipeNobodyReads& operator=(const PipeNobodyReads&) = delete;
    // The pipe's full name, or "" if it could not be made.
    std::string make(const std::string& name);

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
